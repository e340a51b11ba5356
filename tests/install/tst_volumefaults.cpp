// Faults of a real dongle volume during the installation, driven tick by tick through the
// system's own volume list: nothing the dongle still holds may be lost, and no success line may
// appear for an update that did not happen.
#include "brvheaderbuilder.h"
#include "isolatedsettings.h"
#include "loopdonglevolume.h"
#include "onlineupdate.h"
#include "requiredtests.h"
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
    QVERIFY(QMetaObject::invokeMethod(&updater.installationSequence(), "tick"));
}

} // namespace

class tst_VolumeFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readOnlyDongleKeepsItsFirmware();
    void swappedDongleIsNotTouched();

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
        FLASHMATE_SKIP_OR_FAIL(reason);
    if (QFileInfo::exists(QStringLiteral("/dev/disk/by-label/") + LoopDongleVolume::defaultLabel()))
        FLASHMATE_SKIP_OR_FAIL(
            "another dongle volume is present; the system's list would show it as well");
    volume = std::make_unique<LoopDongleVolume>();
    QVERIFY2(volume->create(), qPrintable(volume->errorString()));
    updater = std::make_unique<onlineupdate>();
    updater->installationSequence().setDetectRebootBySerialPort(false);
    updater->setFirmwareDataForTests(QByteArray(100000, char(0x3C)));
    oldImage = BrvHeaderBuilder().articleNumber("58012").serialNumber("SN-4711").version(1, 0)
                   .fileWithTail(150000);
}

void tst_VolumeFaults::cleanup()
{
    updater.reset();
    volume.reset();
}

bool tst_VolumeFaults::prepareFullDongle()
{
    QString why;
    updater->bindDongle(DongleIdentity(volume->mountPoint(), volume->label(),
                                       QStringLiteral("58012"), QStringLiteral("SN-4711")));
    return volume->writeFile(dataFileName, oldImage)
           && volume->fillFreeSpace() && volume->verifySeenByQt(&why);
}

// A write-protected dongle: the mount says so, so nothing is tried on it, the old firmware
// stays whole, and the sequence ends at once saying why instead of waiting for ever.
void tst_VolumeFaults::readOnlyDongleKeepsItsFirmware()
{
    QVERIFY2(prepareFullDongle(), qPrintable(volume->errorString()));
    QVERIFY2(volume->remount(true), qPrintable(volume->errorString()));
    QSignalSpy broadcast(updater.get(), &onlineupdate::MessageBroadcast);
    QSignalSpy ended(updater.get(), &onlineupdate::installationEnded);

    updater->startInstallation();
    tick(*updater);

    QCOMPARE(lines(broadcast),
             QStringList{QStringLiteral("Dongle with serial number SN-4711 cannot be updated: "
                                        "the dongle's volume at %1 is mounted read-only. "
                                        "Nothing was written.")
                             .arg(volume->mountPoint())});
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::NotWritable);
    QCOMPARE(updater->installState(), 0);
    QVERIFY(!updater->fileSystemTimer()->isActive());
    QVERIFY(!updater->rebootTimer()->isActive());
    QCOMPARE(readFile(volume->filePath(dataFileName)), oldImage);
}

// Another dongle of the same product line where the opened one was: it is passed over as if
// it were absent, and the wait for the opened one ends.
void tst_VolumeFaults::swappedDongleIsNotTouched()
{
    oldImage = BrvHeaderBuilder().articleNumber("77777").serialNumber("SN-OTHER").version(1, 0)
                   .fileWithTail(150000);
    QVERIFY2(prepareFullDongle(), qPrintable(volume->errorString()));
    QSignalSpy broadcast(updater.get(), &onlineupdate::MessageBroadcast);

    updater->installationSequence().setDongleWaitForTests(std::chrono::milliseconds(0));
    updater->startInstallation();
    tick(*updater);

    QCOMPARE(lines(broadcast),
             (QStringList{QStringLiteral("Waiting for the dongle with serial number SN-4711"),
                          QStringLiteral("Dongle with serial number SN-4711 not found. Nothing "
                                         "was written.")}));
    QCOMPARE(updater->installState(), 0);
    QCOMPARE(readFile(volume->filePath(dataFileName)), oldImage);
}

QTEST_GUILESS_MAIN(tst_VolumeFaults)
#include "tst_volumefaults.moc"
