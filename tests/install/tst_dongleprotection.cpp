// The installation on a dongle volume that fails on command, through the real kernel path and
// the system's own volume list: a pulled stick, failing writes and syncs, a flipped byte, a
// refused removal, free space after the write, a slow stick, a second dongle and a retry.
// Whatever happens, no success line appears for firmware that is not proven on the device,
// every wait ends, and the old firmware is back whenever the dongle is still there.
#include "brvheaderbuilder.h"
#include "dongleimages.h"
#include "faultydonglevolume.h"
#include "firmwarebackups.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "onlineupdate.h"
#include "requiredtests.h"
#include "statuslines.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(FaultyDongleVolume::Faults)

namespace {

const QString label = QStringLiteral("RAREZERUVAZ");
const QString dataFileName = QStringLiteral("firmware.brv");
const QByteArray article = "58012";
const QByteArray serial = "SN-4711";
constexpr int imageBytes = 471 * 1024;
// The volume reports no room besides the old file, so the new image must fit where it goes.
constexpr int oldImageBytes = 490000;
constexpr int page = 4096;

const QString restoredBrv = QStringLiteral("Old Firmware restored [../firmware.brv]");
const QString notRestoredBrv =
    QStringLiteral("Old Firmware could not be restored [../firmware.brv]. Reconnect the dongle "
                   "and press Start Online-Update again.");
const QString ioErrorReason = QStringLiteral("Reason: Input/output error");

QByteArray image(const QByteArray &serialNumber, quint8 minor, int size, int seed)
{
    QByteArray bytes = BrvHeaderBuilder()
                           .articleNumber(article)
                           .serialNumber(serialNumber)
                           .version(1, minor)
                           .header();
    return DongleImages::withPattern(bytes, size, seed);
}

const QByteArray oldImage = image(serial, 0, oldImageBytes, 3);
const QByteArray newImage = image(serial, 5, imageBytes, 7);

QStringList lines(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toString();
    return result;
}

FaultyDongleVolume::Faults vanishAt(qint64 offset)
{
    FaultyDongleVolume::Faults faults;
    faults.vanishAt = offset;
    return faults;
}

FaultyDongleVolume::Faults eioFrom(qint64 offset)
{
    FaultyDongleVolume::Faults faults;
    faults.eioFrom = offset;
    return faults;
}

// An update client on the system's volume list, bound to the dongle of the faulty volume, with
// its ticks driven by hand.
class Installation
{
public:
    Installation()
        : broadcast(&updater, &onlineupdate::MessageBroadcast)
        , ended(&updater, &onlineupdate::installationEnded)
    {
        updater.installationSequence().setDetectRebootBySerialPort(false);
        updater.setFirmwareDataForTests(newImage);
    }
    ~Installation() { updater.stopInstallation(); }

    bool mount(const FaultyDongleVolume::Faults &faults, const QByteArray &held = oldImage)
    {
        QMap<QString, QByteArray> files;
        if (!held.isNull())
            files.insert(dataFileName, held);
        QString why;
        if (!volume.create(label, files, faults))
            return false;
        if (!volume.verifySeenByQt(&why)) {
            qWarning("%s", qPrintable(why));
            return false;
        }
        updater.bindDongle(DongleIdentity(volume.mountPoint(), label, QString::fromLatin1(article),
                                          QString::fromLatin1(serial)));
        return true;
    }

    void start() { updater.startInstallation(); }
    bool tick() { return QMetaObject::invokeMethod(&updater.installationSequence(), "tick"); }

    InstallationOutcome outcome() const
    {
        return ended.isEmpty() ? InstallationOutcome(-1)
                               : ended.first().at(0).value<InstallationOutcome>();
    }
    bool timersStopped() const
    {
        return !updater.fileSystemTimer()->isActive() && !updater.rebootTimer()->isActive();
    }

    FaultyDongleVolume volume;
    onlineupdate updater;
    QSignalSpy broadcast;
    QSignalSpy ended;
};

} // namespace

class tst_DongleProtection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pulledStick_data();
    void pulledStick();
    void writeFailsFrom_data();
    void writeFailsFrom();
    void singleFault_data();
    void singleFault();
    void refusedRemovalKeepsTheOldFirmware();
    void twoDongles_data();
    void twoDongles();
    void dongleSwappedDuringTheDownload();
    void keptCopyIsSyncedWithItsFolder_data();
    void keptCopyIsSyncedWithItsFolder();
    void retryAfterAPulledStick_data();
    void retryAfterAPulledStick();
    void smallerImageSucceedsOnlyOnceTheVolumeHasGone();

private:
    void startWindowUpdate(IsolatedSettings &settings, std::unique_ptr<MainWindow> &window,
                           const QByteArray &firmware,
                           std::chrono::milliseconds dongleWait = onlineupdate::dongleWaitTimeout);
    QStringList windowLog(const MainWindow &window) const;

    HttpsUpdateService service;
};

void tst_DongleProtection::initTestCase()
{
    const QString reason = FaultyDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    // The system's list would show another dongle as well.
    const QString otherDongle = otherDongleVolumeReason(label);
    if (!otherDongle.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(otherDongle);
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
}

// The stick is pulled at every page of the new image, before its first byte, after its last
// byte and after the sync: each run ends at once in a failure line, the old firmware can't be
// put back on a stick that is gone, and nothing lands where the stick was mounted. Pulled only
// after the verified write, it is the reboot.
void tst_DongleProtection::pulledStick_data()
{
    QTest::addColumn<FaultyDongleVolume::Faults>("faults");
    QTest::addColumn<bool>("verifiedFirst");

    QTest::newRow("before the first byte") << vanishAt(0) << false;
    for (int offset = page; offset < imageBytes; offset += page)
        QTest::addRow("at byte %d", offset) << vanishAt(offset) << false;
    QTest::newRow("after the last byte") << vanishAt(imageBytes) << false;
    FaultyDongleVolume::Faults afterSync;
    afterSync.vanishAfterSync = true;
    QTest::newRow("after the sync") << afterSync << false;
    QTest::newRow("after the verified write") << FaultyDongleVolume::Faults() << true;
}

void tst_DongleProtection::pulledStick()
{
    QFETCH(FaultyDongleVolume::Faults, faults);
    QFETCH(bool, verifiedFirst);

    Installation run;
    QVERIFY2(run.mount(faults), qPrintable(run.volume.errorString()));
    const QString mountPoint = run.volume.mountPoint();
    run.start();
    QVERIFY(run.tick());

    // Whatever happened on the stick, the old data file was on disk before it was touched.
    const QString copy = run.updater.installationSequence().lastCopyPath();
    QVERIFY2(!copy.isEmpty(), "no copy of the old data file was kept");
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), oldImage);
    QCOMPARE(kept.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                   | QFile::WriteOther),
             QFile::Permissions());

    if (verifiedFirst) {
        QCOMPARE(lines(run.broadcast), (QStringList{removingBrv, removedBrv, saved}));
        QVERIFY2(run.volume.unplug(), qPrintable(run.volume.errorString()));
        QVERIFY(run.tick());
        QCOMPARE(lines(run.broadcast).constLast(), goneSuccess);
        QCOMPARE(run.outcome(), InstallationOutcome::Installed);
        QCOMPARE(run.volume.storedContent(dataFileName), newImage);
        return;
    }

    const QStringList seen = lines(run.broadcast);
    QVERIFY2(!seen.contains(saved) && !seen.contains(goneSuccess), qPrintable(seen.join('|')));
    QCOMPARE(seen.mid(0, 3), (QStringList{removingBrv, removedBrv, notSaved}));
    QVERIFY2(seen.value(3).startsWith(QStringLiteral("Reason: ")), qPrintable(seen.value(3)));
    QCOMPARE(seen.constLast(), notRestoredBrv);
    QCOMPARE(seen.size(), 5);
    QCOMPARE(run.outcome(), InstallationOutcome::DongleNeedsAttention);
    QCOMPARE(run.updater.installState(), 0);
    QVERIFY(run.timersStopped());
    QVERIFY(run.updater.canRetryInstallation());
    // Nothing meant for the dongle was written into the folder it was mounted on.
    QVERIFY(!QFileInfo::exists(mountPoint + QLatin1Char('/') + dataFileName));
}

// The stick fails every write from some page on: the write is refused, and the old firmware
// goes back on, byte for byte.
void tst_DongleProtection::writeFailsFrom_data()
{
    QTest::addColumn<FaultyDongleVolume::Faults>("faults");

    for (int offset = 0; offset < imageBytes; offset += page)
        QTest::addRow("EIO from byte %d", offset) << eioFrom(offset);
}

void tst_DongleProtection::writeFailsFrom()
{
    QFETCH(FaultyDongleVolume::Faults, faults);

    Installation run;
    QVERIFY2(run.mount(faults), qPrintable(run.volume.errorString()));
    run.start();
    QVERIFY(run.tick());

    QCOMPARE(lines(run.broadcast),
             (QStringList{removingBrv, removedBrv, notSaved, ioErrorReason, restoredBrv}));
    QCOMPARE(run.outcome(), InstallationOutcome::OldFirmwareRestored);
    QCOMPARE(run.updater.installState(), 0);
    QVERIFY(run.timersStopped());
    QVERIFY(!run.updater.canRetryInstallation());
    QCOMPARE(run.volume.storedContent(dataFileName), oldImage);
}

// One fault each: how the attempt ends, and what the device holds afterwards.
void tst_DongleProtection::singleFault_data()
{
    QTest::addColumn<FaultyDongleVolume::Faults>("faults");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<bool>("rebootAwaited");

    FaultyDongleVolume::Faults failedSync;
    failedSync.failFsync = true;
    QTest::newRow("failed sync")
        << failedSync
        << QStringList{removingBrv, removedBrv, notSaved, ioErrorReason, restoredBrv} << false;

    FaultyDongleVolume::Faults alteredByte;
    alteredByte.alterByteAt = 12345;
    QTest::newRow("one byte stored altered")
        << alteredByte
        << QStringList{removingBrv, removedBrv, notSaved,
                       QStringLiteral("Reason: the data read back differs from the download"),
                       restoredBrv}
        << false;

    FaultyDongleVolume::Faults freeSpace;
    freeSpace.freeSpaceAfterWrite = true;
    QTest::newRow("free space after the write")
        << freeSpace << QStringList{removingBrv, removedBrv, saved} << true;

    FaultyDongleVolume::Faults slow;
    slow.slowWriteMs = 40;
    QTest::newRow("slow stick") << slow << QStringList{removingBrv, removedBrv, saved} << true;
}

void tst_DongleProtection::singleFault()
{
    QFETCH(FaultyDongleVolume::Faults, faults);
    QFETCH(QStringList, expectedLines);
    QFETCH(bool, rebootAwaited);

    Installation run;
    QVERIFY2(run.mount(faults), qPrintable(run.volume.errorString()));
    run.start();
    QVERIFY(run.tick());
    QCOMPARE(lines(run.broadcast), expectedLines);

    if (!rebootAwaited) {
        QCOMPARE(run.outcome(), InstallationOutcome::OldFirmwareRestored);
        QVERIFY(run.timersStopped());
        QCOMPARE(run.volume.storedContent(dataFileName), oldImage);
        return;
    }
    // Still mounted, whatever it reports: no reboot yet.
    for (int i = 0; i < 5; ++i)
        QVERIFY(run.tick());
    QCOMPARE(lines(run.broadcast), expectedLines);
    QCOMPARE(run.updater.installState(), 4);
    QVERIFY(run.updater.rebootTimer()->isActive());

    QVERIFY2(run.volume.unplug(), qPrintable(run.volume.errorString()));
    QVERIFY(run.tick());
    QCOMPARE(lines(run.broadcast), expectedLines + QStringList{goneSuccess});
    QCOMPARE(run.outcome(), InstallationOutcome::Installed);
    QCOMPARE(run.volume.storedContent(dataFileName), newImage);
}

// A stick that refuses the removal: nothing is written, the sequence ends saying why, and the
// old firmware is untouched.
void tst_DongleProtection::refusedRemovalKeepsTheOldFirmware()
{
    FaultyDongleVolume::Faults faults;
    faults.refuseUnlink = true;
    Installation run;
    QVERIFY2(run.mount(faults), qPrintable(run.volume.errorString()));
    run.start();
    QVERIFY(run.tick());

    QCOMPARE(lines(run.broadcast),
             (QStringList{removingBrv, QStringLiteral("Old Firmware cannot be removed "
                                                      "[../firmware.brv]: Operation not "
                                                      "permitted")}));
    QCOMPARE(run.outcome(), InstallationOutcome::NothingWritten);
    QVERIFY(run.timersStopped());
    QCOMPARE(run.volume.storedContent(dataFileName), oldImage);
}

void tst_DongleProtection::twoDongles_data()
{
    QTest::addColumn<bool>("boundListedFirst");
    QTest::newRow("the opened dongle listed first") << true;
    QTest::newRow("the opened dongle listed second") << false;
}

// Two dongles of the same product line, both in update mode: only the opened one is written,
// the other stays byte for byte the same, whichever the system lists first.
void tst_DongleProtection::twoDongles()
{
    QFETCH(bool, boundListedFirst);

    const QByteArray otherImage = image("SN-0815", 2, oldImageBytes, 11);
    Installation run;
    FaultyDongleVolume other;
    // The system lists mounts in the order they were made.
    FaultyDongleVolume &first = boundListedFirst ? run.volume : other;
    FaultyDongleVolume &second = boundListedFirst ? other : run.volume;
    const QByteArray firstImage = boundListedFirst ? oldImage : otherImage;
    const QByteArray secondImage = boundListedFirst ? otherImage : oldImage;
    QVERIFY2(first.create(label, {{dataFileName, firstImage}}), qPrintable(first.errorString()));
    QVERIFY2(second.createBeside(first, {{dataFileName, secondImage}}),
             qPrintable(second.errorString()));
    QString why;
    QVERIFY2(first.verifySeenByQt(&why), qPrintable(why));
    QVERIFY2(second.verifySeenByQt(&why), qPrintable(why));
    run.updater.bindDongle(DongleIdentity(run.volume.mountPoint(), label,
                                          QString::fromLatin1(article),
                                          QString::fromLatin1(serial)));

    run.start();
    QVERIFY(run.tick());
    QCOMPARE(lines(run.broadcast), (QStringList{removingBrv, removedBrv, saved}));
    QCOMPARE(other.storedContent(dataFileName), otherImage);
    QCOMPARE(run.volume.storedContent(dataFileName), newImage);
    second.destroy();
}

// The opened dongle is swapped for another while the firmware downloads: the other one is not
// touched, and the wait for the opened one ends.
void tst_DongleProtection::dongleSwappedDuringTheDownload()
{
    IsolatedSettings settings;
    std::unique_ptr<MainWindow> window;
    FaultyDongleVolume opened;
    QVERIFY2(opened.create(label, {{dataFileName, oldImage}}), qPrintable(opened.errorString()));
    startWindowUpdate(settings, window, newImage, std::chrono::milliseconds(1000));
    if (QTest::currentTestFailed())
        return;
    // Swapped before the download result is handled.
    QVERIFY(opened.unplug());
    opened.destroy();
    FaultyDongleVolume swapped;
    const QByteArray otherImage = image("SN-0815", 0, oldImageBytes, 13);
    QVERIFY2(swapped.create(label, {{dataFileName, otherImage}}),
             qPrintable(swapped.errorString()));

    const QString notFound =
        QStringLiteral("Dongle with serial number SN-4711 not found. Nothing was written.");
    QTRY_VERIFY_WITH_TIMEOUT(windowLog(*window).contains(notFound), 15000);
    QVERIFY(windowLog(*window)
                .contains(QStringLiteral("Waiting for the dongle with serial number SN-4711")));
    QVERIFY(!windowLog(*window).contains(removingBrv));
    QCOMPARE(window->updater->installState(), 0);
    QCOMPARE(swapped.storedContent(dataFileName), otherImage);
    window->updater->stopInstallation();
    window.reset();
}

// Pulled in the middle of the write, the dongle is left without firmware. Back without a data
// file, a second press of Start installs the image already downloaded: no second download.
void tst_DongleProtection::retryAfterAPulledStick_data()
{
    QTest::addColumn<bool>("backWhereItWas");
    QTest::addColumn<QByteArray>("old");         // the dongle's data file before the update
    QTest::addColumn<QByteArray>("backHolding"); // null: back without a data file
    QTest::newRow("back at the same mount point") << true << oldImage << QByteArray();
    QTest::newRow("mounted elsewhere") << false << oldImage << QByteArray();
    // A piece torn before the serial number is the start of the old file and of every other
    // dongle's alike, here of a locked one: only a piece of the image being written is taken.
    QByteArray lockedOld = oldImage;
    lockedOld[18] = 1;
    QTest::newRow("back holding a piece that begins the old file but not the image")
        << true << lockedOld << lockedOld.left(32);
}

// After a failed restore the retry writes the kept image again, without a new download, but
// only onto the volume at the mount point the failed write used: a torn dongle can't be told
// from any other one with the label, so one mounted elsewhere is left to a restore or a new
// Open.
void tst_DongleProtection::retryAfterAPulledStick()
{
    QFETCH(bool, backWhereItWas);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, backHolding);

    IsolatedSettings settings;
    std::unique_ptr<MainWindow> window;
    FaultyDongleVolume first;
    QVERIFY2(first.create(label, {{dataFileName, old}}, vanishAt(200 * 1024)),
             qPrintable(first.errorString()));
    startWindowUpdate(settings, window, newImage);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(windowLog(*window).contains(notRestoredBrv), 15000);
    QCOMPARE(window->updater->installState(), 0);
    auto *button =
        window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    QVERIFY(button->isEnabled());

    FaultyDongleVolume elsewhere;
    FaultyDongleVolume &back = backWhereItWas ? first : elsewhere;
    QMap<QString, QByteArray> held;
    if (!backHolding.isNull())
        held.insert(dataFileName, backHolding);
    if (backWhereItWas) {
        QVERIFY2(first.replug(held), qPrintable(first.errorString()));
    } else {
        first.destroy();
        QVERIFY2(elsewhere.create(label, held), qPrintable(elsewhere.errorString()));
    }
    if (!backWhereItWas || !backHolding.isNull())
        window->updater->installationSequence().setDongleWaitForTests(
            std::chrono::milliseconds(1000));
    const int firmwareRequests = service.requests().size();
    button->click();
    QCOMPARE(windowLog(*window).first(),
             QStringLiteral("trying to install the downloaded firmware again..."));

    if (!backWhereItWas || !backHolding.isNull()) {
        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(*window).constLast().endsWith(QStringLiteral("not found. Nothing was "
                                                                   "written.")),
            15000);
        QCOMPARE(service.requests().size(), firmwareRequests);
        if (backHolding.isNull())
            QVERIFY(!QFileInfo::exists(back.filePath(dataFileName)));
        else
            QCOMPARE(back.storedContent(dataFileName), backHolding);
        window.reset();
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(windowLog(*window).contains(saved), 15000);
    QCOMPARE(service.requests().size(), firmwareRequests);

    QVERIFY(back.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(windowLog(*window).contains(goneSuccess), 15000);
    QCOMPARE(back.storedContent(dataFileName), newImage);
    QVERIFY(!window->updater->canRetryInstallation());
    QVERIFY(!button->isEnabled());
    window.reset();
}

// Against the local service, with an image smaller than the old one: the volume reports room
// after the write, and success still waits until the volume has gone.
void tst_DongleProtection::smallerImageSucceedsOnlyOnceTheVolumeHasGone()
{
    IsolatedSettings settings;
    std::unique_ptr<MainWindow> window;
    FaultyDongleVolume volume;
    FaultyDongleVolume::Faults faults;
    faults.freeSpaceAfterWrite = true;
    QVERIFY2(volume.create(label, {{dataFileName, oldImage}}, faults),
             qPrintable(volume.errorString()));
    const QByteArray smaller = image(serial, 5, 100000, 17);
    startWindowUpdate(settings, window, smaller);
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(windowLog(*window).contains(saved), 15000);
    QSignalSpy ticks(window->updater->fileSystemTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 10, 15000);
    QVERIFY(!windowLog(*window).contains(goneSuccess));
    QCOMPARE(window->updater->installState(), 4);

    QVERIFY(volume.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(windowLog(*window).contains(goneSuccess), 15000);
    QCOMPARE(windowLog(*window).constLast(), goneSuccess);
    QCOMPARE(volume.storedContent(dataFileName), smaller);
    window.reset();
}

// The window on the local service, the dongle opened and "Start Online-Update" pressed.
void tst_DongleProtection::startWindowUpdate(IsolatedSettings &settings,
                                             std::unique_ptr<MainWindow> &window,
                                             const QByteArray &firmware,
                                             std::chrono::milliseconds dongleWait)
{
    const QString path = QStringLiteral("/files/fw-58012.bin");
    service.setCredentials(QStringLiteral("workshop"), QStringLiteral("dongle-pass"));
    service.setFile(path, firmware);
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(path).toString().toHtmlEscaped())
                            .toUtf8());
    settings.pointAt(service.baseUrl().toString(), QStringLiteral("workshop"),
                     QStringLiteral("dongle-pass"));
    window = std::make_unique<MainWindow>();
    window->updater->installationSequence().setDongleWaitForTests(dongleWait);
    QTRY_VERIFY_WITH_TIMEOUT(window->updater->manifestReady(), 15000);
    window->findChild<QAction *>(QStringLiteral("action_Open"))->trigger();
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lbl_SN"))->text(),
             QString::fromLatin1(serial));
    auto *button =
        window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    QVERIFY(button->isEnabled());
    button->click();
}

QStringList tst_DongleProtection::windowLog(const MainWindow &window) const
{
    const auto *browser = window.findChild<QTextBrowser *>(QStringLiteral("HRStatusMessages"));
    return browser ? browser->toPlainText().split(QLatin1Char('\n')) : QStringList();
}

// The copy of the old data file is on disk before the dongle's file goes: its bytes are synced,
// then its name by a sync of its folder. A sync that fails is a copy that failed, so the update
// never comes to the removal. Kept on a volume whose syncs fail on command.
void tst_DongleProtection::keptCopyIsSyncedWithItsFolder_data()
{
    QTest::addColumn<FaultyDongleVolume::Faults>("faults");
    QTest::addColumn<bool>("kept");

    QTest::newRow("both syncs succeed") << FaultyDongleVolume::Faults() << true;
    FaultyDongleVolume::Faults copySync;
    copySync.failFsync = true;
    QTest::newRow("the copy's sync fails") << copySync << false;
    FaultyDongleVolume::Faults folderSync;
    folderSync.failFsyncDir = true;
    QTest::newRow("the folder's sync fails") << folderSync << false;
}

void tst_DongleProtection::keptCopyIsSyncedWithItsFolder()
{
    QFETCH(FaultyDongleVolume::Faults, faults);
    QFETCH(bool, kept);

    FaultyDongleVolume volume;
    QVERIFY2(volume.create(label, {}, faults), qPrintable(volume.errorString()));
    FirmwareBackups backups(volume.mountPoint());
    const QString path = backups.keep(QString::fromLatin1(serial), QString::fromLatin1(article),
                                      oldImage);
    if (kept) {
        QVERIFY2(!path.isEmpty(), qPrintable(backups.errorString()));
        QCOMPARE(backups.copies().size(), 1);
        QCOMPARE(volume.storedContent(QFileInfo(path).fileName()), oldImage);
        return;
    }
    QVERIFY2(path.isEmpty(), qPrintable(path));
    QVERIFY2(backups.errorString().contains(QStringLiteral("sync")),
             qPrintable(backups.errorString()));
    QVERIFY(backups.copies().isEmpty());
    QVERIFY(QDir(volume.mountPoint()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

QTEST_MAIN(tst_DongleProtection)
#include "tst_dongleprotection.moc"
