/*
 * Checks, row by row, that the main window shows the fields of a data file's header in the right
 * widgets. A row holds the header bytes, whether the file is cleared after loading, and a map with
 * the expected text of ten widgets. The test writes the bytes to a file, loads it through the
 * window's dongleFile and compares all ten texts together. Expected maps start from the reset view
 * and change only what the row's header sets, so a value that turns up in a second widget fails
 * the row too.
 */
#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "isolatedsettings.h"
#include "mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Widget object name -> the text the view must show there.
using ViewTexts = QMap<QString, QString>;

// Serves two cases that must look the same: a header of zeros and a window whose file has been
// cleared. The numeric fields then show formatted zeros, while the text fields are empty.
ViewTexts resetView()
{
    return {
        {QStringLiteral("lbl_Locked"), QStringLiteral("<font color=green>No</font>")},
        {QStringLiteral("lbl_Artikelnr"), QString()},
        {QStringLiteral("lineEdit_PN1"), QString()},
        {QStringLiteral("lineEdit_PN2"), QString()},
        {QStringLiteral("lineEdit_VIN"), QString()},
        {QStringLiteral("lbl_SN"), QString()},
        {QStringLiteral("lbl_SWVersion"), QStringLiteral("0.00")},
        {QStringLiteral("lbl_SW1"), QStringLiteral("0[0] / 0[0]")},
        {QStringLiteral("lbl_SW2"), QStringLiteral("0[0] / 0[0]")},
        {QStringLiteral("lineEdit_modstat"), QStringLiteral("00000000:00000000:00000000")},
    };
}

// The map is taken by value, so the caller's copy keeps its texts. Inserting under an existing
// name replaces that text; a new name would add one more widget to the comparison.
ViewTexts with(ViewTexts texts, const QString &widget, const QString &text)
{
    texts.insert(widget, text);
    return texts;
}

const QString redYes = QStringLiteral("<font color='red'>Yes</font>");

} // namespace

// Lets addColumn and QFETCH carry the map as test data. The macro has to stand at global scope,
// hence its place after the namespace.
Q_DECLARE_METATYPE(ViewTexts)

class TestDataView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsHeader_data();
    void showsHeader();

private:
    QString textOf(MainWindow &window, const QString &name);

    IsolatedSettings settings; // before any window: the real settings are never read
    // Shared by all rows; each row writes a file of its own name in it.
    QTemporaryDir dir;
};

void TestDataView::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

// Looks for a label first, then for a line edit. A missing widget yields a marker text instead of
// a null pointer, so the comparison fails and names the widget.
QString TestDataView::textOf(MainWindow &window, const QString &name)
{
    if (auto *label = window.findChild<QLabel *>(name))
        return label->text();
    if (auto *edit = window.findChild<QLineEdit *>(name))
        return edit->text();
    return QStringLiteral("<no widget %1>").arg(name);
}

void TestDataView::showsHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("clearAfterLoad");
    QTest::addColumn<ViewTexts>("expected");

    const BrvHeaderBuilder zero;
    // Sets every field to something other than its reset text, so the row that clears the file
    // proves that all ten widgets go back. Rows modify copies of these two builders, never the
    // builders themselves.
    const BrvHeaderBuilder full = BrvHeaderBuilder()
                                      .lockedFlag(1)
                                      .stateFlags(0xFFFFFFFF, 0x80000000, 0x0012AB00)
                                      .serialNumber("SN-7")
                                      .vin("VIN-12345")
                                      .partNumber1("PART-ONE")
                                      .partNumber1Software(1, 2)
                                      .partNumber2("PART-TWO")
                                      .partNumber2Software(3, 4)
                                      .version(2, 7)
                                      .articleNumber("ART-9");

    QTest::newRow("reset after a loaded file") << full.header() << true << resetView();
    QTest::newRow("header of zeros") << zero.header() << false << resetView();

    // Two different single bits must both count as locked, so testing the lowest bit alone would
    // not do.
    QTest::newRow("locked 0x01") << BrvHeaderBuilder(zero).lockedFlag(0x01).header() << false
                                 << with(resetView(), QStringLiteral("lbl_Locked"), redYes);
    QTest::newRow("locked 0x02") << BrvHeaderBuilder(zero).lockedFlag(0x02).header() << false
                                 << with(resetView(), QStringLiteral("lbl_Locked"), redYes);

    // The high byte is the major number and the low byte the minor one, both in decimal, the minor
    // with at least two digits: 0x0105 gives 1.05, and 0x0A64 gives 10.100.
    const auto version = [&zero](quint16 word, const char *shown) {
        QTest::addRow("version 0x%04X", word)
            << BrvHeaderBuilder(zero).softwareVersion(word).header() << false
            << with(resetView(), QStringLiteral("lbl_SWVersion"), QString::fromLatin1(shown));
    };
    version(0x0105, "1.05");
    version(0x0A64, "10.100");
    version(0xFFFF, "255.255");
    version(0x0001, "0.01");
    version(0x7700, "119.00");

    // Each number appears in decimal, then in unpadded upper-case hex: 258 is 102 in hex. 65535
    // must not turn into -1.
    QTest::newRow("software numbers of part 1")
        << BrvHeaderBuilder(zero).partNumber1Software(258, 65535).header() << false
        << with(resetView(), QStringLiteral("lbl_SW1"), QStringLiteral("258[102] / 65535[FFFF]"));
    QTest::newRow("software numbers of part 2")
        << BrvHeaderBuilder(zero).partNumber2Software(0xABCD, 10).header() << false
        << with(resetView(), QStringLiteral("lbl_SW2"), QStringLiteral("43981[ABCD] / 10[A]"));

    QTest::newRow("state flags 1, 0xABCD, 0")
        << BrvHeaderBuilder(zero).stateFlags(1, 0xABCD, 0).header() << false
        << with(resetView(), QStringLiteral("lineEdit_modstat"),
                QStringLiteral("00000001:0000ABCD:00000000"));
    // Each word is shown as eight hex digits, and the top bit must survive as part of an unsigned
    // value.
    QTest::newRow("state flags with the top bit set")
        << BrvHeaderBuilder(zero).stateFlags(0xFFFFFFFF, 0x80000000, 0x0012AB00).header() << false
        << with(resetView(), QStringLiteral("lineEdit_modstat"),
                QStringLiteral("FFFFFFFF:80000000:0012AB00"));

    ViewTexts fullView = resetView();
    fullView.insert(QStringLiteral("lbl_Locked"), redYes);
    fullView.insert(QStringLiteral("lbl_Artikelnr"), QStringLiteral("ART-9"));
    fullView.insert(QStringLiteral("lineEdit_PN1"), QStringLiteral("PART-ONE"));
    fullView.insert(QStringLiteral("lineEdit_PN2"), QStringLiteral("PART-TWO"));
    fullView.insert(QStringLiteral("lineEdit_VIN"), QStringLiteral("VIN-12345"));
    fullView.insert(QStringLiteral("lbl_SN"), QStringLiteral("SN-7"));
    fullView.insert(QStringLiteral("lbl_SWVersion"), QStringLiteral("2.07"));
    fullView.insert(QStringLiteral("lbl_SW1"), QStringLiteral("1[1] / 2[2]"));
    fullView.insert(QStringLiteral("lbl_SW2"), QStringLiteral("3[3] / 4[4]"));
    fullView.insert(QStringLiteral("lineEdit_modstat"),
                    QStringLiteral("FFFFFFFF:80000000:0012AB00"));
    QTest::newRow("every field in its widget") << full.header() << false << fullView;

    // Texts that fill their spans carry no NUL and end where the span ends.
    const QByteArray vin20("ABCDEFGHJKLMNPRSTUVW");
    const QByteArray article20("ARTICLE-NUMBER-20CHR");
    const QByteArray part1(32, '1');
    // Starts from the full view, so the fields next to the three longer texts must still show
    // their own values.
    ViewTexts spansView = fullView;
    spansView.insert(QStringLiteral("lineEdit_VIN"), QString::fromLatin1(vin20));
    spansView.insert(QStringLiteral("lbl_Artikelnr"), QString::fromLatin1(article20));
    spansView.insert(QStringLiteral("lineEdit_PN1"), QString::fromLatin1(part1));
    QTest::newRow("texts filling their spans")
        << BrvHeaderBuilder(full).vin(vin20).articleNumber(article20).partNumber1(part1)
               .fileWithTail(64)
        << false << spansView;
}

// Each row gets a new window, so no text left by an earlier row can satisfy it.
void TestDataView::showsHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, clearAfterLoad);
    QFETCH(ViewTexts, expected);

    FakeDeviceScanner devices;
    MainWindow window(devices);
    // The row's tag becomes the file name: "locked 0x01" gives locked_0x01.brv. A tag must
    // therefore hold no slash.
    const QString path = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(
                                          QLatin1Char(' '), QLatin1Char('_'))
                                      + QStringLiteral(".brv"));
    QVERIFY(BrvHeaderBuilder().writeTo(path, header));

    // The view is refreshed before loadFile and clear return.
    QVERIFY2(window.dongleFile->loadFile(path), qPrintable(window.dongleFile->errorString));
    if (clearAfterLoad)
        window.dongleFile->clear();

    // Both lists are filled in the map's key order, so entries at the same index belong to the
    // same widget. With the name inside each entry, a failed comparison tells which widget is
    // wrong.
    QStringList shown;
    QStringList wanted;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        shown << it.key() + QLatin1Char('=') + textOf(window, it.key());
        wanted << it.key() + QLatin1Char('=') + it.value();
    }
    QCOMPARE(shown, wanted);
}

QTEST_MAIN(TestDataView)
#include "tst_dataview.moc"
