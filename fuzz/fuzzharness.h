#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// What both fuzz targets need around their checks.
namespace FuzzHarness {

// Qt keeps a reference to argc; libFuzzer's own options are none of its business.
inline void startQtCore(const char *targetName)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(targetName), nullptr};
    new QCoreApplication(argc, argv);
    // The support log's lines for every load and manifest would drown libFuzzer's own output
    // and slow each run; warnings still show.
    QLoggingCategory::setFilterRules(QStringLiteral("flashmate.*.info=false"));
}

// A broken invariant is a finding: print it and abort, so that libFuzzer keeps the input.
inline void abortOnProblems(const char *targetName, const QStringList &problems)
{
    if (problems.isEmpty())
        return;
    for (const QString &problem : problems)
        std::fprintf(stderr, "%s: %s\n", targetName, qPrintable(problem));
    std::abort();
}

} // namespace FuzzHarness
