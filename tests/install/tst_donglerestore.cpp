// Writing a kept copy of a data file back onto a real loop-mounted dongle volume, through the
// system's own volume list: a dongle whose file names it with a whole header is written only
// with a whole copy of its serial and article number; one whose file is missing or torn within
// the header only once the technician said it is the one; torn copies never go back; and the
// window's action for it is offered only while no update runs.
#include "brvheaderbuilder.h"
#include "dongleidentity.h"
#include "dongleimages.h"
#include "donglerestore.h"
#include "dongleupdatelock.h"
#include "fakedevicescanner.h"
#include "firmwarebackups.h"
#include "isolatedsettings.h"
#include "loopdonglevolume.h"
#include "mainwindow.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "testfiles.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(DongleRestore::Outcome)

namespace {

const QString dataFileName = QStringLiteral("/firmware.brv");
const QString serial = QStringLiteral("SN-4711");
const QString restoredLine = QStringLiteral("Old Firmware restored [../firmware.brv]");

const QByteArray keptCopy = dongleDataFile("SN-4711", 0x0100, 300000, 3);
const QByteArray ownNewerFile = dongleDataFile("SN-4711", 0x0105, 200000, 7);
const QByteArray otherDongleFile = dongleDataFile("SN-0815", 0x0100, 250000, 5);
const QByteArray foreignCopy = dongleDataFile("SN-4711", 0x7777, 300000, 3);
const QByteArray otherArticleFile = BrvHeaderBuilder()
                                        .articleNumber("99999")
                                        .serialNumber("SN-4711")
                                        .softwareVersion(0x0100)
                                        .header();

} // namespace

class tst_DongleRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void tornCopiesNeverGoBack_data();
    void tornCopiesNeverGoBack();
    void busyDongleIsNotWritten();
    void noDongleVolume();
    void windowOffersRestoreOnlyWithoutARunningUpdate();

private:
    bool mount(const QByteArray &held);

    std::unique_ptr<LoopDongleVolume> volume;
    std::unique_ptr<QTemporaryDir> backupsHome;
    bool volumesAvailable = false;
    QString unavailable;
};

void tst_DongleRestore::initTestCase()
{
    // The system's list would show another dongle as well, which could be written.
    unavailable = TestDongles::loopUnavailable();
    volumesAvailable = unavailable.isEmpty();
}

void tst_DongleRestore::init()
{
    backupsHome = std::make_unique<QTemporaryDir>();
    QVERIFY(backupsHome->isValid());
}

void tst_DongleRestore::cleanup()
{
    volume.reset();
}

bool tst_DongleRestore::mount(const QByteArray &held)
{
    QString why;
    volume = TestDongles::loop(held, false, &why);
    if (!volume)
        qWarning("%s", qPrintable(why));
    return volume != nullptr;
}

// The rows differ in what the dongle holds, the copy kept and how it is asked for.
void tst_DongleRestore::restore_data()
{
    QTest::addColumn<QByteArray>("held");     // null: the dongle holds no data file
    QTest::addColumn<QByteArray>("copy");     // null: nothing kept
    QTest::addColumn<bool>("byFile");         // the copy's path instead of the newest kept
    QTest::addColumn<QString>("askedSerial"); // empty: the copy's own
    QTest::addColumn<bool>("accepted"); // the technician said the dongle is the one
    QTest::addColumn<DongleRestore::Outcome>("outcome");

    using O = DongleRestore::Outcome;
    QTest::newRow("lost its data file") << QByteArray() << keptCopy << false << serial << true
                                        << O::Restored;
    QTest::newRow("lost its data file, copy by path, its own serial")
        << QByteArray() << keptCopy << true << QString() << true << O::Restored;
    QTest::newRow("torn piece of the copy") << keptCopy.left(70000) << keptCopy << false
                                            << serial << false << O::Restored;
    QTest::newRow("torn within the header") << keptCopy.left(100) << keptCopy << true << serial
                                            << true << O::Restored;
    QTest::newRow("empty data file") << QByteArray("") << keptCopy << false << serial << true
                                     << O::Restored;
    QTest::newRow("its own newer data file") << ownNewerFile << keptCopy << false << serial
                                             << false << O::Restored;
    QTest::newRow("another dongle's volume") << otherDongleFile << keptCopy << false << serial
                                             << true << O::OtherDongle;
    QTest::newRow("its serial number with another article")
        << otherArticleFile << keptCopy << false << serial << true << O::OtherDongle;
    QTest::newRow("a file of something else")
        << QByteArray(5000, 'x') << keptCopy << false << serial << true << O::OtherDongle;
    QTest::newRow("copy the loader refuses") << QByteArray() << foreignCopy << true << serial
                                             << true << O::CopyRefused;
    QTest::newRow("copy of another serial number")
        << QByteArray() << otherDongleFile << true << serial << true << O::WrongSerial;
    QTest::newRow("no copy kept") << QByteArray() << QByteArray() << false << serial << true
                                  << O::NoCopy;
    // A file that does not hold the whole header can't tell whose it is: another dongle's
    // piece starts like every copy. Without the technician's word nothing is written.
    QTest::newRow("lost its data file, not confirmed")
        << QByteArray() << keptCopy << false << serial << false << O::Unidentified;
    QTest::newRow("empty data file, not confirmed")
        << QByteArray("") << keptCopy << false << serial << false << O::Unidentified;
    QTest::newRow("another dongle's piece torn before its serial number")
        << otherDongleFile.left(32) << keptCopy << false << serial << false << O::Unidentified;
    QTest::newRow("torn within the header, copy by path, not confirmed")
        << keptCopy.left(100) << keptCopy << true << serial << false << O::Unidentified;
}

void tst_DongleRestore::restore()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, copy);
    QFETCH(bool, byFile);
    QFETCH(QString, askedSerial);
    QFETCH(bool, accepted);
    QFETCH(DongleRestore::Outcome, outcome);

    if (!volumesAvailable)
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(held));

    FirmwareBackups backups(backupsHome->filePath(QStringLiteral("backups")));
    QString copyPath;
    if (!copy.isNull()) {
        // An older copy of the same dongle: only the newest goes back.
        QVERIFY(!backups.keep(serial, QStringLiteral("58012"), ownNewerFile,
                              QDateTime::currentDateTimeUtc().addDays(-1))
                     .isEmpty());
        copyPath = backups.keep(serial, QStringLiteral("58012"), copy);
        if (copy == foreignCopy) {
            // Never kept; a file put in its place by hand is refused all the same.
            QVERIFY(copyPath.isEmpty());
            copyPath = backupsHome->filePath(QStringLiteral("foreign.brv"));
            QVERIFY(BrvHeaderBuilder().writeTo(copyPath, copy));
        }
        QVERIFY2(!copyPath.isEmpty(), qPrintable(backups.errorString()));
    }

    DongleRestore restore(DeviceScanner::system(), backups);
    if (accepted)
        restore.acceptUnidentified(volume->mountPoint());
    QStringList reported;
    restore.setReport([&reported](const QString &line) { reported << line; });
    const DongleRestore::Outcome result = byFile ? restore.restoreFile(copyPath, askedSerial)
                                                 : restore.restoreNewest(askedSerial);
    QVERIFY2(result == outcome, qPrintable(restore.statusLine()));
    QVERIFY(!restore.statusLine().isEmpty());

    const QString onDongle = volume->filePath(dataFileName);
    if (outcome == DongleRestore::Outcome::Restored) {
        QCOMPARE(restore.statusLine(), restoredLine);
        QCOMPARE(reported.size(), 1);
        QCOMPARE(readFile(onDongle), copy);
        // What the device holds, not what the cache remembers.
        QVERIFY(volume->remount(true));
        QCOMPARE(readFile(onDongle), copy);
    } else {
        QVERIFY(reported.isEmpty());
        QVERIFY2(restore.statusLine().endsWith(QStringLiteral("Nothing was written.")),
                 qPrintable(restore.statusLine()));
        QVERIFY2(!restore.statusLine().contains(QStringLiteral("piece")),
                 qPrintable(restore.statusLine()));
        if (outcome == DongleRestore::Outcome::Unidentified) {
            QCOMPARE(restore.statusLine(),
                     DongleRestore::unidentifiedLine(volume->mountPoint(), held.size())
                         + QStringLiteral(" Nothing was written."));
        }
        QCOMPARE(QFileInfo::exists(onDongle), !held.isNull());
        QCOMPARE(readFile(onDongle), held.isNull() ? QByteArray() : held);
    }
}

// A copy torn within its header, or the start of a longer copy of the same serial number, is
// never kept again and never written back: the newest whole copy goes back instead, and a torn
// one named as FILE is refused.
void tst_DongleRestore::tornCopiesNeverGoBack_data()
{
    QTest::addColumn<QByteArray>("torn");        // written into the folder as the newest copy
    QTest::addColumn<DongleRestore::Outcome>("byFile"); // the torn copy named as FILE

    using O = DongleRestore::Outcome;
    QTest::newRow("torn within the header") << keptCopy.left(200) << O::CopyRefused;
    QTest::newRow("empty") << QByteArray("") << O::CopyRefused;
    QTest::newRow("torn after the header, a piece of an older copy")
        << keptCopy.left(100000) << O::CopyRefused;
}

void tst_DongleRestore::tornCopiesNeverGoBack()
{
    QFETCH(QByteArray, torn);
    QFETCH(DongleRestore::Outcome, byFile);

    FirmwareBackups backups(backupsHome->filePath(QStringLiteral("backups")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(!backups.keep(serial, QStringLiteral("58012"), keptCopy, now.addDays(-1)).isEmpty());
    // What a torn file would have left as a copy: kept is refused, or gives the whole one.
    const QString whole = backups.copies(serial).value(0).path;
    const QString kept = backups.keep(serial, QStringLiteral("58012"), torn, now);
    QVERIFY(kept.isEmpty() || kept == whole);
    QCOMPARE(backups.copies(serial).size(), 1);

    // As an earlier version of the programs kept it.
    const QString tornPath = backups.directory() + QStringLiteral("/SN-4711_58012_")
                             + now.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"))
                             + QStringLiteral(".brv");
    QFile file(tornPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(torn), qint64(torn.size()));
    file.close();
    QCOMPARE(backups.copies(serial).value(0).path, tornPath);
    QCOMPARE(backups.restorable(serial).size(), 1);
    QCOMPARE(backups.restorable(serial).value(0).path, whole);

    if (!volumesAvailable)
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(QByteArray()));
    const QString onDongle = volume->filePath(dataFileName);
    DongleRestore restore(DeviceScanner::system(), backups);
    restore.acceptUnidentified(volume->mountPoint());
    QCOMPARE(restore.restoreFile(tornPath, serial), byFile);
    QVERIFY(!QFileInfo::exists(onDongle));

    QCOMPARE(restore.restoreNewest(serial), DongleRestore::Outcome::Restored);
    QCOMPARE(readFile(onDongle), keptCopy);
}

// Another process updating the dongle keeps it: the lock file names a live process, so the
// restore gives up at once with the updater's own line.
void tst_DongleRestore::busyDongleIsNotWritten()
{
    if (!volumesAvailable)
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    QVERIFY(mount(QByteArray()));
    FirmwareBackups backups(backupsHome->filePath(QStringLiteral("backups")));
    QVERIFY(!backups.keep(serial, QStringLiteral("58012"), keptCopy).isEmpty());

    DongleUpdateLock updating;
    QVERIFY2(updating.tryLock(serial), qPrintable(updating.errorString()));
    DongleRestore restore(DeviceScanner::system(), backups);
    // The technician said so: a volume without its data file names no dongle.
    restore.acceptUnidentified(volume->mountPoint());
    QCOMPARE(restore.restoreNewest(serial), DongleRestore::Outcome::Busy);
    QCOMPARE(restore.statusLine(), DongleUpdateLock::busyLine(serial));
    QVERIFY(!QFileInfo::exists(volume->filePath(dataFileName)));

    updating.unlock();
    QCOMPARE(restore.restoreNewest(serial), DongleRestore::Outcome::Restored);
    QCOMPARE(readFile(volume->filePath(dataFileName)), keptCopy);
}

// Volumes that are no dongle in update mode are never written: another label, another size,
// not ready.
void tst_DongleRestore::noDongleVolume()
{
    QTemporaryDir elsewhere;
    FakeDeviceScanner devices;
    devices.volumes = {
        FakeDeviceScanner::volume(elsewhere.filePath(QStringLiteral("a")),
                                  QStringLiteral("USBSTICK")),
        FakeDeviceScanner::volume(elsewhere.filePath(QStringLiteral("b")),
                                  LoopDongleVolume::defaultLabel(), 1024000),
        FakeDeviceScanner::volume(elsewhere.filePath(QStringLiteral("c")),
                                  LoopDongleVolume::defaultLabel(), 512000, 0, false),
    };
    for (const MountedVolume &listed : qAsConst(devices.volumes))
        QVERIFY(QDir().mkpath(listed.rootPath));
    FirmwareBackups backups(backupsHome->filePath(QStringLiteral("backups")));
    QVERIFY(!backups.keep(serial, QStringLiteral("58012"), keptCopy).isEmpty());

    DongleRestore restore(devices, backups);
    QCOMPARE(restore.restoreNewest(serial), DongleRestore::Outcome::NoDongle);
    for (const MountedVolume &listed : qAsConst(devices.volumes))
        QVERIFY(QDir(listed.rootPath).isEmpty());
}

void tst_DongleRestore::windowOffersRestoreOnlyWithoutARunningUpdate()
{
    IsolatedSettings settings;
    FakeDeviceScanner devices;
    MainWindow window(devices);
    QAction *action = window.findChild<QAction *>(QStringLiteral("action_RestoreKeptDataFile"));
    QVERIFY(action);
    QVERIFY(window.ui->menu_File->actions().contains(action));
    QCOMPARE(action->text(), QStringLiteral("Restore a kept data file…"));
    QVERIFY(action->isEnabled());

    // The menu shows what holds when it opens.
    const auto openMenu = [&window] {
        window.ui->menu_File->popup(QPoint());
        window.ui->menu_File->hide();
    };
    QVERIFY(window.updater->bindDongle(DongleIdentity()));
    openMenu();
    QVERIFY(!action->isEnabled());

    // An installation without a dongle ends at its first tick; the action comes back with it.
    QSignalSpy ended(window.updater, &onlineupdate::installationEnded);
    window.updater->startInstallation();
    QVERIFY(ended.wait());
    QVERIFY(action->isEnabled());
}

QTEST_MAIN(tst_DongleRestore)
#include "tst_donglerestore.moc"
