// The window against a keyring that never answers (a Secret Service stuck, as behind an unlock
// prompt nobody sees): it paints at once, and the manifest request leaves with the settings
// file's password once the keyring's wait is over, through the CA file given in the settings.
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "privatesecretservice.h"
#include "servicecredentials.h"
#include "servicesetup.h"

#include <QEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString serviceUser = QStringLiteral("svc-tech-1187");
const QString filePassword = QStringLiteral("File-pw-only#31");
constexpr int replyTimeoutMs = 30000;
// Long enough that the first paint never waits for it, short enough for a test.
constexpr std::chrono::milliseconds keyringWait = 4s;

QString certificate(const char *name)
{
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/") + QLatin1String(name);
}

// Counts the paint events a widget gets, and what the service had seen by the first.
class PaintWatch : public QObject
{
public:
    PaintWatch(const HttpsUpdateService &service)
        : service(service)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paints++ == 0)
            requestsAtFirstPaint = service.requests().size();
        return QObject::eventFilter(watched, event);
    }
    const HttpsUpdateService &service;
    int paints = 0;
    int requestsAtFirstPaint = -1;
};

} // namespace

class KeyringWaitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowPaintsWhileTheKeyringIsSilent();

private:
    std::unique_ptr<PrivateSecretService> silentKeyring;
    // Its certificate is trusted only through the CA file of the settings.
    HttpsUpdateService service;
};

void KeyringWaitTest::initTestCase()
{
    const QString missing = PrivateSecretService::unavailableReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    // Before anything in this process asks for a session bus.
    silentKeyring =
        std::make_unique<PrivateSecretService>(PrivateSecretService::Keyring::Silent);
    QVERIFY2(silentKeyring->start(), qPrintable(silentKeyring->errorString()));
    ServiceCredentials::setKeyringWait(keyringWait);

    QVERIFY2(service.start(certificate("untrusted-cert.pem"), certificate("untrusted-key.pem")),
             qPrintable(service.errorString()));
    service.setCredentials(serviceUser, filePassword);
    service.setManifest("<firmware><model id=\"58012\" version=\"1.05\" "
                        "url=\"https://127.0.0.1:1/fw.bin\"/></firmware>");
}

void KeyringWaitTest::cleanupTestCase()
{
    silentKeyring.reset();
}

void KeyringWaitTest::windowPaintsWhileTheKeyringIsSilent()
{
    IsolatedSettings settings;
    settings.pointAt(service.baseUrl().toString(), serviceUser, filePassword);
    settings.setSystem(QStringLiteral("UpdateService/caCertificates"),
                       certificate("untrusted-cert.pem"));
    // The isolated settings leave the keyring out; this test asks the silent one.
    ServiceCredentials::setKeyringService(QStringLiteral("Flashmate keyring wait test"));

    MainWindow window;
    PaintWatch watch(service);
    window.installEventFilter(&watch);
    QSignalSpy manifestDone(window.updater->manifestManager(), &QNetworkAccessManager::finished);
    window.show();
    QTRY_VERIFY(watch.paints > 0);
    // Painted while the keyring still keeps the password back: nothing was asked yet.
    QCOMPARE(watch.requestsAtFirstPaint, 0);
    QVERIFY(!window.serviceSetUp->isReady());

    QVERIFY(manifestDone.wait(replyTimeoutMs));
    QVERIFY(!window.serviceSetUp->keyringAnswered());
    QVERIFY(window.updater->manifestReady());
    QVERIFY(service.requests().constLast().authorized);
    QCOMPARE(window.updater->password(), filePassword);
}

QTEST_MAIN(KeyringWaitTest)
#include "tst_keyringwait.moc"
