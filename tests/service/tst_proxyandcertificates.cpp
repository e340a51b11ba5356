// The update client behind a proxy, and behind a company proxy that intercepts TLS: the system's
// proxy configuration (https_proxy, no_proxy) with a local CONNECT proxy, and extra CA
// certificates from the settings, which add to the trusted ones and never replace them.

#include "connectproxy.h"
#include "environmentoverride.h"
#include "fakedevicescanner.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include <memory>

namespace {

// The login and the marker below are also searched for in the tunnels' raw bytes. Keep them long
// and unusual: a short word could turn up in encrypted data by chance.
const QString serviceUser = QStringLiteral("svc-proxy-4410");
const QString servicePassword = QStringLiteral("Px-77c!9aq-k2");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QByteArray firmwareMarker = "FIRMWARE-BYTES-IN-THE-CLEAR";
// Only the test's proxy knows the way there (see testcertificates.cmake).
const QString proxiedName = QStringLiteral("updates.flashmate.test");
constexpr int replyTimeoutMs = 15000;

QString certificate(const char *name)
{
    // The folder is a macro joined to "/" at compile time, so the build has to define it as a
    // quoted string literal.
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/") + QLatin1String(name);
}

// Repeats the marker followed by the size so far: the marker has 27 bytes, so the pieces start at
// 0, 28, 57, 86 and so on. Each number differs, so a lost or swapped piece shows in the
// comparison. The loop checks before it appends, so the image ends up slightly above 20000 bytes
// at most.
QByteArray firmwareImage()
{
    QByteArray image;
    while (image.size() < 20000)
        image += firmwareMarker + QByteArray::number(image.size());
    return image;
}


} // namespace

// Checks which way the update client's requests take and which certificates it accepts. Two
// services run for the whole test, one with a certificate the process trusts and one without.
// updateClient() runs the real window against them and then inspects what a local CONNECT proxy
// saw; noProxy() only asks Qt for the route; systemCertificatesStay() reads the certificate list
// off a request that was sent. Environment and settings have to be set before the client or window
// is made.
class ProxyAndCertificatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateClient_data();
    void updateClient();
    void noProxy_data();
    void noProxy();
    void systemCertificatesStay();

private:
    bool startService(HttpsUpdateService &service, const char *name);

    HttpsUpdateService trusted;
    HttpsUpdateService untrusted; // its certificate is only trusted when added from the settings
};

// The name is the stem of two files: "service" stands for service-cert.pem and service-key.pem. On
// false the service has neither login nor firmware, and the caller prints its errorString().
bool ProxyAndCertificatesTest::startService(HttpsUpdateService &service, const char *name)
{
    const QByteArray base(name);
    if (!service.start(certificate(base + "-cert.pem"), certificate(base + "-key.pem")))
        return false;
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, firmwareImage());
    return true;
}

void ProxyAndCertificatesTest::initTestCase()
{
    qRegisterMetaType<downloadState_t>("downloadState_t");
    // Comes before any client exists. The other service's certificate is deliberately not added,
    // as the rows that refuse it depend on that.
    QVERIFY(trustCertificateForTests(certificate("service-cert.pem")));
    QVERIFY2(startService(trusted, "service"), qPrintable(trusted.errorString()));
    QVERIFY2(startService(untrusted, "untrusted"), qPrintable(untrusted.errorString()));
}

void ProxyAndCertificatesTest::updateClient_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trustedService");
    QTest::addColumn<bool>("throughProxy");   // https_proxy names the proxy
    QTest::addColumn<bool>("addCertificate"); // the untrusted service's, as a company CA
    QTest::addColumn<bool>("loaded");         // manifest and firmware

    const QString name = proxiedName;
    const QString loopback = QStringLiteral("127.0.0.1");
    QTest::newRow("through the proxy") << name << true << true << false << true;
    // Differs from the next row only in the added certificate, so the pair shows that this setting
    // alone decides whether the service is accepted.
    QTest::newRow("untrusted service through the proxy")
        << name << false << true << false << false;
    QTest::newRow("company CA added, through the proxy") << name << false << true << true << true;
    QTest::newRow("company CA added, no proxy") << loopback << false << false << true << true;
    // Would fail if the added certificate took the place of the trusted ones.
    QTest::newRow("company CA added, trusted service still trusted")
        << loopback << true << false << true << true;
    // https_proxy is set in this row, yet the proxy must see no tunnel.
    QTest::newRow("loopback address never through a proxy")
        << loopback << true << true << false << true;
}

void ProxyAndCertificatesTest::updateClient()
{
    QFETCH(QString, host);
    QFETCH(bool, trustedService);
    QFETCH(bool, throughProxy);
    QFETCH(bool, addCertificate);
    QFETCH(bool, loaded);

    // A reference, as the services are shared by the rows. Their recorded requests are cleared,
    // because the number is compared with this row's tunnels below.
    HttpsUpdateService &service = trustedService ? trusted : untrusted;
    service.clearRequests();
    // The firmware's address uses the row's host, so that it takes the same way as the manifest.
    service.setManifest("<firmware><model id=\"58012\" version=\"1.05\" url=\""
                        + service.urlFor(firmwarePath, host).toEncoded() + "\"/></firmware>");
    ConnectProxy proxy;
    proxy.mapToLoopback(proxiedName);
    QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));
    EnvironmentOverride environment;
    // Set before the window is built. An empty no_proxy keeps a value from the calling shell from
    // exempting the host.
    environment.set("https_proxy", throughProxy ? proxy.url().toEncoded() : QByteArray());
    environment.set("no_proxy", QByteArray());

    IsolatedSettings settings;
    settings.pointAt(service.urlFor(HttpsUpdateService::manifestPath(), host).toString(),
                     serviceUser, servicePassword);
    // Written to the system-wide settings, while networkfaults uses the user's: the window has to
    // find the certificate in this scope too.
    if (addCertificate)
        settings.setSystem(QStringLiteral("UpdateService/caCertificates"),
                           certificate("untrusted-cert.pem"));
    FakeDeviceScanner scanner;
    MainWindow window(scanner);
    // The window asks for the manifest on its own; the test never does. The spy is connected
    // before wait() runs the event loop that brings the reply.
    QSignalSpy manifestDone(window.updater->manifestManager(), &QNetworkAccessManager::finished);
    QVERIFY(manifestDone.wait(replyTimeoutMs));
    QCOMPARE(window.updater->manifestReady(), loaded);
    if (loaded) {
        QSignalSpy downloaded(window.updater, &onlineupdate::gotFirmware);
        window.updater->startUpdate(QStringLiteral("58012"));
        QVERIFY(downloaded.wait(replyTimeoutMs));
        QCOMPARE(downloaded.first().first().value<downloadState_t>(), DOWNLOAD_FINISHED);
        QCOMPARE(window.updater->firmwareData(), firmwareImage());
    }
    window.updater->stopInstallation();

    const QVector<ConnectProxy::Tunnel> tunnels = proxy.tunnels();
    QCOMPARE(proxy.refusedRequests(), 0);
    // For the loopback address the proxy must have stayed unused, and there is nothing more to
    // look at.
    if (host != proxiedName) {
        QVERIFY(tunnels.isEmpty());
        return;
    }
    // The name leads nowhere but through the proxy, and every connection took it: the service
    // closes each one after its answer.
    QVERIFY(!tunnels.isEmpty());
    if (loaded) {
        // A request repeated with the login after a challenge has a connection of its own too, so
        // it raises both counts alike. The first request is the manifest's and the last the
        // firmware's.
        QCOMPARE(tunnels.size(), service.requests().size());
        QCOMPARE(service.requests().constFirst().path, HttpsUpdateService::manifestPath());
        QCOMPARE(service.requests().constLast().path, firmwarePath);
    } else {
        // The client refused the certificate inside the tunnel: no request was ever sent.
        QVERIFY(service.requests().isEmpty());
    }
    // TLS runs end to end: the proxy passes bytes it cannot read.
    const QByteArray login = (serviceUser + QLatin1Char(':') + servicePassword).toUtf8();
    // Having bytes in both directions comes first: in an empty tunnel the searches below would
    // succeed without proving anything. It holds for the refused certificate as well, where only
    // the handshake passed. The login is searched for in Base64 too, the form it has in a Basic
    // header.
    for (const ConnectProxy::Tunnel &tunnel : tunnels) {
        QCOMPARE(tunnel.target, QStringLiteral("%1:%2").arg(proxiedName).arg(service.port()));
        QVERIFY(tunnel.established);
        QVERIFY(!tunnel.fromClient.isEmpty() && !tunnel.fromServer.isEmpty());
        for (const QByteArray &clear :
             {QByteArray("GET "), QByteArray("Authorization"), login.toBase64(),
              servicePassword.toUtf8(), HttpsUpdateService::manifestPath().toUtf8()}) {
            QVERIFY2(!tunnel.fromClient.contains(clear), clear.constData());
        }
        for (const QByteArray &clear : {QByteArray("HTTP/1.1"), QByteArray("<firmware>"),
                                        QByteArray("<model"), firmwareMarker}) {
            QVERIFY2(!tunnel.fromServer.contains(clear), clear.constData());
        }
    }
}

// Which way the client's requests take, asked as its network manager asks: no request is sent,
// as one going past the proxy would look the unknown name up. Admins often set the upper-case
// variables; where both forms are set, the lower case wins.
void ProxyAndCertificatesTest::noProxy_data()
{
    QTest::addColumn<QByteArray>("httpsProxy");   // the row's value of https_proxy
    QTest::addColumn<QByteArray>("httpsProxyUpper"); // HTTPS_PROXY
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QByteArray>("noProxyUpper");
    QTest::addColumn<int>("expectedProxy"); // 0: none, 1: the first proxy, 2: the second

    // Marks for the two proxies. Their ports are not known while the table is built, so noProxy()
    // puts the real addresses in.
    const QByteArray first("@1");
    const QByteArray second("@2");
    const QByteArray host = proxiedName.toLatin1();
    const QByteArray none;
    QTest::newRow("not set") << first << none << none << none << 1;
    QTest::newRow("the host") << first << none << host << none << 0;
    // With a leading dot the entry covers the names that end in it, so updates.flashmate.test is
    // exempt.
    QTest::newRow("its domain") << first << none << QByteArray(".flashmate.test") << none << 0;
    QTest::newRow("a list naming it")
        << first << none << QByteArray("example.test,updates.flashmate.test") << none << 0;
    QTest::newRow("another host") << first << none << QByteArray("example.test") << none << 1;
    QTest::newRow("HTTPS_PROXY alone") << none << second << none << none << 2;
    QTest::newRow("both: the lower case wins") << first << second << none << none << 1;
    QTest::newRow("NO_PROXY naming the host") << first << none << none << host << 0;
    QTest::newRow("NO_PROXY with HTTPS_PROXY") << none << second << none << host << 0;
    // NO_PROXY would exempt the host, but no_proxy is set and names another one, so the proxy is
    // used.
    QTest::newRow("no_proxy wins over NO_PROXY")
        << first << none << QByteArray("example.test") << host << 1;
}

void ProxyAndCertificatesTest::noProxy()
{
    QFETCH(QByteArray, httpsProxy);
    QFETCH(QByteArray, httpsProxyUpper);
    QFETCH(QByteArray, noProxy);
    QFETCH(QByteArray, noProxyUpper);
    QFETCH(int, expectedProxy);

    ConnectProxy proxies[2];
    for (ConnectProxy &proxy : proxies)
        QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));
    // Turns "@1" and "@2" into the running proxies' addresses and passes other values through, so
    // that an empty one stays empty.
    const auto resolve = [&proxies](const QByteArray &value) {
        if (value == "@1")
            return proxies[0].url().toEncoded();
        if (value == "@2")
            return proxies[1].url().toEncoded();
        return value;
    };
    EnvironmentOverride environment;
    environment.set("https_proxy", resolve(httpsProxy));
    environment.set("HTTPS_PROXY", resolve(httpsProxyUpper));
    environment.set("no_proxy", noProxy);
    environment.set("NO_PROXY", noProxyUpper);
    FakeDeviceScanner scanner;
    // Made for the effect of its constructor alone: without the switch, the query below would not
    // look at the environment.
    const onlineupdate updater(scanner); // switches to the system's configuration

    const QUrl service = trusted.urlFor(HttpsUpdateService::manifestPath(), proxiedName);
    // Qt lists the proxies in the order in which to try them; the first is the one a request
    // takes.
    const QList<QNetworkProxy> found =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(service));
    QVERIFY(!found.isEmpty());
    const QNetworkProxy &taken = found.first();
    // Has to return before the port check, where expectedProxy - 1 would be -1 as an index. For 1
    // and 2 it picks proxies[0] and proxies[1].
    if (expectedProxy == 0) {
        QCOMPARE(taken.type(), QNetworkProxy::NoProxy);
        return;
    }
    QCOMPARE(taken.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(taken.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(taken.port(), proxies[expectedProxy - 1].port());
}

void ProxyAndCertificatesTest::systemCertificatesStay()
{
    // With an empty list the loop further down would check nothing and pass, so a machine without
    // certificates fails here with a hint at the package.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QVERIFY2(!system.isEmpty(), "no system CA certificates (Debian package ca-certificates)");
    const QList<QSslCertificate> company =
        QSslCertificate::fromPath(certificate("untrusted-cert.pem"));
    // fromPath() gives an empty list for a file it cannot find or read; company.first() below
    // relies on this check.
    QCOMPARE(company.size(), 1);

    FakeDeviceScanner scanner;
    onlineupdate updater(scanner);
    updater.setBaseUrl(trusted.baseUrl().toString());
    updater.setCredentials(serviceUser, servicePassword);
    // Added before the request, since a request carries the list it was sent with.
    updater.addCaCertificates(company);
    QList<QSslCertificate> sent;
    // Reads the list from the request of the finished reply: what was really used, not what the
    // client was told. The lambda is connected before the spy and so runs first; sent is filled by
    // the time wait() returns.
    connect(updater.manifestManager(), &QNetworkAccessManager::finished, this,
            [&sent](QNetworkReply *reply) {
                sent = reply->request().sslConfiguration().caCertificates();
            });
    QSignalSpy finished(updater.manifestManager(), &QNetworkAccessManager::finished);
    updater.requestManifest();
    QVERIFY(finished.wait(replyTimeoutMs));
    QVERIFY(updater.manifestReady());
    // Each system certificate is looked up by itself, so a missing one is named in the failure.
    for (const QSslCertificate &certificate : system)
        QVERIFY2(sent.contains(certificate), qPrintable(certificate.subjectDisplayName()));
    QVERIFY(sent.contains(company.first()));
    // The ones the process trusted before (the test service's) stay as well.
    for (const QSslCertificate &certificate :
         QSslConfiguration::defaultConfiguration().caCertificates())
        QVERIFY(sent.contains(certificate));
}

QTEST_MAIN(ProxyAndCertificatesTest)
#include "tst_proxyandcertificates.moc"
