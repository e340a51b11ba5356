// Runs the whole technician's loop many times against the local HTTPS update service:
// File → Open of a dongle, refresh, "Start Online-Update", download result. No network reply or
// widget may be left behind by a cycle, and memory may grow no faster than plain HTTPS requests
// to the same service make it grow: Qt's TLS back end keeps a little per connection (OpenSSL
// session data), which a bare QNetworkAccessManager run measures as the baseline. Under the
// sanitizer build LeakSanitizer checks the same run for leaks at exit.
#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString certificateDir = QStringLiteral(FLASHMATE_TEST_CERT_DIR);

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

int liveReplies(const onlineupdate &updater)
{
    return updater.findChildren<QNetworkReply *>().size();
}

// Memory growth per request of plain authenticated downloads from the service.
double baselineGrowthPerRequest(HttpsUpdateService &service, const QUrl &url, int downloads)
{
    QNetworkAccessManager manager;
    QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired,
                     [](QNetworkReply *, QAuthenticator *authenticator) {
                         authenticator->setUser(QStringLiteral("update"));
                         authenticator->setPassword(QStringLiteral("0123456789abcdef"));
                     });
    const auto download = [&] {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        const bool ok = finished.wait(10000) && reply->error() == QNetworkReply::NoError;
        delete reply;
        return ok;
    };
    for (int i = 0; i < downloads / 10; ++i) // warm up
        download();
    const int requestsBefore = service.requests().size();
    const qint64 memoryBefore = residentBytes();
    for (int i = 0; i < downloads; ++i) {
        if (!download())
            return -1;
    }
    return double(residentBytes() - memoryBefore) / (service.requests().size() - requestsBefore);
}

} // namespace

class UpdateCyclesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void repeatedUpdatesLeaveNothingBehind();

private:
    void runCycle(MainWindow &window);

    HttpsUpdateService service;
    QTemporaryDir dongleRoot;
    FakeDeviceScanner devices;
    QByteArray dongleFile;
};

void UpdateCyclesTest::initTestCase()
{
    qRegisterMetaType<downloadState_t>("downloadState_t");
    QVERIFY(trustCertificateForTests(certificateDir + QStringLiteral("/service-cert.pem")));
    QVERIFY2(service.start(certificateDir + QStringLiteral("/service-cert.pem"),
                           certificateDir + QStringLiteral("/service-key.pem")),
             qPrintable(service.errorString()));
    service.setCredentials(QStringLiteral("update"), QStringLiteral("0123456789abcdef"));
    service.setFile(QStringLiteral("/files/58012.brv"), QByteArray(20000, char(0x5A)));
    service.setManifest("<firmware><model id=\"58012\" url=\""
                        + service.urlFor(QStringLiteral("/files/58012.brv")).toEncoded()
                        + "\" version=\"1.05\"/></firmware>");

    dongleFile = BrvHeaderBuilder().articleNumber("58012").version(1, 0).header();
    devices.volumes = {FakeDeviceScanner::volume(dongleRoot.path())};
}

void UpdateCyclesTest::runCycle(MainWindow &window)
{
    // The dongle shows its data file again, as it does after each reboot.
    QVERIFY(BrvHeaderBuilder().writeTo(dongleRoot.filePath(QStringLiteral("firmware.brv")),
                                       dongleFile));
    window.ui->action_Open->trigger();
    QVERIFY(window.ui->button_OnlineUpdatepushButton->isEnabled());

    QSignalSpy result(window.updater, &onlineupdate::gotFirmware);
    window.ui->button_OnlineUpdatepushButton->click();
    QVERIFY(result.wait(10000));
    QCOMPARE(result.at(0).at(0).value<downloadState_t>(), DOWNLOAD_FINISHED);
    // Only the download round trip is under test here; the write has its own tests.
    window.updater->stopInstallation();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void UpdateCyclesTest::repeatedUpdatesLeaveNothingBehind()
{
    IsolatedSettings settings;
    settings.pointAt(service.baseUrl().toString(), QStringLiteral("update"),
                     QStringLiteral("0123456789abcdef"));
    MainWindow window(devices);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.updater->manifestReady(), 10000);

    constexpr int warmUpCycles = 100;
    constexpr int measuredCycles = 900;
    for (int i = 0; i < warmUpCycles; ++i) {
        runCycle(window);
        if (QTest::currentTestFailed())
            return;
    }
    const int widgetsAfterWarmUp = QApplication::allWidgets().size();
    const int requestsAfterWarmUp = service.requests().size();
    const qint64 memoryAfterWarmUp = residentBytes();

    for (int i = 0; i < measuredCycles; ++i) {
        runCycle(window);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(liveReplies(*window.updater), 0);
    QCOMPARE(QApplication::allWidgets().size(), widgetsAfterWarmUp);

#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine, so resident size says nothing here;
    // LeakSanitizer checks this run for leaks when the process ends.
    Q_UNUSED(requestsAfterWarmUp)
    Q_UNUSED(memoryAfterWarmUp)
    return;
#endif
    const qint64 growth = residentBytes() - memoryAfterWarmUp;
    const int requests = service.requests().size() - requestsAfterWarmUp;
    const double baseline = baselineGrowthPerRequest(
        service, service.urlFor(QStringLiteral("/files/58012.brv")), requests);
    QVERIFY(baseline >= 0);
    // A cycle holds a 20 kB image, a data file and a log; leaking any of them would add far more
    // than the slack. What is left is what the TLS connections themselves cost.
    const double allowed = 1.5 * baseline * requests + 2 * 1024 * 1024;
    qInfo("%d cycles, %d requests: memory grew by %lld bytes; plain HTTPS requests grow %.0f "
          "bytes each (allowed %.0f)", measuredCycles, requests, growth, baseline, allowed);
    QVERIFY2(growth <= allowed,
             qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(growth)));
}

QTEST_MAIN(UpdateCyclesTest)
#include "tst_updatecycles.moc"
