// `brvflashmate-cli restore` as a script runs it, against a real loop-mounted dongle volume of
// the system's own list and the copies kept in the companion's data folder.
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "dongleimages.h"
#include "dongleupdatelock.h"
#include "faultydonglevolume.h"
#include "firmwarebackups.h"
#include "historydatabase.h"
#include "loopdonglevolume.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "testfiles.h"
#include "updatehistory.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString dataFileName = QStringLiteral("/firmware.brv");
const QString serial = QStringLiteral("SN-4711");
const QString article = QStringLiteral("58012");
constexpr int processTimeoutMs = 60000;

// Same serial number and second argument, but other values in the last two: when a test compares
// the bytes on the dongle, it can tell which of the two copies went back.
const QByteArray olderCopy = dongleDataFile("SN-4711", 0x0100, 280000, 1);
const QByteArray newestCopy = dongleDataFile("SN-4711", 0x0100, 300000, 3);
const QByteArray otherDongleFile = dongleDataFile("SN-0815", 0x0100, 250000, 5);
// Takes the arguments of newestCopy except the second, so a refusal of this file comes down to
// that one value and not to its serial number or length.
const QByteArray foreignFile = dongleDataFile("SN-4711", 0x7777, 300000, 3);

// Where the row's copy comes from.
enum class Copy { Kept, None, ForeignFile, OtherSerialFile };

using Run = CompanionRun;

} // namespace

// Lets Copy travel in a QVariant, as addColumn and QFETCH need it. The macro specializes a Qt
// template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Copy)

class tst_CompanionRestore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, then init and cleanup around each test function and, for
    // restore, around each row of restore_data. A row therefore meets neither the folder nor the
    // volume of the row before.
    void initTestCase();
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void newestTornCopyIsPassedOver();
    void unnamedDongleNamesTheInterruptedUpdate();
    void noDongle();
    void busyDongleIsNotWritten();
    void failedWriteNeedsAttention();
    void jsonEndsWithTheResult();

private:
    Run run(const QStringList &arguments);
    bool mount(const QByteArray &held);
    // The copies the companion finds for the dongle, as an update would have kept them.
    void keepCopies();
    QString backupsDirectory() const;

    // Holds the companion's data folder and the row's copy file. Declared before volume, so it is
    // destroyed after it.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<LoopDongleVolume> volume;
    // Empty when loop volumes can be used, otherwise the reason why not. The tests that mount one
    // look here before anything else.
    QString unavailable;
};

// Stores the reason instead of skipping here, because a skip in initTestCase would end the whole
// run. noDongle needs no loop volume and decides for itself whether it can run.
void tst_CompanionRestore::initTestCase()
{
    // The system's list would show another dongle as well, which the companion could write.
    unavailable = TestDongles::loopUnavailable();
}

void tst_CompanionRestore::init()
{
    // Assigning a new directory destroys the previous one with its copies and its history, so
    // "newest copy" in one row can't mean a copy that an earlier row kept.
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

// Runs after a failed row too, since a failed QVERIFY leaves just the test function. A volume left
// mounted would show up in the system's list and be found by the next run of the companion.
void tst_CompanionRestore::cleanup()
{
    volume.reset();
}

QString tst_CompanionRestore::backupsDirectory() const
{
    // Has to be the folder the companion derives from the home path it is started with in run().
    // If the two differ, the companion finds no copies and the restores fail as in the row "no
    // copy kept".
    return home->filePath(QStringLiteral("data/Brevant/brvFlashmate/backups"));
}

// Leaves two copies for the serial number: olderCopy dated one day back and newestCopy without a
// date of its own, so that copies(serial) lists newestCopy first. A QVERIFY that fails in here
// returns to the caller, which then goes on with what was kept so far.
void tst_CompanionRestore::keepCopies()
{
    FirmwareBackups backups(backupsDirectory());
    QVERIFY(!backups.keep(serial, article, olderCopy, QDateTime::currentDateTimeUtc().addDays(-1))
                 .isEmpty());
    QVERIFY(!backups.keep(serial, article, newestCopy).isEmpty());
}

// Sends "y" on standard input in every run. The rows without --yes expect exit code 1 all the
// same, which shows that an answer waiting in a pipe does not count as consent.
Run tst_CompanionRestore::run(const QStringList &arguments)
{
    // A pipe, no terminal: without --yes there is no one to ask.
    return CompanionProcess(QStringLiteral(FLASHMATE_CLI_PATH), home->path())
        .run(arguments, "y\n");
}

bool tst_CompanionRestore::mount(const QByteArray &held)
{
    QString why;
    // With false the volume is not filled up: the companion has to find room for a whole copy
    // where there was no file or just a torn one. On failure the reason comes back in why and the
    // result is null.
    volume = TestDongles::loop(held, false, &why);
    if (!volume)
        qWarning("%s", qPrintable(why));
    return volume != nullptr;
}

// The rows differ in what the dongle holds, the copy and the arguments; FILE stands for the
// row's copy file.
void tst_CompanionRestore::restore_data()
{
    // Null and empty are two different states here: QByteArray() stands for no file at all,
    // QByteArray("") for a file of 0 bytes. Both are used as rows, so the distinction must be kept
    // when rows are added.
    QTest::addColumn<QByteArray>("held"); // null: the dongle lost its data file
    QTest::addColumn<Copy>("copy");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expected"); // on the dongle afterwards; null: no file
    QTest::addColumn<QString>("said"); // a line of the output, MNT the mount point; or empty

    const QString yes = QStringLiteral("--yes");
    const QString bySerial = QStringLiteral("--serial");
    const QString file = QStringLiteral("FILE");
    // Nothing on the volume tells which dongle it is, so --serial does. Of the two copies kept,
    // the newer one must arrive.
    QTest::newRow("lost its data file: the newest copy")
        << QByteArray() << Copy::Kept << QStringList{bySerial, serial, yes} << 0 << newestCopy
        << QString();
    // The first 90000 bytes still hold the whole header, so the dongle is identified from its own
    // file and needs no --serial.
    QTest::newRow("torn data file: a copy given as FILE")
        << newestCopy.left(90000) << Copy::Kept << QStringList{yes, file} << 0 << newestCopy
        << QString();
    // The volume holds a whole file of SN-0815 while --serial names SN-4711. Even --yes does not
    // override that contradiction, and the file stays as it was.
    QTest::newRow("another dongle's volume")
        << otherDongleFile << Copy::Kept << QStringList{bySerial, serial, yes} << 1
        << otherDongleFile << QString();
    QTest::newRow("a copy the loader refuses")
        << QByteArray() << Copy::ForeignFile << QStringList{yes, file} << 1 << QByteArray()
        << QString();
    // Here --serial and the copy disagree: SN-4711 is asked for, the file belongs to SN-0815. The
    // volume itself is empty, so the refusal can't come from there.
    QTest::newRow("a copy of another serial number")
        << QByteArray() << Copy::OtherSerialFile << QStringList{bySerial, serial, yes, file} << 1
        << QByteArray() << QString();
    QTest::newRow("no copy kept")
        << QByteArray() << Copy::None << QStringList{bySerial, serial, yes} << 1 << QByteArray()
        << QString();
    QTest::newRow("without --yes on a pipe")
        << QByteArray() << Copy::Kept << QStringList{bySerial, serial} << 1 << QByteArray()
        << QString();

    // A file without the whole header names no dongle: another dongle's piece starts like
    // every copy. The companion says so and asks; --yes answers.
    const QString unidentified =
        QStringLiteral("The dongle on the volume MNT cannot be identified from its data file "
                       "(%1 bytes).");
    const QString unnamed =
        QStringLiteral("The data file on the dongle volume MNT does not tell which dongle it is "
                       "(%1 bytes). Nothing was written. Name it: brvflashmate-cli restore "
                       "--serial N");
    QTest::newRow("neither --serial nor FILE")
        << QByteArray() << Copy::Kept << QStringList{yes} << 1 << QByteArray() << unnamed.arg(0);
    // 32 bytes end before the serial number, so the piece of SN-0815 can't contradict --serial
    // SN-4711. The restore goes through with exit code 0, but the warning about the unidentified
    // dongle must still be printed.
    QTest::newRow("another dongle's piece torn before its serial number: --yes answers")
        << otherDongleFile.left(32) << Copy::Kept << QStringList{bySerial, serial, yes} << 0
        << newestCopy << unidentified.arg(32);
    // The same piece without --yes: the "y" on the pipe is no answer, the exit code is 1 and the
    // 32 bytes stay on the dongle.
    QTest::newRow("another dongle's piece torn before its serial number: a pipe can't answer")
        << otherDongleFile.left(32) << Copy::Kept << QStringList{bySerial, serial} << 1
        << otherDongleFile.left(32) << unidentified.arg(32);
    QTest::newRow("empty data file: a copy given as FILE")
        << QByteArray("") << Copy::Kept << QStringList{file} << 1 << QByteArray("")
        << unidentified.arg(0);
    // The piece comes from this very dongle, yet 100 bytes don't hold the whole header and so
    // identify nothing. The row further down, cut at 90000 bytes, is the counterpart that succeeds
    // with the same arguments.
    QTest::newRow("neither --serial nor FILE: torn within the header")
        << newestCopy.left(100) << Copy::Kept << QStringList{yes} << 1 << newestCopy.left(100)
        << unnamed.arg(100);
    QTest::newRow("neither --serial nor FILE: empty data file")
        << QByteArray("") << Copy::Kept << QStringList{yes} << 1 << QByteArray("")
        << unnamed.arg(0);
    QTest::newRow("neither --serial nor FILE: its own file torn after the header")
        << newestCopy.left(90000) << Copy::Kept << QStringList{yes} << 0 << newestCopy
        << QString();
}

// Mounts the row's volume, puts the copy in place, runs the companion and then checks in turn the
// exit code, the output and the bytes on the dongle.
void tst_CompanionRestore::restore()
{
    QFETCH(QByteArray, held);
    QFETCH(Copy, copy);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);
    QFETCH(QString, said);

    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(held));
    // A path outside the backups folder, so a file written here is found only when it is named as
    // FILE. For Copy::Kept it gives way to the path of the newest copy kept; for Copy::None no
    // file is made and the row does not name one.
    QString copyFile = home->filePath(QStringLiteral("copy.brv"));
    switch (copy) {
    case Copy::Kept:
        keepCopies();
        copyFile = FirmwareBackups(backupsDirectory()).copies(serial).value(0).path;
        break;
    case Copy::None:
        break;
    case Copy::ForeignFile:
        QVERIFY(BrvHeaderBuilder().writeTo(copyFile, foreignFile));
        break;
    case Copy::OtherSerialFile:
        QVERIFY(BrvHeaderBuilder().writeTo(copyFile, otherDongleFile));
        break;
    }
    // Anchored at both ends, so just an argument that is exactly FILE is replaced, not one that
    // has these letters somewhere inside.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), copyFile);

    const Run result = run(QStringList{QStringLiteral("restore")} + arguments);
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, expected %2\nout: %3\nerr: %4")
                            .arg(result.exitCode)
                            .arg(exitCode)
                            .arg(result.outLines.join(QLatin1Char('\n')), result.err)));
    const QString onDongle = volume->filePath(dataFileName);
    if (exitCode == 0) {
        // The sentence has to be the last line, not merely one among others, as a script may read
        // just the end of the output.
        QCOMPARE(result.outLines.last(),
                 QStringLiteral("Old Firmware restored [../firmware.brv]"));
        // What the device holds, not what the cache remembers.
        QVERIFY(volume->remount(true));
    } else {
        QVERIFY2(!result.err.isEmpty(), "a refusal says why");
    }
    // The two streams are joined because the sentence in said may come on either of them,
    // depending on whether the restore went on or was refused.
    const QString output =
        result.outLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + result.err;
    if (!said.isEmpty()) {
        said.replace(QStringLiteral("MNT"), volume->mountPoint());
        QVERIFY2(output.contains(said), qPrintable(output));
    }
    // "piece" is the word these tests use for a torn file. It must not turn up in what the user
    // reads.
    QVERIFY2(!output.contains(QStringLiteral("piece")), qPrintable(output));
    // Existence is checked apart from the content: a null and an empty QByteArray compare equal,
    // so the next comparison alone could not tell a missing file from one of 0 bytes.
    QCOMPARE(QFileInfo::exists(onDongle), !expected.isNull());
    QCOMPARE(readFile(onDongle), expected.isNull() ? QByteArray() : expected);
}

// The newest copy kept was a file torn within its header, as an earlier version kept it: the
// newest whole copy goes back instead.
void tst_CompanionRestore::newestTornCopyIsPassedOver()
{
    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(QByteArray()));
    keepCopies();
    // Built by hand in the form serial_article_time.brv. The time lies 60 seconds ahead, so the
    // file sorts before newestCopy, which was kept only a moment ago.
    const QString torn = backupsDirectory() + QStringLiteral("/SN-4711_58012_")
                         + QDateTime::currentDateTimeUtc().addSecs(60).toString(
                             QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"))
                         + QStringLiteral(".brv");
    QFile file(torn);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(newestCopy.left(200)), qint64(200));
    // Closing writes out the buffered 200 bytes before another process looks at the file.
    file.close();
    // Makes sure the torn file really heads the list. Otherwise newestCopy would be chosen by its
    // date alone and the test would say nothing about passing over a torn one.
    QCOMPARE(FirmwareBackups(backupsDirectory()).copies(serial).value(0).path, torn);

    const Run result = run({QStringLiteral("restore"), QStringLiteral("--serial"), serial,
                            QStringLiteral("--yes")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(!result.outLines.join(QLatin1Char('\n')).contains(torn),
             qPrintable(result.outLines.join(QLatin1Char('\n'))));
    QVERIFY(volume->remount(true));
    QCOMPARE(readFile(volume->filePath(dataFileName)), newestCopy);

    // Named as FILE it is refused.
    const Run named = run({QStringLiteral("restore"), QStringLiteral("--yes"), torn});
    QCOMPARE(named.exitCode, 1);
    QCOMPARE(readFile(volume->filePath(dataFileName)), newestCopy);
}

// Without --serial or FILE a dongle whose file names none is not written; where this machine's
// history holds the update that was interrupted at that volume, the refusal names it.
void tst_CompanionRestore::unnamedDongleNamesTheInterruptedUpdate()
{
    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    const QByteArray piece = otherDongleFile.left(32);
    // The 32 bytes are from SN-0815, while the history row below speaks of SN-4711. The serial
    // number in the refusal can therefore come only from the history, not from the data file.
    QVERIFY(mount(piece));
    keepCopies();
    const QString copy = FirmwareBackups(backupsDirectory()).copies(serial).value(0).path;
    {
        // The history lies beside the backups folder, so path() is used to get from
        // ".../brvFlashmate/backups" to ".../brvFlashmate". The block ends the database object
        // before the companion opens the same file.
        HistoryDatabase database(QFileInfo(backupsDirectory()).path()
                                 + QStringLiteral("/history.sqlite"));
        QVERIFY2(database.open(), qPrintable(database.errorString()));
        HistoryRow row;
        row.startedUtc = QDateTime::currentDateTimeUtc();
        row.program = QStringLiteral("brvflashmate-cli");
        row.serialNumber = serial;
        row.articleNumber = article;
        row.copyPath = copy;
        // Ties the interrupted update to this volume; the refusal speaks of the update interrupted
        // "at this volume".
        row.volume = volume->mountPoint();
        row.pid = 999999999; // no such process: the update was cut off
        QVERIFY(UpdateHistory(database).insertStarted(row) > 0);
    }

    // Passes --yes and still expects a refusal: the history gives the user a hint, but it does not
    // replace --serial.
    const Run result = run({QStringLiteral("restore"), QStringLiteral("--yes")});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(
                 QStringLiteral("The data file on the dongle volume %1 does not tell which dongle "
                                "it is (32 bytes). Nothing was written. Name it: "
                                "brvflashmate-cli restore --serial N (the update interrupted at "
                                "this volume was of serial number %2, its copy %3)")
                     .arg(volume->mountPoint(), serial, copy)),
             qPrintable(result.err));
    QCOMPARE(readFile(volume->filePath(dataFileName)), piece);
}

void tst_CompanionRestore::noDongle()
{
    // Does not look at unavailable: the test mounts nothing and just needs a system on which no
    // other volume counts as a dongle.
    const QString otherDongle = otherDongleVolumeReason(LoopDongleVolume::defaultLabel());
    if (!otherDongle.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(otherDongle);
    // With copies in place, the missing volume is the one thing that can stop the restore, which
    // is what exit code 3 stands for here.
    keepCopies();
    const Run result = run({QStringLiteral("restore"), QStringLiteral("--serial"), serial,
                            QStringLiteral("--yes")});
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.err.contains(QStringLiteral("No dongle volume found.")),
             qPrintable(result.err));
}

// This test process holds the dongle's lock, as an update of the window would.
void tst_CompanionRestore::busyDongleIsNotWritten()
{
    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(QByteArray()));
    keepCopies();
    // Must live until the companion has ended, as the lock belongs to this object. The companion
    // is a second process and has to find the serial number taken.
    DongleUpdateLock updating;
    QVERIFY2(updating.tryLock(serial), qPrintable(updating.errorString()));

    const Run result = run({QStringLiteral("restore"), QStringLiteral("--serial"), serial,
                            QStringLiteral("--yes")});
    QCOMPARE(result.exitCode, 7);
    QVERIFY2(result.err.contains(DongleUpdateLock::busyLine(serial)), qPrintable(result.err));
    QVERIFY(!QFileInfo::exists(volume->filePath(dataFileName)));
}

// The device refuses the write part way: the piece goes again, and the dongle still needs its
// data file.
void tst_CompanionRestore::failedWriteNeedsAttention()
{
    QString reason = FaultyDongleVolume::unavailableReason();
    if (reason.isEmpty())
        reason = unavailable;
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    FaultyDongleVolume::Faults faults;
    // 64 * 1024 is 65536, which lies inside newestCopy: the write starts well and then fails in
    // the middle of the file.
    faults.eioFrom = 64 * 1024;
    FaultyDongleVolume faulty;
    QVERIFY2(faulty.create(LoopDongleVolume::defaultLabel(), {}, faults),
             qPrintable(faulty.errorString()));
    keepCopies();

    const Run result = run({QStringLiteral("restore"), QStringLiteral("--serial"), serial,
                            QStringLiteral("--yes")});
    // Differs from the 1 of a refusal, where nothing was touched. Here writing had begun, and a
    // script can tell the two apart.
    QCOMPARE(result.exitCode, 6);
    QVERIFY2(result.outLines.contains(QStringLiteral("Old Firmware could not be restored "
                                                "[../firmware.brv]: Input/output error")),
             qPrintable(result.outLines.join(QLatin1Char('\n'))));
    QVERIFY(faulty.storedContent(QStringLiteral("firmware.brv")).isEmpty());
}

void tst_CompanionRestore::jsonEndsWithTheResult()
{
    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(QByteArray()));
    keepCopies();
    const Run result = run({QStringLiteral("restore"), QStringLiteral("--json"),
                            QStringLiteral("--serial"), serial, QStringLiteral("--yes")});
    QCOMPARE(result.exitCode, 0);
    QVector<QJsonObject> objects;
    // With --json each line of standard output must be an object of its own. A single line of
    // plain text among them fails the test.
    for (const QString &line : result.outLines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        objects.append(document.object());
    }
    // Guards the access to the last but one object below, which would be out of range with fewer
    // than two.
    QVERIFY(objects.size() >= 2);
    // The sentence that ends the plain output comes as a status event here, directly before the
    // result that closes the stream.
    const QJsonObject status = objects.at(objects.size() - 2);
    QCOMPARE(status.value(QStringLiteral("event")).toString(), QStringLiteral("status"));
    QCOMPARE(status.value(QStringLiteral("text")).toString(),
             QStringLiteral("Old Firmware restored [../firmware.brv]"));
    const QJsonObject last = objects.last();
    QCOMPARE(last.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    QCOMPARE(last.value(QStringLiteral("outcome")).toString(), QStringLiteral("restored"));
    QCOMPARE(last.value(QStringLiteral("exitCode")).toInt(), 0);
    QCOMPARE(readFile(volume->filePath(dataFileName)), newestCopy);
}

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_CompanionRestore)
#include "tst_companionrestore.moc"
