#include "brvheaderbuilder.h"
#include "devicescanner.h"
#include "isolatedsettings.h"
#include "loopdonglevolume.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "requiredtests.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QtTest>

class TestRealDongleVolume : public QObject
{
    Q_OBJECT

private slots:
    void openTakesDataFileFromMountedDongle();
};

void TestRealDongleVolume::openTakesDataFileFromMountedDongle()
{
    const QString reason = LoopDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    // A second dongle volume would make the result depend on the order of the mount table.
    const QString existingLink = QStringLiteral("/dev/disk/by-label/")
                                 + LoopDongleVolume::defaultLabel();
    if (QFileInfo(existingLink).isSymLink() || QFileInfo::exists(existingLink))
        FLASHMATE_SKIP_OR_FAIL("another volume labelled RAREZERUVAZ is present on this machine");

    IsolatedSettings settings; // before any window: the real settings are never read
    LoopDongleVolume volume; // its destructor unmounts and removes everything, also on failure
    QVERIFY2(volume.create(), qPrintable(volume.errorString()));
    const QByteArray header = BrvHeaderBuilder()
                                  .version(1, 5)
                                  .vin("WVWZZZ1JZXW000001")
                                  .articleNumber("58012")
                                  .header();
    QVERIFY2(volume.writeFile(QStringLiteral("/firmware.brv"), header),
             qPrintable(volume.errorString()));

    // The production scanner sees the volume the way the Open command needs it.
    const DeviceScanner &system = DeviceScanner::system();
    const QVector<MountedVolume> mounted = system.mountedVolumes();
    const auto found = std::find_if(mounted.cbegin(), mounted.cend(),
                                    [&volume](const MountedVolume &v) {
                                        return v.rootPath == volume.mountPoint();
                                    });
    QVERIFY2(found != mounted.cend(), qPrintable(volume.mountPoint()));
    QCOMPARE(found->displayName, QStringLiteral("RAREZERUVAZ"));
    QCOMPARE(found->bytesTotal, qint64(512000));
    QVERIFY(found->ready);

    MainWindow window(system);
    ModalAnswerer answerer; // a dialog here is a failure; it is cancelled so the test ends
    answerer.start();
    window.findChild<QAction *>(QStringLiteral("action_Open"))->trigger();
    answerer.stop();

    QVERIFY2(answerer.seen.isEmpty(),
             qPrintable(QStringLiteral("unexpected %1 \"%2\" %3")
                            .arg(answerer.seen.value(0).className, answerer.seen.value(0).title,
                                 answerer.seen.value(0).text)));
    QVERIFY(window.dongleFile->fromDongleDrive);
    QCOMPARE(window.dongleFile->articleNumberText(), QStringLiteral("58012"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbl_Artikelnr"))->text(),
             QStringLiteral("58012"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbl_SWVersion"))->text(),
             QStringLiteral("1.05"));
}

QTEST_MAIN(TestRealDongleVolume)
#include "tst_realdonglevolume.moc"
