/*
 * Checks the label lookup of manufacturerDetails and the two things it leaves behind, the current
 * row and that row's firmware file name. One test covers the state before a lookup. The
 * data-driven findLabel cases pair a label with the expected result, row and file name, and run on
 * tables that have already done one lookup.
 */
#include "manufacturerdetails.h"

#include <QtTest>

class TestManufacturerDetails : public QObject
{
    Q_OBJECT

private slots:
    void firstRowIsCurrentAfterConstruction();
    void findLabel_data();
    void findLabel();
};

void TestManufacturerDetails::firstRowIsCurrentAfterConstruction()
{
    const manufacturerDetails table;
    QCOMPARE(table.currentIndex, 0);
    QCOMPARE(table.firmwareFileName(), QStringLiteral("/firmware.brv"));
}

void TestManufacturerDetails::findLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("fileName"); // null on a miss

    QTest::newRow("RAREZERUVAZ") << QStringLiteral("RAREZERUVAZ") << true << 0
                                 << QStringLiteral("/firmware.brv");
    QTest::newRow("ZURURUZUDAR") << QStringLiteral("ZURURUZUDAR") << true << 1
                                 << QStringLiteral("/firmware.cvl");
    QTest::newRow("DAVERIREDUV") << QStringLiteral("DAVERIREDUV") << true << 2
                                 << QStringLiteral("/firmware.bin");

    // A miss moves currentIndex to noRow instead of leaving the row found before, and
    // firmwareFileName() then gives a null string.
    const int miss = manufacturerDetails::noRow;
    QTest::newRow("other letter case") << QStringLiteral("rarezeruvaz") << false << miss
                                       << QString();
    QTest::newRow("one letter in other case") << QStringLiteral("ZURURUZUDAr") << false << miss
                                              << QString();
    QTest::newRow("trailing space") << QStringLiteral("DAVERIREDUV ") << false << miss
                                    << QString();
    QTest::newRow("leading space") << QStringLiteral(" RAREZERUVAZ") << false << miss
                                   << QString();
    QTest::newRow("empty") << QStringLiteral("") << false << miss << QString();
    QTest::newRow("null") << QString() << false << miss << QString();
    QTest::newRow("file name instead of label") << QStringLiteral("/firmware.brv") << false
                                                << miss << QString();
}

void TestManufacturerDetails::findLabel()
{
    QFETCH(QString, label);
    QFETCH(bool, found);
    QFETCH(int, row);
    QFETCH(QString, fileName);

    // Pins the value itself: the miss rows compare with noRow by name and would follow a change of
    // it unnoticed.
    QCOMPARE(manufacturerDetails::noRow, 255);

    // The outcome must not depend on what the previous lookup found (a hit in the first or
    // last row, or a miss).
    const QStringList previousLookups{QStringLiteral("RAREZERUVAZ"),
                                      QStringLiteral("DAVERIREDUV"), QStringLiteral("none")};
    for (const QString &previous : previousLookups) {
        // A new table per round, so that exactly one earlier lookup precedes the one under test.
        manufacturerDetails table;
        table.findLabel(previous);

        QCOMPARE(table.findLabel(label), found);
        QCOMPARE(table.currentIndex, row);
        QCOMPARE(table.firmwareFileName(), fileName);
        // A null and an empty QString compare equal, so the line above lets an empty name pass for
        // a null one; this line tells them apart.
        QCOMPARE(table.firmwareFileName().isNull(), !found);
    }
}

QTEST_GUILESS_MAIN(TestManufacturerDetails)
#include "tst_manufacturerdetails.moc"
