#include "brvheaderbuilder.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "loopdonglevolume.h"
#include "mainwindow.h"
#include "minisigner.h"
#include "requiredtests.h"
#include "statuslines.h"
#include "testfiles.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString dataFileName = QStringLiteral("/firmware.brv");

const QStringList progressUpToWrite{
    QStringLiteral("trying to download firmware..."),
    QStringLiteral("looking for 58012"),
    QStringLiteral("Download finished"),
    removingBrv,
    removedBrv,
};

constexpr int networkTimeoutMs = 15000;
// The reboot time-out is 10 s; the margin covers a loaded machine.
constexpr int rebootTimeoutWaitMs = 15000;
constexpr int imageBytes = 300000;

// A data file as the dongle holds it: the header, then the firmware proper.
QByteArray dongleImage(quint8 minor, char fill, int size)
{
    QByteArray image = BrvHeaderBuilder()
                           .articleNumber("58012")
                           .version(1, minor)
                           .serialNumber("SN-4711")
                           .vin("WVWZZZ1JZXW000001")
                           .header();
    for (int i = image.size(); i < size; ++i)
        image.append(char(fill + i % 97));
    return image;
}

bool writeStickFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A real dongle volume, the update service and the main window with the system's scanner.
// Members go down in reverse order: the window before the settings and the volume.
class Rig
{
public:
    ~Rig()
    {
        if (!window)
            return;
        // No tick of a failed run may reach the volume of the next one.
        window->updater->stopInstallation();
        window.reset();
    }

    QStringList log() const
    {
        const auto *browser =
            window->findChild<QTextBrowser *>(QStringLiteral("HRStatusMessages"));
        return browser ? browser->toPlainText().split(QLatin1Char('\n')) : QStringList();
    }
    QString label(const char *name) const
    {
        return window->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    QPushButton *button() const
    {
        return window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    }
    bool timersStopped() const
    {
        return !window->updater->fileSystemTimer()->isActive()
               && !window->updater->rebootTimer()->isActive();
    }

    LoopDongleVolume volume;
    IsolatedSettings settings;
    std::unique_ptr<MainWindow> window;
};

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rebootedDongleVanishes();
    void dongleNeverReboots();
    void imageLargerThanTheDongle();
    void smallerImageSucceedsOnlyOnceTheVolumeHasGone();
    void installsFromAnUpdateFolder();

private:
    // Sets the rig up to the click on "Start Online-Update"; callers check the outcome with
    // QTest::currentTestFailed().
    void startUpdate(Rig &rig, const QByteArray &newImage);

    HttpsUpdateService service;
    const QByteArray oldImage = dongleImage(0, 'a', imageBytes);
};

void tst_EndToEnd::initTestCase()
{
    const QString reason = LoopDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    // The system's scanner would see another dongle as well, and the update could land there.
    const QString otherDongle = otherDongleVolumeReason(LoopDongleVolume::defaultLabel());
    if (!otherDongle.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(otherDongle);
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setManifest(QStringLiteral("<?xml version=\"1.0\"?>\n<firmwarelist>\n"
                                       "  <model id=\"58012\" version=\"1.05\" url=\"%1\"/>\n"
                                       "</firmwarelist>\n")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());
}

void tst_EndToEnd::startUpdate(Rig &rig, const QByteArray &newImage)
{
    service.setFile(firmwarePath, newImage);
    QVERIFY2(rig.volume.create(), qPrintable(rig.volume.errorString()));
    QVERIFY2(rig.volume.writeFile(dataFileName, oldImage), qPrintable(rig.volume.errorString()));
    QVERIFY2(rig.volume.fillFreeSpace(), qPrintable(rig.volume.errorString()));
    QString why;
    // Without the volume in the system's list, Open would fall back to a file dialog.
    QVERIFY2(rig.volume.verifySeenByQt(&why), qPrintable(why));

    rig.settings.pointAt(service.baseUrl().toString(), serviceUser, servicePassword);
    rig.window = std::make_unique<MainWindow>();
    QTRY_VERIFY_WITH_TIMEOUT(rig.window->updater->manifestReady(), networkTimeoutMs);

    rig.window->findChild<QAction *>(QStringLiteral("action_Open"))->trigger();
    QCOMPARE(rig.label("lbl_Artikelnr"), QStringLiteral("58012"));
    QCOMPARE(rig.label("lbl_SWVersion"), QStringLiteral("1.00"));
    QCOMPARE(rig.label("lbl_OnlineSW"), QStringLiteral("58012 / 1.05"));
    QVERIFY(rig.button()->isEnabled());

    rig.button()->click();
    QCOMPARE(rig.log().value(0), progressUpToWrite.first());
}

// The whole road: download, replace the file on the dongle, and the reboot seen as the
// volume going away.
void tst_EndToEnd::rebootedDongleVanishes()
{
    Rig rig;
    // As large as the old image, so that the volume is full again after the write and only
    // the unplugging ends the wait.
    const QByteArray newImage = dongleImage(5, 'K', imageBytes);
    startUpdate(rig, newImage);
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(saved), networkTimeoutMs);
    QCOMPARE(rig.log(), progressUpToWrite + QStringList({saved}));
    QCOMPARE(readFile(rig.volume.filePath(dataFileName)), newImage);
    QCOMPARE(rig.volume.bytesAvailable(), 0);
    QCOMPARE(rig.window->updater->installState(), 4);

    QVERIFY2(rig.volume.unplug(), qPrintable(rig.volume.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(goneSuccess), rebootTimeoutWaitMs);
    QCOMPARE(rig.log(), progressUpToWrite + QStringList({saved, goneSuccess}));
    QCOMPARE(rig.window->updater->installState(), 0);
    QVERIFY(rig.timersStopped());
}

void tst_EndToEnd::dongleNeverReboots()
{
    Rig rig;
    startUpdate(rig, dongleImage(5, 'N', imageBytes));
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(saved), networkTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(rebootFailed), rebootTimeoutWaitMs);
    QCOMPARE(rig.log(), progressUpToWrite + QStringList({saved, rebootFailed}));
    QCOMPARE(rig.window->updater->installState(), 0);
    QVERIFY(rig.timersStopped());
}

// The image could never fit on the dongle: the download stops as soon as that shows, and the
// dongle is not touched.
void tst_EndToEnd::imageLargerThanTheDongle()
{
    Rig rig;
    startUpdate(rig, dongleImage(5, 'L', 600000));
    if (QTest::currentTestFailed())
        return;

    const QString tooLarge = QStringLiteral("Download failed (firmware larger than the dongle)");
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(tooLarge), networkTimeoutMs);
    QCOMPARE(rig.log(), progressUpToWrite.mid(0, 2) + QStringList{tooLarge});
    QCOMPARE(readFile(rig.volume.filePath(dataFileName)), oldImage);
    QCOMPARE(rig.window->updater->installState(), 0);
    QVERIFY(rig.timersStopped());
}

// A smaller image leaves room on the volume after the write. That is no reboot: success is
// only reported once the volume has gone.
void tst_EndToEnd::smallerImageSucceedsOnlyOnceTheVolumeHasGone()
{
    Rig rig;
    const QByteArray newImage = dongleImage(5, 'S', imageBytes / 2);
    startUpdate(rig, newImage);
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(saved), networkTimeoutMs);
    QVERIFY(rig.volume.bytesAvailable() > 0);
    QSignalSpy ticks(rig.window->updater->fileSystemTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 10, rebootTimeoutWaitMs);
    QCOMPARE(rig.log(), progressUpToWrite + QStringList({saved}));
    QCOMPARE(rig.window->updater->installState(), 4);

    QVERIFY2(rig.volume.unplug(), qPrintable(rig.volume.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(goneSuccess), rebootTimeoutWaitMs);
    QCOMPARE(rig.log(), progressUpToWrite + QStringList({saved, goneSuccess}));
    QVERIFY(rig.volume.plugIn());
    QCOMPARE(readFile(rig.volume.filePath(dataFileName)), newImage);
}

// A workshop without a network: the manifest, its signature and the image on a stick, checked
// as online before anything touches the dongle.
void tst_EndToEnd::installsFromAnUpdateFolder()
{
    const QString missing = Minisigner::unavailableReason();
    if (!missing.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(missing);
    Minisigner minisign;
    QVERIFY2(minisign.makeKeys(1), qPrintable(minisign.errorString()));
    const QByteArray newImage = dongleImage(5, 'F', imageBytes);
    const QByteArray manifest =
        QStringLiteral("<firmwarelist>\n  <model id=\"58012\" version=\"1.05\" "
                       "url=\"https://updates.example.com/files/fw-58012.bin\" "
                       "sha256=\"%1\" size=\"%2\"/>\n</firmwarelist>\n")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(newImage, QCryptographicHash::Sha256).toHex()))
            .arg(newImage.size())
            .toUtf8();
    QTemporaryDir stick;
    const QDir folder(stick.path());
    QVERIFY(writeStickFile(folder.filePath(QStringLiteral("manifest.xml")), manifest));
    QVERIFY(writeStickFile(folder.filePath(QStringLiteral("manifest.xml.minisig")),
                      minisign.sign(manifest, 0,
                                    QStringLiteral("serial=1 expires=2099-01-01T00:00:00Z"))));
    QVERIFY(writeStickFile(folder.filePath(QStringLiteral("fw-58012.bin")), newImage));

    Rig rig;
    rig.settings.setSystem(QStringLiteral("UpdateService/manifestKeys"),
                           minisign.keys().at(0).publicLine);
    QVERIFY2(rig.volume.createHolding(dataFileName, oldImage),
             qPrintable(rig.volume.errorString()));
    QVERIFY2(rig.volume.fillFreeSpace(), qPrintable(rig.volume.errorString()));
    rig.window = std::make_unique<MainWindow>();
    QVERIFY(rig.window->openUpdateFolder(stick.path()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.window->updater->manifestReady()
                                 && rig.window->updater->updateFolderPath() == stick.path(),
                             networkTimeoutMs);
    QVERIFY(rig.window->updater->manifestSigned());
    const auto *status = rig.window->findChild<QLabel *>(QStringLiteral("serviceStatus"));
    QTRY_COMPARE(status->text(), QStringLiteral("Update folder: %1").arg(stick.path()));

    rig.window->findChild<QAction *>(QStringLiteral("action_Open"))->trigger();
    QCOMPARE(rig.label("lbl_OnlineSW"), QStringLiteral("58012 / 1.05"));
    QVERIFY(rig.button()->isEnabled());
    rig.button()->click();

    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(saved), networkTimeoutMs);
    QCOMPARE(rig.log(), progressUpToWrite + QStringList({saved}));
    QCOMPARE(readFile(rig.volume.filePath(dataFileName)), newImage);
    QVERIFY2(rig.volume.unplug(), qPrintable(rig.volume.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(goneSuccess), rebootTimeoutWaitMs);
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
