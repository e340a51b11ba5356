// Faults of a real dongle volume during the installation, driven tick by tick through the
// system's own volume list: nothing the dongle still holds may be lost, and no success line may
// appear for an update that did not happen.
#include "brvheaderbuilder.h"
#include "isolatedsettings.h"
#include "loopdonglevolume.h"
#include "onlineupdate.h"
#include "statuslines.h"
#include "testfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString dataFileName = QStringLiteral("/firmware.brv");

QStringList lines(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toString();
    return result;
}

void tick(onlineupdate &updater)
{
    QVERIFY(QMetaObject::invokeMethod(&updater, "checkFileSystemTimerOverrun"));
}

} // namespace

class tst_VolumeFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readOnlyDongleKeepsItsFirmware();
    void dongleUnpluggedBeforeTheWrite();

private:
    bool prepareFullDongle();

    std::unique_ptr<LoopDongleVolume> volume;
    std::unique_ptr<onlineupdate> updater;
    QByteArray oldImage;
};

void tst_VolumeFaults::init()
{
    const QString reason = LoopDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    if (QFileInfo::exists(QStringLiteral("/dev/disk/by-label/") + LoopDongleVolume::defaultLabel()))
        QSKIP("another dongle volume is present; the system's list would show it as well");
    volume = std::make_unique<LoopDongleVolume>();
    updater = std::make_unique<onlineupdate>();
    updater->detectRebootBySerialPort = 0;
    updater->firmwareData = QByteArray(100000, char(0x3C));
    oldImage = BrvHeaderBuilder().articleNumber("58012").version(1, 0).fileWithTail(150000);
}

void tst_VolumeFaults::cleanup()
{
    updater.reset();
    volume.reset();
}

bool tst_VolumeFaults::prepareFullDongle()
{
    QString why;
    return volume->create() && volume->writeFile(dataFileName, oldImage)
           && volume->fillFreeSpace() && volume->verifySeenByQt(&why);
}

// A write-protected dongle: the old file cannot be removed, so nothing is written, the old
// firmware stays whole, and the sequence keeps waiting without claiming anything.
void tst_VolumeFaults::readOnlyDongleKeepsItsFirmware()
{
    QVERIFY2(prepareFullDongle(), qPrintable(volume->errorString()));
    QVERIFY2(volume->remount(true), qPrintable(volume->errorString()));
    QSignalSpy broadcast(updater.get(), &onlineupdate::MessageBroadcast);

    updater->startInstallation();
    for (int i = 0; i < 5; ++i)
        tick(*updater);

    QCOMPARE(lines(broadcast), QStringList{removingBrv});
    QCOMPARE(updater->installState, 2);
    QVERIFY(!updater->rebootTimer->isActive());
    QCOMPARE(readFile(volume->filePath(dataFileName)), oldImage);
    updater->stopInstallation();
}

// The dongle goes away right after its old file was removed. Nothing is written while it is
// gone; when it comes back with the room the old file left, it no longer looks like a dongle in
// update mode (those report a full volume), so the sequence keeps waiting and claims nothing.
void tst_VolumeFaults::dongleUnpluggedBeforeTheWrite()
{
    QVERIFY2(prepareFullDongle(), qPrintable(volume->errorString()));
    QSignalSpy broadcast(updater.get(), &onlineupdate::MessageBroadcast);

    // Where a tick would leave it after the removal, with the dongle pulled at that moment.
    updater->startInstallation();
    updater->installState = 2;
    QVERIFY(QFile::remove(volume->filePath(dataFileName)));
    QVERIFY2(volume->unplug(), qPrintable(volume->errorString()));
    tick(*updater);
    tick(*updater);
    QVERIFY(lines(broadcast).isEmpty());
    QCOMPARE(updater->installState, 2);

    QVERIFY2(volume->plugIn(), qPrintable(volume->errorString()));
    QVERIFY(volume->bytesAvailable() > 0);
    tick(*updater);
    QVERIFY(lines(broadcast).isEmpty());
    QCOMPARE(updater->installState, 2);
    QVERIFY(!QFileInfo::exists(volume->filePath(dataFileName)));
    QVERIFY(!updater->rebootTimer->isActive());
    updater->stopInstallation();
}

QTEST_GUILESS_MAIN(tst_VolumeFaults)
#include "tst_volumefaults.moc"
