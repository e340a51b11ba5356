#pragma once

#include <QTest>
#include <QtGlobal>

// Tests of the dongle's safety need root, /dev/fuse, loop devices or a clean volume table.
// A developer without them gets a skip with the reason; CI sets FLASHMATE_REQUIRE_ROOT_TESTS=1,
// where the same reason fails the test, so that a skipped safety test can't pass for a passed
// one.
namespace RequiredTests {

inline bool required()
{
    return qEnvironmentVariableIntValue("FLASHMATE_REQUIRE_ROOT_TESTS") == 1;
}

} // namespace RequiredTests

// Skips with `reason`, or fails with it where these tests are required.
#define FLASHMATE_SKIP_OR_FAIL(reason)                                                         \
    do {                                                                                       \
        if (RequiredTests::required())                                                         \
            QFAIL(qPrintable(QStringLiteral("required test cannot run: %1")                    \
                                 .arg(QString(reason))));                                  \
        QSKIP(qPrintable(QString(reason)));                                                    \
    } while (false)
