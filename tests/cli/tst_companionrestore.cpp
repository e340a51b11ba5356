// `brvflashmate-cli restore` as a script runs it, against a real loop-mounted dongle volume of
// the system's own list and the copies kept in the companion's data folder.
#include "brvheaderbuilder.h"
#include "dongleupdatelock.h"
#include "faultydonglevolume.h"
#include "firmwarebackups.h"
#include "loopdonglevolume.h"
#include "requiredtests.h"
#include "testfiles.h"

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

const QByteArray olderCopy = dongleDataFile("SN-4711", 0x0100, 280000, 1);
const QByteArray newestCopy = dongleDataFile("SN-4711", 0x0100, 300000, 3);
const QByteArray otherDongleFile = dongleDataFile("SN-0815", 0x0100, 250000, 5);
const QByteArray foreignFile = dongleDataFile("SN-4711", 0x7777, 300000, 3);

// Where the row's copy comes from.
enum class Copy { Kept, None, ForeignFile, OtherSerialFile };

struct Run
{
    int exitCode = -1;
    QStringList out;
    QString err;
};

} // namespace

Q_DECLARE_METATYPE(Copy)

class tst_CompanionRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void noDongle();
    void busyDongleIsNotWritten();
    void failedWriteNeedsAttention();
    void jsonEndsWithTheResult();

private:
    QProcessEnvironment childEnvironment() const;
    Run run(const QStringList &arguments);
    bool mount(const QByteArray &held);
    // The copies the companion finds for the dongle, as an update would have kept them.
    void keepCopies();
    QString backupsDirectory() const;

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<LoopDongleVolume> volume;
    QString unavailable;
};

void tst_CompanionRestore::initTestCase()
{
    unavailable = LoopDongleVolume::unavailableReason();
    // The system's list would show another dongle as well, which the companion could write.
    if (unavailable.isEmpty())
        unavailable = otherDongleVolumeReason(LoopDongleVolume::defaultLabel());
}

void tst_CompanionRestore::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

void tst_CompanionRestore::cleanup()
{
    volume.reset();
}

QString tst_CompanionRestore::backupsDirectory() const
{
    return home->filePath(QStringLiteral("data/Brevant/brvFlashmate/backups"));
}

void tst_CompanionRestore::keepCopies()
{
    FirmwareBackups backups(backupsDirectory());
    QVERIFY(!backups.keep(serial, article, olderCopy, QDateTime::currentDateTimeUtc().addDays(-1))
                 .isEmpty());
    QVERIFY(!backups.keep(serial, article, newestCopy).isEmpty());
}

QProcessEnvironment tst_CompanionRestore::childEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home->filePath(QStringLiteral("no-bus")));
    return environment;
}

Run tst_CompanionRestore::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    Run result;
    process.start(QStringLiteral(FLASHMATE_CLI_PATH), arguments);
    if (!process.waitForStarted())
        return result;
    // A pipe, no terminal: without --yes there is no one to ask.
    process.write("y\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(processTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput())
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool tst_CompanionRestore::mount(const QByteArray &held)
{
    volume = std::make_unique<LoopDongleVolume>();
    if (volume->createHolding(dataFileName, held))
        return true;
    qWarning("%s", qPrintable(volume->errorString()));
    return false;
}

// The rows differ in what the dongle holds, the copy and the arguments; FILE stands for the
// row's copy file.
void tst_CompanionRestore::restore_data()
{
    QTest::addColumn<QByteArray>("held"); // null: the dongle lost its data file
    QTest::addColumn<Copy>("copy");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expected"); // on the dongle afterwards; null: no file

    const QString yes = QStringLiteral("--yes");
    const QString bySerial = QStringLiteral("--serial");
    const QString file = QStringLiteral("FILE");
    QTest::newRow("lost its data file: the newest copy")
        << QByteArray() << Copy::Kept << QStringList{bySerial, serial, yes} << 0 << newestCopy;
    QTest::newRow("torn data file: a copy given as FILE")
        << newestCopy.left(90000) << Copy::Kept << QStringList{yes, file} << 0 << newestCopy;
    QTest::newRow("another dongle's volume")
        << otherDongleFile << Copy::Kept << QStringList{bySerial, serial, yes} << 1
        << otherDongleFile;
    QTest::newRow("a copy the loader refuses")
        << QByteArray() << Copy::ForeignFile << QStringList{yes, file} << 1 << QByteArray();
    QTest::newRow("a copy of another serial number")
        << QByteArray() << Copy::OtherSerialFile << QStringList{bySerial, serial, yes, file} << 1
        << QByteArray();
    QTest::newRow("no copy kept")
        << QByteArray() << Copy::None << QStringList{bySerial, serial, yes} << 1 << QByteArray();
    QTest::newRow("without --yes on a pipe")
        << QByteArray() << Copy::Kept << QStringList{bySerial, serial} << 1 << QByteArray();
    QTest::newRow("neither --serial nor FILE")
        << QByteArray() << Copy::Kept << QStringList{yes} << 1 << QByteArray();
}

void tst_CompanionRestore::restore()
{
    QFETCH(QByteArray, held);
    QFETCH(Copy, copy);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);

    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(held));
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
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), copyFile);

    const Run result = run(QStringList{QStringLiteral("restore")} + arguments);
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, expected %2\nout: %3\nerr: %4")
                            .arg(result.exitCode)
                            .arg(exitCode)
                            .arg(result.out.join(QLatin1Char('\n')), result.err)));
    const QString onDongle = volume->filePath(dataFileName);
    if (exitCode == 0) {
        QCOMPARE(result.out.last(), QStringLiteral("Old Firmware restored [../firmware.brv]"));
        // What the device holds, not what the cache remembers.
        QVERIFY(volume->remount(true));
    } else {
        QVERIFY2(!result.err.isEmpty(), "a refusal says why");
    }
    QCOMPARE(QFileInfo::exists(onDongle), !expected.isNull());
    QCOMPARE(readFile(onDongle), expected.isNull() ? QByteArray() : expected);
}

void tst_CompanionRestore::noDongle()
{
    const QString otherDongle = otherDongleVolumeReason(LoopDongleVolume::defaultLabel());
    if (!otherDongle.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(otherDongle);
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
    faults.eioFrom = 64 * 1024;
    FaultyDongleVolume faulty;
    QVERIFY2(faulty.create(LoopDongleVolume::defaultLabel(), {}, faults),
             qPrintable(faulty.errorString()));
    keepCopies();

    const Run result = run({QStringLiteral("restore"), QStringLiteral("--serial"), serial,
                            QStringLiteral("--yes")});
    QCOMPARE(result.exitCode, 6);
    QVERIFY2(result.out.contains(QStringLiteral("Old Firmware could not be restored "
                                                "[../firmware.brv]: Input/output error")),
             qPrintable(result.out.join(QLatin1Char('\n'))));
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
    for (const QString &line : result.out) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        objects.append(document.object());
    }
    QVERIFY(objects.size() >= 2);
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

QTEST_GUILESS_MAIN(tst_CompanionRestore)
#include "tst_companionrestore.moc"
