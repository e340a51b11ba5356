/*
 * Checks how DongelBRVFile turns the header of a data file into fields, texts and a version
 * number, and what an object still holds after a short, foreign or unreadable file. Headers are
 * built byte by byte with BrvHeaderBuilder, written to a temporary folder and loaded.
 * verifyHeader() then compares the object with the expected header bytes, read at fixed offsets
 * independently of the loader. The rows of loadFile_data() name files to load beforehand on the
 * same object, so that leftovers of an earlier load show. Separate tests cover clear() and the
 * line that a load writes to the support log.
 */
#include "brvheaderbuilder.h"
#include "dongelbrvfile.h"
#include "testfiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What loadFile() hands to the loader. Only WrittenFile uses the row's content column; the other
// targets leave it empty.
enum class Target { WrittenFile, MissingFile, Directory, Fifo, DeviceNode };
// The error text expected in the object after the load, which is not the same as the outcome of
// that load: an accepted file leaves the text of an earlier refusal standing, so accepted rows can
// carry Refused.
enum class Error { None, Refused, System, NotRegular };

// Compared character for character, both as the error string and as the end of the log line for a
// refused file.
const QString refusalText = QStringLiteral("Es handelt sich um Kein OBD-Dongel!!");

// Texts in header order: serial number, VIN, part number 1, part number 2, article number.
const QStringList noTexts{QString(), QString(), QString(), QString(), QString()};
// Must agree with the strings in goodBuilder(). The order matters as well, since the tests pick
// entries by index: 1 is the VIN, 2 and 3 are the part numbers.
const QStringList goodTexts{QStringLiteral("SN-0042"), QStringLiteral("WVWZZZ1JZXW000001"),
                            QStringLiteral("PN1-A"), QStringLiteral("PN2-B"),
                            QStringLiteral("ART-100")};

// A complete header with every field set; the bytes the loader stores but never interprets
// (offsets 0, 17, 348) and the skipped one (19) carry markers too.
BrvHeaderBuilder goodBuilder()
{
    // The numbers are mostly uneven on purpose of comparison: 258 is 0x0102 and 0x11223344 has
    // four different bytes, so swapped bytes or words change the value. Version 1, 5 yields the
    // version number 1 * 100 + 5 = 105 that most rows expect. Callers get the builder rather than
    // the bytes, so a row can override a single field before calling header().
    return BrvHeaderBuilder()
        .byte(0, 0xAA)
        .byte(17, 0xBB)
        .lockedFlag(1)
        .byte(19, 0xCC)
        .stateFlags(0x11223344, 0xDEADBEEF, 0x00000001)
        .serialNumber("SN-0042")
        .vin("WVWZZZ1JZXW000001")
        .partNumber1("PN1-A")
        .partNumber1Software(258, 65535)
        .partNumber2("PN2-B")
        .partNumber2Software(1, 0xABCD)
        .byte(348, 0xDD)
        .version(1, 5)
        .articleNumber("ART-100");
}

QByteArray good()
{
    return goodBuilder().header();
}

// Another full header that differs from good() in every field, marked as a foreign file.
QByteArray refused()
{
    // Because the values differ from good(), a loader that copied even one field before refusing
    // the file would fail the row that loads this after a complete header.
    return BrvHeaderBuilder()
        .lockedFlag(0)
        .stateFlags(7, 8, 9)
        .serialNumber("FOREIGN")
        .vin("XXXXXXXXXXXXXXXXX")
        .partNumber1("F1")
        .partNumber2("F2")
        .softwareVersion(0x7777)
        .articleNumber("FOREIGN-ART")
        .header();
}

// The header of an object that has loaded nothing, of one that was cleared, and of one that read
// an empty file.
QByteArray zeros()
{
    return QByteArray(BrvHeaderBuilder::headerSize, '\0');
}

// What the loader must hold after reading the first bytes of a file: those bytes, then zeros.
QByteArray cut(const QByteArray &header, int length)
{
    // With length 170 the bytes 0 to 169 stay, which includes the first 10 of the VIN at offset
    // 160, and everything from 170 on is zero. The result has full header size again, so
    // verifyHeader() can read each of its offsets.
    return header.left(length) + QByteArray(BrvHeaderBuilder::headerSize - length, '\0');
}

// Replaces the version 1, 5 of goodBuilder(). Bytes 0x77 and 0x78 form the little-endian word
// 0x7877 and the version number 120 * 100 + 119 = 12119.
QByteArray withVersionBytes(quint8 at349, quint8 at350)
{
    return goodBuilder().byte(349, at349).byte(350, at350).header();
}

// Reads from a byte pointer, so odd offsets such as 349 work, and the result does not depend on
// the byte order of the machine.
quint16 le16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// The offset must leave four bytes inside the array; nothing here checks that.
quint32 le32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// Takes the object's memory as it is, so the comparison in verifyHeader() holds only while the
// block has no padding and its fields lie in file order.
template<typename Block>
QByteArray bytesOf(const Block &block)
{
    return QByteArray(reinterpret_cast<const char *>(&block), int(sizeof block));
}

// Returns the texts in the order of goodTexts, so that one list comparison covers all five.
QStringList textsOf(const DongelBRVFile &file)
{
    const BrvHeaderBlock2 &block = file.headerBlock2;
    return {DongelBRVFile::headerText(block.serialNumber), DongelBRVFile::headerText(block.vin),
            DongelBRVFile::headerText(block.partNumber1),
            DongelBRVFile::headerText(block.partNumber2), file.articleNumberText()};
}

// Compares every field with the bytes at its file offset in `expected` (offset 19 is not kept).
void verifyHeader(const DongelBRVFile &file, const QByteArray &expected, const QStringList &texts)
{
    // Block 1 covers offsets 0 to 18 and block 2 offsets 20 to 370. Comparing whole blocks also
    // catches the bytes that have no check of their own below, and a wrong block size. Hex keeps a
    // failure message readable, as the headers are full of NULs.
    QCOMPARE(bytesOf(file.headerBlock1).toHex(), expected.left(19).toHex());
    QCOMPARE(bytesOf(file.headerBlock2).toHex(), expected.mid(20, 351).toHex());

    // The raw comparison above cannot tell whether a named field sits at the right place inside
    // its block, so the numeric fields are checked again one by one.
    const BrvHeaderBlock2 &block = file.headerBlock2;
    QCOMPARE(file.headerBlock1.lockedFlag, quint8(expected.at(18)));
    // The three flags are 32-bit words at offsets 20, 24 and 28.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(quint32(block.stateFlags[i]), le32(expected, 20 + 4 * i));
    QCOMPARE(quint16(block.partNumber1Software[0]), le16(expected, 212));
    QCOMPARE(quint16(block.partNumber1Software[1]), le16(expected, 214));
    QCOMPARE(quint16(block.partNumber2Software[0]), le16(expected, 344));
    QCOMPARE(quint16(block.partNumber2Software[1]), le16(expected, 346));
    QCOMPARE(quint16(block.softwareVersion), le16(expected, 349));
    QCOMPARE(textsOf(file), texts);
}

} // namespace

// Needed to use the enums as test data columns. It has to stand outside the unnamed namespace,
// because it specialises a template of Qt's.
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Error)

class TestDongelBrvFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startsEmpty();
    void loadFile_data();
    void loadFile();
    void clearResetsAllButTheError();
    void supportLogLine_data();
    void supportLogLine();

private:
    QString writeFile(const QByteArray &content);

    // Holds the files of the current row; replacing it deletes the previous folder with its
    // content.
    std::unique_ptr<QTemporaryDir> dir;
    // Keeps counting over the whole run, so the files of one row never share a name.
    int fileCount = 0;
};

// Under Latin-1 the bytes C3 BC would decode as two characters instead of one, so the UTF-8 rows
// fail if the loader follows the locale.
void TestDongelBrvFile::initTestCase()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 would decode local 8-bit text in the locale's encoding; the tool must not.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
#endif
}

// Qt Test calls this before each test function and again before each data row, so no row sees the
// files of another.
void TestDongelBrvFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(dir->isValid(), qPrintable(dir->errorString()));
}

// Ends the whole run on failure: QVERIFY2 returns without a value and so cannot be used in a
// function that returns the path.
QString TestDongelBrvFile::writeFile(const QByteArray &content)
{
    const QString path = dir->filePath(QStringLiteral("file%1.brv").arg(++fileCount));
    if (!BrvHeaderBuilder().writeTo(path, content))
        qFatal("cannot write the test file %s", qPrintable(path));
    return path;
}

void TestDongelBrvFile::startsEmpty()
{
    const DongelBRVFile file;
    verifyHeader(file, zeros(), noTexts);
    QCOMPARE(file.versionNumber, 0u);
    QVERIFY(!file.fromDongleDrive);
    QVERIFY(file.errorString.isEmpty());
}

void TestDongelBrvFile::loadFile_data()
{
    QTest::addColumn<QList<QByteArray>>("earlier"); // loaded before, results not looked at
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("expected"); // the header the object holds afterwards
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<uint>("versionNumber");
    QTest::addColumn<Error>("error");

    // For rows that start from a fresh object. If such a load is refused, the header must still be
    // all zeros.
    const QList<QByteArray> none;
    const Target file = Target::WrittenFile;

    QTest::newRow("complete header") << none << file << good() << true << good() << goodTexts
                                     << 105u << Error::None;

    // Version word at offsets 349 (minor) and 350 (major).
    QTest::newRow("0x77 0x77 is a foreign file")
        << none << file << withVersionBytes(0x77, 0x77) << false << zeros() << noTexts << 0u
        << Error::Refused;
    // This row and the next change one byte each, so a refusal that looked at only half of the
    // version word would show.
    QTest::newRow("0x77 0x78 is accepted")
        << none << file << withVersionBytes(0x77, 0x78) << true << withVersionBytes(0x77, 0x78)
        << goodTexts << 12119u << Error::None;
    QTest::newRow("0x78 0x77 is accepted")
        << none << file << withVersionBytes(0x78, 0x77) << true << withVersionBytes(0x78, 0x77)
        << goodTexts << 12020u << Error::None;
    QTest::newRow("version 0x0000") << none << file << withVersionBytes(0x00, 0x00) << true
                                    << withVersionBytes(0x00, 0x00) << goodTexts << 0u
                                    << Error::None;
    // Both halves are read as unsigned: 255 * 100 + 255 = 25755.
    QTest::newRow("version 0xFFFF") << none << file << withVersionBytes(0xFF, 0xFF) << true
                                    << withVersionBytes(0xFF, 0xFF) << goodTexts << 25755u
                                    << Error::None;

    // The byte is kept as it is in the file; 2 must not turn into 1.
    for (const quint8 locked : {0, 1, 2}) {
        const QByteArray header = goodBuilder().lockedFlag(locked).header();
        QTest::addRow("locked byte %d", locked)
            << none << file << header << true << header << goodTexts << 105u << Error::None;
    }

    // Texts that fill their spans have no NUL; each must end where its span ends.
    const QByteArray vin20("ABCDEFGHJKLMNPRSTUVW");
    const QByteArray part1(32, 'P');
    const QByteArray serial(128, 'S');
    const QByteArray part2(128, 'Q');
    const QByteArray article20("ARTICLE-NUMBER-20CHR");
    // Each text is exactly as long as its span: 128, 20, 32, 128 and 20 bytes. The byte after the
    // serial number is the first letter of the VIN, so a decoder that overran the span would
    // return both texts joined.
    const BrvHeaderBuilder spans = goodBuilder()
                                       .serialNumber(serial)
                                       .vin(vin20)
                                       .partNumber1(part1)
                                       .partNumber2(part2)
                                       .articleNumber(article20);
    const QStringList spanTexts{QString::fromLatin1(serial), QString::fromLatin1(vin20),
                                QString::fromLatin1(part1), QString::fromLatin1(part2),
                                QString::fromLatin1(article20)};
    QTest::newRow("texts without NUL end with their span")
        << none << file << spans.header() << true << spans.header() << spanTexts << 105u
        << Error::None;
    // Here non-header bytes follow the article number, the last span, so its end is put to the
    // test too.
    QTest::newRow("bytes after the header are not read")
        << none << file << spans.fileWithTail(4096) << true << spans.header() << spanTexts
        << 105u << Error::None;
    // The explicit length 11 counts the NUL and the seven letters after it; without it the array
    // would end at "VIN" and the row would test nothing.
    const QByteArray nulInside = goodBuilder().span(160, 20, QByteArray("VIN\0GARBAGE", 11))
                                     .header();
    QTest::newRow("text ends at the first NUL")
        << none << file << nulInside << true << nulInside
        << QStringList{goodTexts[0], QStringLiteral("VIN"), goodTexts[2], goodTexts[3],
                       goodTexts[4]}
        << 105u << Error::None;

    // Texts with bytes above 0x7F decode as UTF-8 with either Qt version and under any locale
    // (initTestCase sets a Latin-1 one where Qt would follow it); what is no UTF-8 becomes
    // U+FFFD, one per byte, so a text never grows beyond its span.
    const QString replacement(QChar(QChar::ReplacementCharacter));
    // The length 6 in the last entry keeps the byte after the NUL. Only E2 and 82 come before the
    // NUL, hence two replacement characters.
    const struct
    {
        const char *tag;
        QByteArray vin;
        QString text;
    } highBitVins[] = {
        {"UTF-8 text", QByteArray("M\xC3\xBCller-\xE2\x82\xAC"),
         QStringLiteral("M\u00FCller-\u20AC")},
        {"Latin-1 byte", QByteArray("M\xFCller"),
         QLatin1String("M") + replacement + QLatin1String("ller")},
        {"UTF-8 sequence cut by the end of the span", QByteArray(19, 'V') + '\xC3',
         QString(19, QLatin1Char('V')) + replacement},
        {"UTF-8 sequence cut by a NUL", QByteArray("AB\xE2\x82\0\xAC", 6),
         QLatin1String("AB") + replacement + replacement},
    };
    for (const auto &row : highBitVins) {
        const QByteArray header = goodBuilder().vin(row.vin).header();
        QTest::newRow(row.tag) << none << file << header << true << header
                               << QStringList{goodTexts[0], row.text, goodTexts[2], goodTexts[3],
                                              goodTexts[4]}
                               << 105u << Error::None;
    }

    // Header bytes a short file lacks read as zero, whatever the earlier file held.
    QTest::newRow("empty file") << none << file << QByteArray() << true << zeros() << noTexts
                                << 0u << Error::None;
    QTest::newRow("empty file after a complete one")
        << QList<QByteArray>{good()} << file << QByteArray() << true << zeros() << noTexts << 0u
        << Error::None;
    // Exactly block 1 is present, so the locked flag comes from the new file while all of block 2
    // must turn to zero.
    QTest::newRow("19 bytes after a complete one")
        << QList<QByteArray>{good()} << file << good().left(19) << true << cut(good(), 19)
        << noTexts << 0u << Error::None;
    // The earlier header fills every text span, so any byte left over from it would lengthen a
    // text. The VIN starts at offset 160 and keeps 170 - 160 = 10 characters.
    QTest::newRow("170 bytes after a complete one")
        << QList<QByteArray>{spans.header()} << file << good().left(170) << true
        << cut(good(), 170)
        << QStringList{goodTexts[0], goodTexts[1].left(10), QString(), QString(), QString()}
        << 0u << Error::None;
    // 350 bytes end after the minor byte at offset 349. The missing major byte reads as zero,
    // which gives 0 * 100 + 7 = 7.
    QTest::newRow("cut inside the version word")
        << QList<QByteArray>{good()} << file << withVersionBytes(0x07, 0x09).left(350) << true
        << cut(withVersionBytes(0x07, 0x09), 350)
        << QStringList{goodTexts[0], goodTexts[1], goodTexts[2], goodTexts[3], QString()} << 7u
        << Error::None;
    // Only the first 0x77 is there, so the word is 0x0077 and not the foreign mark 0x7777. The
    // file is accepted with version number 119.
    QTest::newRow("foreign file cut inside the version word")
        << none << file << refused().left(350) << true << cut(refused(), 350)
        << QStringList{QStringLiteral("FOREIGN"), QStringLiteral("XXXXXXXXXXXXXXXXX"),
                       QStringLiteral("F1"), QStringLiteral("F2"), QString()}
        << 119u << Error::None;
    QTest::newRow("short file after a foreign one")
        << QList<QByteArray>{good(), refused()} << file << good().left(100) << true
        << cut(good(), 100)
        << QStringList{goodTexts[0], QString(), QString(), QString(), QString()}
        << 0u << Error::Refused;

    // Failures leave every field of the last accepted file in place.
    QTest::newRow("foreign file after a complete one")
        << QList<QByteArray>{good()} << file << refused() << false << good() << goodTexts << 105u
        << Error::Refused;
    QTest::newRow("missing file after a complete one")
        << QList<QByteArray>{good()} << Target::MissingFile << QByteArray() << false << good()
        << goodTexts << 105u << Error::System;
    QTest::newRow("directory after a complete one")
        << QList<QByteArray>{good()} << Target::Directory << QByteArray() << false << good()
        << goodTexts << 105u << Error::System;
    // Opening these would block until a writer comes, or read a device: both are refused
    // without being opened.
    QTest::newRow("FIFO after a complete one")
        << QList<QByteArray>{good()} << Target::Fifo << QByteArray() << false << good()
        << goodTexts << 105u << Error::NotRegular;
    // Reading this device would deliver zeros, so a loader that opened it would lose the header of
    // the earlier file.
    QTest::newRow("device node after a complete one")
        << QList<QByteArray>{good()} << Target::DeviceNode << QByteArray() << false << good()
        << goodTexts << 105u << Error::NotRegular;

    // Only failures write the error text.
    QTest::newRow("accepted file after a foreign one")
        << QList<QByteArray>{refused()} << file << good() << true << good() << goodTexts << 105u
        << Error::Refused;
}

void TestDongelBrvFile::loadFile()
{
    QFETCH(QList<QByteArray>, earlier);
    QFETCH(Target, target);
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, texts);
    QFETCH(uint, versionNumber);
    QFETCH(Error, error);

    DongelBRVFile file;
    for (const QByteArray &earlierContent : std::as_const(earlier))
        file.loadFile(writeFile(earlierContent));
    // Only the Open command decides where the data came from; loading never changes it.
    file.setFromDongleDrive(true);

    QString path;
    switch (target) {
    case Target::WrittenFile:
        path = writeFile(content);
        break;
    case Target::MissingFile:
        path = dir->filePath(QStringLiteral("does-not-exist.brv"));
        break;
    case Target::Directory:
        path = dir->path();
        break;
    case Target::Fifo:
        path = dir->filePath(QStringLiteral("pipe.brv"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Target::DeviceNode:
        path = QStringLiteral("/dev/zero");
        break;
    }

    // Created after the earlier loads, so it counts only the signals of the load under test.
    QSignalSpy processed(&file, &DongelBRVFile::BRVFileProcessed);
    QCOMPARE(file.loadFile(path), accepted);
    QCOMPARE(processed.count(), accepted ? 1 : 0);

    verifyHeader(file, expected, texts);
    // A failed check inside verifyHeader() returns only from that function; without this the test
    // would go on and report follow-up failures.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(file.versionNumber, quint32(versionNumber));
    QVERIFY(file.fromDongleDrive);

    switch (error) {
    case Error::None:
        QVERIFY2(file.errorString.isEmpty(), qPrintable(file.errorString));
        break;
    case Error::Refused:
        QCOMPARE(file.errorString, refusalText);
        break;
    case Error::System:
        // Makes sure that the path really cannot be opened; otherwise two empty strings would
        // compare equal below.
        QVERIFY(!openErrorOf(path).isEmpty());
        QCOMPARE(file.errorString, openErrorOf(path));
        break;
    case Error::NotRegular:
        QCOMPARE(file.errorString, QStringLiteral("Not a regular file"));
        break;
    }
}

void TestDongelBrvFile::clearResetsAllButTheError()
{
    DongelBRVFile file;
    // The accepted load fills the fields and the refused one adds the error text while keeping
    // them, so clear() has both to act on.
    QVERIFY(file.loadFile(writeFile(good())));
    QVERIFY(!file.loadFile(writeFile(refused())));
    QSignalSpy processed(&file, &DongelBRVFile::BRVFileProcessed);
    file.setFromDongleDrive(true);
    QCOMPARE(processed.count(), 0);

    file.clear();

    QCOMPARE(processed.count(), 1);
    verifyHeader(file, zeros(), noTexts);
    QCOMPARE(file.versionNumber, 0u);
    QVERIFY(!file.fromDongleDrive);
    QCOMPARE(file.errorString, refusalText);
}

void TestDongelBrvFile::supportLogLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("fromDongle");
    QTest::addColumn<bool>("quietly");
    QTest::addColumn<QString>("line"); // %1 stands for the path; empty: no line

    const QByteArray good = goodBuilder().header();
    // Built from goodBuilder() and not taken from refused(), so that it carries the very VIN and
    // part numbers which the test looks for in the log.
    const QByteArray foreign = goodBuilder().softwareVersion(0x7777).header();
    QTest::newRow("from the dongle")
        << good << true << false
        << QStringLiteral("Data file loaded: %1, article number ART-100, serial number SN-0042, "
                          "software version 1.05, from the dongle");
    QTest::newRow("picked by hand")
        << good << false << false
        << QStringLiteral("Data file loaded: %1, article number ART-100, serial number SN-0042, "
                          "software version 1.05, not from the dongle");
    QTest::newRow("refused") << foreign << true << false
                             << QStringLiteral("Data file %1 refused: ") + refusalText;
    QTest::newRow("quietly") << good << true << true << QString();
    QTest::newRow("refused quietly") << foreign << true << true << QString();
}

// The support log names the dongle, never the car: no VIN, no part numbers.
void TestDongelBrvFile::supportLogLine()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, fromDongle);
    QFETCH(bool, quietly);
    QFETCH(QString, line);

    const QString path = writeFile(content);
    // Static because a message handler is a plain function pointer and its lambda cannot capture.
    // It outlives a row and is therefore emptied first.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler testHandler = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (qstrcmp(context.category, "flashmate.dongle") == 0)
                logged << message;
        });
    DongelBRVFile file;
    // Set before loading, since the line written during the load already says where the file came
    // from.
    file.setFromDongleDrive(fromDongle);
    if (quietly)
        file.loadFileQuietly(path);
    else
        file.loadFile(path);
    // Put back before the first check, so that failure messages reach Qt Test again instead of the
    // handler above, which drops other categories.
    qInstallMessageHandler(testHandler);

    QCOMPARE(logged, line.isEmpty() ? QStringList() : QStringList{line.arg(path)});
    // Looks for the values themselves, apart from the exact comparison, so the rule still holds if
    // the expected lines are reworded.
    for (const QString &text : qAsConst(logged)) {
        for (const QString &car : {goodTexts.at(1), goodTexts.at(2), goodTexts.at(3)})
            QVERIFY2(!text.contains(car), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TestDongelBrvFile)
#include "tst_dongelbrvfile.moc"
