/*
 * Runs the update client, onlineupdate, against HTTPS services started inside the test process,
 * and checks what it downloads, whom it gives the login and what it writes to standard error. A
 * test starts and fills its HttpsUpdateService first, then points a Client at the address and lets
 * fetchManifest() run the event loop until the reply is finished. A finished reply may still be a
 * failed one, so the outcome is read from the updater, from the requests the service recorded and
 * from StandardErrorCapture. Firmware can be fetched after the manifest that names its address.
 * The last test does the same through a whole MainWindow.
 */
#include "fakedevicescanner.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "servicesetup.h"
#include "onlineupdate.h"
#include "standarderrorcapture.h"
#include "tlswarmup.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslError>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>

namespace {

// An upper limit, not a delay: the waits return as soon as their condition is met.
constexpr std::chrono::milliseconds replyTimeout{10000};
const QString serviceUser = QStringLiteral("update");
const QString servicePassword = QStringLiteral("Qm3-xT7v!kR9pW2s");
const QByteArray firmwarePath("/files/fw.bin");
const QByteArray firmwareBody("firmware image \x00\x01\x02\xff", 18);

QString certificate(const char *fileName)
{
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/") + QLatin1String(fileName);
}

// The name "service" leads to service-cert.pem and service-key.pem. The joined byte arrays are
// temporaries, but certificate() has copied them into a QString before they go.
bool startService(HttpsUpdateService &service, const QByteArray &certificateName)
{
    return service.start(certificate(certificateName + "-cert.pem"),
                         certificate(certificateName + "-key.pem"));
}

// Builds a manifest with a single entry, model 58012 in version 1.07. The address is inserted
// without XML escaping, so it must not contain an ampersand or a double quote.
QByteArray manifestFor(const QString &firmwareUrl, const QByteArray &sha256 = QByteArray())
{
    // Without a checksum the attribute is left out altogether rather than written empty.
    const QByteArray checksum = sha256.isEmpty() ? QByteArray() : " sha256=\"" + sha256 + "\"";
    return "<?xml version=\"1.0\"?>\n<firmware><model id=\"58012\" url=\"" + firmwareUrl.toUtf8()
           + "\" version=\"1.07\"" + checksum + "/></firmware>\n";
}

// A plain HTTP server that answers every request with a Basic challenge.
class PlainChallengeServer
{
public:
    bool listen()
    {
        // The connection has the server member as its context, so it ends with the server.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { accept(); });
        return server.listen(QHostAddress::LocalHost);
    }
    // Meaningful after listen() has succeeded; the system picks a free port, so tests can run side
    // by side.
    quint16 port() const { return server.serverPort(); }
    // The request line and headers of each answered request, without the closing blank line. Tests
    // search them for a login that should not have been sent.
    QList<QByteArray> heads;

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request head may arrive in pieces. What has come so far is kept as a property
                // of the socket, so that connections do not mix and the text goes away with its
                // socket.
                QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
                // For "GET / HTTP/1.1\r\nHost: x\r\n\r\n" the blank line is found at 23 (14 + 2 +
                // 7), and left(23) keeps the two header lines without it.
                const int headEnd = buffer.indexOf("\r\n\r\n");
                if (headEnd < 0) {
                    socket->setProperty("buffer", buffer);
                    return;
                }
                heads.append(buffer.left(headEnd));
                socket->write("HTTP/1.1 401 Unauthorized\r\n"
                              "WWW-Authenticate: Basic realm=\"plain\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                // Pending data is still sent before the socket closes; disconnected then leads to
                // its deletion.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer server;
};

// What the authentication handler put into each authenticator it was given. Connected after
// the client's own handler, so it sees the authenticator as the client left it.
struct Credentials
{
    // firmwareChallengeOrigin() reads two empty strings as a challenge that the client left
    // unanswered.
    QString user;
    QString password;
};

using Answers = std::shared_ptr<QVector<Credentials>>;

// Call it before the request whose challenges matter; earlier ones are not recorded. The
// connection ends with context or with the manager.
Answers recordAnswers(QNetworkAccessManager *manager, QObject *context)
{
    // Shared by the handler and the test, so the list stays valid whichever of them goes first.
    auto answers = std::make_shared<QVector<Credentials>>();
    QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, context,
                     [answers](QNetworkReply *, QAuthenticator *authenticator) {
                         answers->append({authenticator->user(), authenticator->password()});
                     });
    return answers;
}

// The client under test with the scanner it needs, already pointed at a service and given the
// right login. Tests that need a wrong password set it afterwards.
struct Client
{
    explicit Client(const QString &baseUrl)
        : updater(scanner)
    {
        updater.setBaseUrl(baseUrl);
        updater.setCredentials(serviceUser, servicePassword);
    }

    // Returns true once a reply has finished, whether it succeeded or not, and false on a timeout.
    // Callers therefore ask manifestReady() as well.
    bool fetchManifest()
    {
        // The spy is set up before the request goes out, so that no finished signal can be missed.
        QSignalSpy done(updater.manifestManager(), &QNetworkAccessManager::finished);
        updater.requestManifest();
        return done.wait(int(replyTimeout.count()));
    }

    // Must stay above updater: members are built in this order, and updater's constructor takes
    // the scanner. Destruction runs the other way round.
    FakeDeviceScanner scanner;
    onlineupdate updater;
};

} // namespace

class UpdateServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void manifestWithBasicAuth();
    void failedManifest_data();
    void failedManifest();
    void redirectIsNotFollowed();
    void sameProtocolsWithEitherQt_data();
    void sameProtocolsWithEitherQt();
    void notAManifestIsAFault_data();
    void notAManifestIsAFault();
    void entryWithAnUnusableVersionIsNamed();
    void diagnosticLine_data();
    void diagnosticLine();
    void firmwareChallengeOrigin_data();
    void firmwareChallengeOrigin();
    void plainHttpServiceGetsNoCredentials();
    void neverReplyingService();
    void mainWindowRequestsManifestAtStartUp_data();
    void mainWindowRequestsManifestAtStartUp();

private:
    bool startGoodService(HttpsUpdateService &service);
};

// Runs once before the tests. The trust given here holds for the whole process, which is why the
// certificates are chosen with care.
void UpdateServiceTest::initTestCase()
{
    // Lets QSignalSpy store the argument of gotFirmware, which tests read back as a
    // downloadState_t.
    qRegisterMetaType<downloadState_t>("downloadState_t");
    QVERIFY(trustCertificateForTests(certificate("service-cert.pem")));
    // With this certificate trusted, its host name is the one problem left for the "certificate
    // for another host" row. The "untrusted" certificate is deliberately not added, since its row
    // needs the failure.
    QVERIFY(trustCertificateForTests(certificate("wronghost-cert.pem")));
}

// Starts a service that asks for the login and offers a manifest and the firmware it names. On
// false, errorString() tells the caller why. The start comes first because the manifest has to
// carry the running service's own address.
bool UpdateServiceTest::startGoodService(HttpsUpdateService &service)
{
    if (!startService(service, "service"))
        return false;
    service.setCredentials(serviceUser, servicePassword);
    service.setManifest(manifestFor(service.urlFor(QString::fromLatin1(firmwarePath)).toString()));
    service.setFile(QString::fromLatin1(firmwarePath), firmwareBody);
    return true;
}

void UpdateServiceTest::manifestWithBasicAuth()
{
    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    Client client(service.baseUrl().toString());
    const Answers answers = recordAnswers(client.updater.manifestManager(), &client.updater);

    StandardErrorCapture capture;
    QVERIFY(client.fetchManifest());
    const QByteArray captured = capture.finish();

    QVERIFY(client.updater.manifestReady());
    QCOMPARE(client.updater.manifestData(),
             manifestFor(service.urlFor(QString::fromLatin1(firmwarePath)).toString()));
    // The login is not sent unasked: the service challenges once, and the request is repeated with
    // the login.
    QCOMPARE(service.authenticationChallenges(), 1);
    QCOMPARE(answers->size(), 1);
    QCOMPARE(answers->first().user, serviceUser);
    QCOMPARE(answers->first().password, servicePassword);
    // The last request is the one that followed the challenge.
    const HttpsUpdateService::Request last = service.requests().last();
    QCOMPARE(last.path, HttpsUpdateService::manifestPath());
    QVERIFY(last.authorized);
    // Basic authentication is the Base64 form of "user:password"; "a:b", for instance, would be
    // sent as "Basic YTpi".
    QCOMPARE(last.authorization,
             "Basic " + (serviceUser + QLatin1Char(':') + servicePassword).toUtf8().toBase64());
    QVERIFY(StandardErrorCapture::downloadFailureLines(captured).isEmpty());
}

// Each row breaks one thing and names the error the reply must carry, the certificate problem
// behind it, if there is one, and the reason the user gets to read.
void UpdateServiceTest::failedManifest_data()
{
    QTest::addColumn<QByteArray>("certificateName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<HttpsUpdateService::Behaviour>("behaviour");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("certificateProblem"); // a QSslError::SslError, NoError for none
    QTest::addColumn<QString>("reason"); // on standard error; %1: the reply's error text

    using B = HttpsUpdateService::Behaviour;
    QTest::newRow("wrong password") << QByteArray("service") << "Wrong-password-1" << B::Normal
                                    << QNetworkReply::AuthenticationRequiredError
                                    << int(QSslError::NoError)
                                    << QStringLiteral("the service refused the login (%1)");
    // This certificate was not trusted in initTestCase(), so the handshake fails before a login
    // could be sent.
    QTest::newRow("untrusted certificate")
        << QByteArray("untrusted") << servicePassword << B::Normal
        << QNetworkReply::SslHandshakeFailedError << int(QSslError::SelfSignedCertificate)
        << QStringLiteral("the certificate of 127.0.0.1 is self-signed (subject localhost, "
                          "issuer localhost: The certificate is self-signed, and untrusted)");
    QTest::newRow("certificate for another host")
        << QByteArray("wronghost") << servicePassword << B::Normal
        << QNetworkReply::SslHandshakeFailedError << int(QSslError::HostNameMismatch)
        << QStringLiteral("the certificate of 127.0.0.1 is for another host name (subject "
                          "other.invalid, issuer other.invalid: The host name did not match any "
                          "of the valid hosts for this certificate)");
    QTest::newRow("not found") << QByteArray("service") << servicePassword << B::NotFound
                               << QNetworkReply::ContentNotFoundError << int(QSslError::NoError)
                               << QStringLiteral("the service answered with HTTP status 404 (%1)");
    // The login is accepted here and the body begins, but an incomplete body must not pass for a
    // manifest.
    QTest::newRow("connection dropped mid-body")
        << QByteArray("service") << servicePassword << B::DropMidBody
        << QNetworkReply::RemoteHostClosedError << int(QSslError::NoError)
        << QStringLiteral("the service cannot be reached (%1)");
}

// Each failure follows a good download, and the client is asked again afterwards.
void UpdateServiceTest::failedManifest()
{
    QFETCH(QByteArray, certificateName);
    QFETCH(QString, password);
    QFETCH(HttpsUpdateService::Behaviour, behaviour);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, certificateProblem);
    QFETCH(QString, reason);

    // Two services are used so that the client holds a valid manifest before the failure and has
    // somewhere to return to after it.
    HttpsUpdateService good;
    QVERIFY2(startGoodService(good), qPrintable(good.errorString()));
    HttpsUpdateService failing;
    QVERIFY2(startService(failing, certificateName), qPrintable(failing.errorString()));
    // The service expects the right password in all rows; the client sends the row's password,
    // which differs just in "wrong password".
    failing.setCredentials(serviceUser, servicePassword);
    // Long enough to be broken off partway in the DropMidBody row.
    failing.setManifest(QByteArray(4096, 'x'));
    failing.setBehaviour(HttpsUpdateService::manifestPath(), behaviour);

    Client client(good.baseUrl().toString());
    QVERIFY(client.fetchManifest());
    QVERIFY(client.updater.manifestReady());
    QVERIFY(!client.updater.manifestData().isEmpty());

    QNetworkReply::NetworkError seenError = QNetworkReply::NoError;
    QString seenErrorText;
    // The error is read while finished is being emitted, because the reply need not exist any more
    // when fetchManifest() returns.
    connect(client.updater.manifestManager(), &QNetworkAccessManager::finished, this,
            [&](QNetworkReply *reply) {
                seenError = reply->error();
                seenErrorText = reply->errorString();
            });
    // Watching the certificate problems does not ignore them.
    QList<int> seenProblems;
    connect(client.updater.manifestManager(), &QNetworkAccessManager::sslErrors, this,
            [&](QNetworkReply *, const QList<QSslError> &errors) {
                for (const QSslError &sslError : errors)
                    seenProblems.append(int(sslError.error()));
            });
    // Address and login are set together at each switch of service in this test.
    client.updater.setBaseUrl(failing.baseUrl().toString());
    client.updater.setCredentials(serviceUser, password);

    // Started after the good download, so the captured text belongs to the failing one alone.
    StandardErrorCapture capture;
    QVERIFY(capture.isActive());
    QVERIFY(client.fetchManifest());
    const QByteArray captured = capture.finish();

    QCOMPARE(seenError, error);
    // NoError marks a row without certificate trouble, where sslErrors must not have reported
    // anything.
    if (certificateProblem == QSslError::NoError)
        QVERIFY(seenProblems.isEmpty());
    else
        QCOMPARE(seenProblems, QList<int>{certificateProblem});
    // The manifest of the good service must be gone too: after a failure no older one is offered
    // in its place.
    QVERIFY(!client.updater.manifestReady());
    QVERIFY(client.updater.manifestData().isEmpty());
    QVERIFY(!seenErrorText.isEmpty());
    const QList<QByteArray> lines = StandardErrorCapture::downloadFailureLines(captured);
    QCOMPARE(lines.size(), 1);
    // The "not found" row, for example, reads "Download of <address> failed: the service answered
    // with HTTP status 404 (<Qt's text>)". The certificate rows have no %1, so arg() leaves their
    // reason as it is.
    QCOMPARE(lines.first(), "Download of " + failing.baseUrl().toEncoded() + " failed: "
                                + reason.arg(seenErrorText).toLocal8Bit() + '\n');
    // Looks for the password that was sent in this row, in the whole output and not just in the
    // failure line.
    QVERIFY(!captured.contains(password.toUtf8()));

    // The client is still usable once the service is back.
    client.updater.setBaseUrl(good.baseUrl().toString());
    client.updater.setCredentials(serviceUser, servicePassword);
    QVERIFY(client.fetchManifest());
    QVERIFY(client.updater.manifestReady());
}

void UpdateServiceTest::redirectIsNotFollowed()
{
    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    const QString elsewhere = QStringLiteral("/elsewhere/manifest.xml");
    // Following the redirect would find a manifest with an entry.
    service.setFile(elsewhere, manifestFor(service.urlFor(QString::fromLatin1(firmwarePath))
                                               .toString()));
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::Redirect,
                         service.urlFor(elsewhere).toEncoded());
    Client client(service.baseUrl().toString());

    QVERIFY(client.fetchManifest());
    // The redirect's own body is taken as the manifest. It contains "Moved" but no entry, so no
    // update is found for 58012, whereas the manifest at the other address would have offered one.
    QVERIFY(client.updater.manifestReady());
    QVERIFY2(client.updater.manifestData().contains("Moved"), client.updater.manifestData());
    QCOMPARE(client.updater.availableUpdateText(QStringLiteral("58012")), QString());
    // A followed redirect would show up here as a request for /elsewhere/manifest.xml.
    for (const HttpsUpdateService::Request &request : service.requests())
        QCOMPARE(request.path, HttpsUpdateService::manifestPath());
}

// Both Qt versions speak the same protocols: Qt 6 would take HTTP/2 when the service offers
// it, and Qt 5 would accept TLS 1.0 and 1.1 wherever OpenSSL still allows them.
void UpdateServiceTest::sameProtocolsWithEitherQt_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<bool>("extraCaCertificates"); // from the settings: a TLS set-up of its own
    QTest::newRow("manifest") << false << false;
    QTest::newRow("firmware") << true << false;
    QTest::newRow("manifest, extra CA certificates") << false << true;
    QTest::newRow("firmware, extra CA certificates") << true << true;
}

void UpdateServiceTest::sameProtocolsWithEitherQt()
{
    QFETCH(bool, firmware);
    QFETCH(bool, extraCaCertificates);

    HttpsUpdateService service;
    // Has to be set before the service starts. With h2 on offer, a client willing to speak HTTP/2
    // could settle on it.
    service.setOfferedProtocols({QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")});
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    Client client(service.baseUrl().toString());
    if (extraCaCertificates) {
        // The service does not use this certificate; adding it is enough to put the client on the
        // path with extra CA certificates.
        const QList<QSslCertificate> extra =
            QSslCertificate::fromPath(certificate("untrusted-cert.pem"));
        // fromPath() returns an empty list when it finds no file, and the row would then test the
        // same as the one without extra certificates.
        QCOMPARE(extra.size(), 1);
        client.updater.addCaCertificates(extra);
    }
    // Collects the TLS version setting each request was made with. This is what the client allows,
    // not what the connection settled on.
    QList<QSsl::SslProtocol> tlsFloors;
    for (QNetworkAccessManager *manager :
         {client.updater.manifestManager(), client.updater.firmwareManager()}) {
        connect(manager, &QNetworkAccessManager::finished, this,
                [&tlsFloors](QNetworkReply *reply) {
                    tlsFloors.append(reply->request().sslConfiguration().protocol());
                });
    }
    QVERIFY(client.fetchManifest());
    QVERIFY(client.updater.manifestReady());
    if (firmware) {
        // The update is started after the manifest is there, as the firmware's address comes from
        // its entry for 58012.
        QSignalSpy done(&client.updater, &onlineupdate::gotFirmware);
        client.updater.startUpdate(QStringLiteral("58012"));
        QVERIFY(done.wait(int(replyTimeout.count())));
        QCOMPARE(done.first().at(0).value<downloadState_t>(), DOWNLOAD_FINISHED);
        QCOMPARE(client.updater.firmwareData(), firmwareBody);
    }

    const QVector<HttpsUpdateService::Request> requests = service.requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.last().path,
             firmware ? QString::fromLatin1(firmwarePath) : HttpsUpdateService::manifestPath());
    for (const HttpsUpdateService::Request &request : requests)
        QVERIFY2(request.protocol != "h2", request.protocol.constData());
    // One entry for the manifest and one for the firmware. The repeat after a login challenge
    // happens within the same reply, so it does not add another.
    QCOMPARE(tlsFloors.size(), firmware ? 2 : 1);
    for (const QSsl::SslProtocol floor : std::as_const(tlsFloors))
        QCOMPARE(floor, QSsl::TlsV1_2OrLater);
}

// The problem column holds the parser's message with the line at which it gave up.
void UpdateServiceTest::notAManifestIsAFault_data()
{
    QTest::addColumn<QByteArray>("body"); // null: an empty body
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty body") << QByteArray() << "line 1: Premature end of document.";
    QTest::newRow("truncated")
        << QByteArray("<firmwarelist>\n<model id=\"58012\" version=\"1.07\" url=\"https://x/f\"/>\n"
                      "<model id=\"580")
        << "line 3: Premature end of document.";
    QTest::newRow("an HTML page")
        << QByteArray("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n"
                      "<body>Maintenance</body></html>\n")
        << "line 2: Opening and ending tag mismatch.";
    QTest::newRow("plain text") << QByteArray("id=58012 version=1.07\n")
                                << "line 1: Start tag expected.";
}

// A body that is no XML document with a root element is a fault of the service, not a
// manifest without entries: it is said, and the manifest loaded before it is not kept.
void UpdateServiceTest::notAManifestIsAFault()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, problem);
    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    Client client(service.baseUrl().toString());
    // A good manifest is loaded first, so that the test can tell whether it wrongly survives the
    // bad one.
    QVERIFY(client.fetchManifest());
    QCOMPARE(client.updater.availableUpdateText(QStringLiteral("58012")),
             QStringLiteral("58012 / 1.07"));

    // An empty body is a behaviour of the service; the other bodies simply replace the manifest.
    if (body.isNull())
        service.setBehaviour(HttpsUpdateService::manifestPath(),
                             HttpsUpdateService::Behaviour::EmptyBody);
    else
        service.setManifest(body);
    // Set up after the good download, so it records just the changes caused by the bad body.
    QSignalSpy states(&client.updater, &onlineupdate::serviceStateChanged);
    StandardErrorCapture capture;
    QVERIFY(client.fetchManifest());
    const QByteArray captured = capture.finish();

    const QString reason =
        QStringLiteral("the service's manifest is not a manifest (%1)").arg(problem);
    QVERIFY(!client.updater.manifestReady());
    // The same reason has to appear in three places: in manifestProblem(), in the last state
    // announced and on standard error.
    QCOMPARE(client.updater.manifestProblem().category, QStringLiteral("service"));
    QCOMPARE(client.updater.manifestProblem().reason, reason);
    QCOMPARE(client.updater.availableUpdateText(QStringLiteral("58012")), QString());
    QVERIFY(!states.isEmpty());
    QCOMPARE(states.last().first().toString(), QStringLiteral("Update service: ") + reason);
    // Said once.
    QCOMPARE(captured, "Flashmate: " + reason.toLocal8Bit() + '\n');
}

// An entry whose version the dongle's version word can't hold is absent, and the log names it
// once, when the manifest is taken.
void UpdateServiceTest::entryWithAnUnusableVersionIsNamed()
{
    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    // "1.5.3" has three parts and is left out, while "1.07" has two numbers within 0 to 255. The
    // second entry shows that one bad version does not spoil the rest of the manifest.
    service.setManifest("<firmwarelist><model id=\"58012\" version=\"1.5.3\" url=\"https://x/a\"/>"
                        "<model id=\"58013\" version=\"1.07\" url=\"https://x/b\"/>"
                        "</firmwarelist>");
    Client client(service.baseUrl().toString());
    // Has to be announced before the download. Qt Test fails the test if the message does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, "Manifest entry \"58012\" left out: its version "
                                       "\"1.5.3\" is not major.minor with numbers from 0 to 255");
    QVERIFY(client.fetchManifest());
    QVERIFY(client.updater.manifestReady());
    QCOMPARE(client.updater.availableUpdateText(QStringLiteral("58012")), QString());
    QCOMPARE(client.updater.availableUpdateText(QStringLiteral("58013")),
             QStringLiteral("58013 / 1.07"));
}

// The first two columns make up the address the client is given; shownPath is how its path must
// appear in the failure line. A space becomes %20, and a query shrinks to "?" with an ellipsis
// (U+2026).
void UpdateServiceTest::diagnosticLine_data()
{
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shownPath");

    QTest::newRow("space in the path")
        << QString() << QStringLiteral("/api/firm ware/") << QStringLiteral("/api/firm%20ware/");
    QTest::newRow("user information")
        << QStringLiteral("user:secret") << QStringLiteral("/api/missing/")
        << QStringLiteral("/api/missing/");
    QTest::newRow("user information and a space")
        << QStringLiteral("user:secret") << QStringLiteral("/api/firm ware/")
        << QStringLiteral("/api/firm%20ware/");
    // A token in the query is as secret as the login.
    QTest::newRow("a token in the query")
        << QString() << QStringLiteral("/api/missing/?token=Tok-secret-77")
        << QStringLiteral("/api/missing/?\u2026");
    QTest::newRow("user information and a token")
        << QStringLiteral("user:secret") << QStringLiteral("/api/firm ware/?token=Tok-secret-77")
        << QStringLiteral("/api/firm%20ware/?\u2026");
}

void UpdateServiceTest::diagnosticLine()
{
    QFETCH(QString, userInfo);
    QFETCH(QString, path);
    QFETCH(QString, shownPath);

    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    const QString authority = QStringLiteral("127.0.0.1:%1").arg(service.port());
    // Put together as plain text, so the client gets the login, the space and the token unencoded,
    // as someone might type them into a settings file.
    const QString baseUrl = QStringLiteral("https://")
                            + (userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@'))
                            + authority + path;
    Client client(baseUrl);
    QString seenErrorText;
    connect(client.updater.manifestManager(), &QNetworkAccessManager::finished, this,
            [&](QNetworkReply *reply) { seenErrorText = reply->errorString(); });

    StandardErrorCapture capture;
    QVERIFY(capture.isActive());
    QVERIFY(client.fetchManifest());
    const QByteArray captured = capture.finish();

    // The service has nothing at these paths, so each row ends in status 404 and produces a
    // failure line to inspect.
    QVERIFY(!client.updater.manifestReady());
    const QList<QByteArray> lines = StandardErrorCapture::downloadFailureLines(captured);
    QCOMPARE(lines.size(), 1);
    const QByteArray line = lines.first();
    const QByteArray prefix = "Download of https://" + authority.toLatin1() + shownPath.toUtf8()
                              + " failed: ";
    QVERIFY2(line.startsWith(prefix), line.constData());
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    // Qt's error text may quote the address as it was requested. The login and token are taken out
    // here in the way the client must have done it, so that the whole line can be compared.
    if (!userInfo.isEmpty())
        seenErrorText.remove(userInfo + QLatin1Char('@'));
    seenErrorText.replace(QStringLiteral("?token=Tok-secret-77"), QStringLiteral("?\u2026"));
    QCOMPARE(line, prefix + "the service answered with HTTP status 404 ("
                       + seenErrorText.toLocal8Bit() + ")\n");
    // An "@" would mean that a login was left in the address. The search for "secret" below covers
    // the password and the token, since both contain that word.
    QVERIFY(!line.contains('@'));
    QVERIFY(!captured.contains("secret"));
    QVERIFY(!captured.contains(servicePassword.toUtf8()));
}

// Every row but the first changes one part of the origin: the port, the host name, or the scheme
// along with the port. The target text selects the address in firmwareChallengeOrigin(), so the
// two must match exactly.
void UpdateServiceTest::firmwareChallengeOrigin_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("answered");

    QTest::newRow("the service itself") << QStringLiteral("service") << true;
    QTest::newRow("another port") << QStringLiteral("other port") << false;
    // The same service on the same port, reached as localhost instead of 127.0.0.1. The name
    // itself counts, not the machine behind it.
    QTest::newRow("another host name") << QStringLiteral("other host") << false;
    QTest::newRow("plain http") << QStringLiteral("plain http") << false;
}

// The manifest names where the firmware lies; only the service's own address gets the login.
void UpdateServiceTest::firmwareChallengeOrigin()
{
    QFETCH(QString, target);
    QFETCH(bool, answered);

    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    // It accepts the same login and has the same file, so a client that did answer its challenge
    // would get the firmware and the row would fail.
    HttpsUpdateService other;
    QVERIFY2(startGoodService(other), qPrintable(other.errorString()));
    PlainChallengeServer plain;
    QVERIFY(plain.listen());

    const QString path = QString::fromLatin1(firmwarePath);
    QString firmwareUrl;
    if (target == QLatin1String("service"))
        firmwareUrl = service.urlFor(path).toString();
    else if (target == QLatin1String("other port"))
        firmwareUrl = other.urlFor(path).toString();
    else if (target == QLatin1String("other host"))
        firmwareUrl = service.urlFor(path, QStringLiteral("localhost")).toString();
    else
        firmwareUrl = QStringLiteral("http://127.0.0.1:%1%2").arg(plain.port()).arg(path);
    // A plain address is only followed with a checksum in the manifest.
    const QByteArray checksum = firmwareUrl.startsWith(QLatin1String("http:"))
                                    ? QCryptographicHash::hash(firmwareBody,
                                                               QCryptographicHash::Sha256)
                                          .toHex()
                                    : QByteArray();
    // Replaces the manifest from startGoodService() before the client fetches it.
    service.setManifest(manifestFor(firmwareUrl, checksum));

    Client client(service.baseUrl().toString());
    QVERIFY(client.fetchManifest());
    QVERIFY(client.updater.manifestReady());
    // Connected to the firmware manager, so the answer given for the manifest is not among those
    // recorded.
    const Answers answers = recordAnswers(client.updater.firmwareManager(),
                                                  &client.updater);
    // The manifest requests rightly carried the login; left in the list, they would fail the check
    // for authorization headers below.
    service.clearRequests();
    QSignalSpy firmware(&client.updater, &onlineupdate::gotFirmware);

    client.updater.startUpdate(QStringLiteral("58012"));
    QVERIFY(firmware.wait(int(replyTimeout.count())));
    QCOMPARE(firmware.count(), 1);

    // Without a challenge the loop would have nothing to compare and would prove nothing.
    QVERIFY(!answers->isEmpty());
    for (const Credentials &answer : std::as_const(*answers)) {
        QCOMPARE(answer.user, answered ? serviceUser : QString());
        QCOMPARE(answer.password, answered ? servicePassword : QString());
    }
    const auto state = firmware.first().at(0).value<downloadState_t>();
    // An unanswered challenge ends the download as failed and leaves no firmware data behind.
    QCOMPARE(state, answered ? DOWNLOAD_FINISHED : DOWNLOAD_FAILED);
    QCOMPARE(client.updater.firmwareData(), answered ? firmwareBody : QByteArray());

    if (!answered) {
        // Both services are checked, because in the "other host" row the firmware request goes to
        // the first one.
        const QVector<HttpsUpdateService::Request> seen = service.requests() + other.requests();
        for (const HttpsUpdateService::Request &request : seen)
            QVERIFY2(request.authorization.isEmpty(), request.authorization.constData());
    }
    // Header names are not case-sensitive, hence the lower case. The list is empty unless the row
    // used plain http.
    for (const QByteArray &head : std::as_const(plain.heads))
        QVERIFY2(!head.toLower().contains("authorization"), head.constData());
}

// Whoever answers plain http could read the login and hand out any manifest: such an address
// is not asked at all, and says why without the login it carries.
void UpdateServiceTest::plainHttpServiceGetsNoCredentials()
{
    PlainChallengeServer plain;
    QVERIFY(plain.listen());
    const QString bare = QStringLiteral("http://127.0.0.1:%1/api/firmware/").arg(plain.port());
    // Differs from servicePassword, so the output can be searched for the password in the address
    // and for the one set through setCredentials().
    const QString urlPassword = QStringLiteral("in-the-Url-77");
    QUrl withLogin(bare);
    withLogin.setUserInfo(serviceUser + QLatin1Char(':') + urlPassword);
    Client client(withLogin.toString());
    // The message quotes the address without the login that the client was given with it.
    const QString problem = QStringLiteral("the update service address must use https: ") + bare;
    QCOMPARE(client.updater.serviceAddressProblem(), problem);

    StandardErrorCapture capture;
    // fetchManifest() is no use here: no reply will finish, so it would wait out the full ten
    // seconds and return false.
    client.updater.requestManifest();
    const QByteArray captured = capture.finish();

    // Replies are children of their manager: none means no request went out.
    QVERIFY(client.updater.manifestManager()->findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(!client.updater.manifestReady());
    QVERIFY2(captured.contains("Flashmate: " + problem.toUtf8() + '\n'), captured.constData());
    QVERIFY(StandardErrorCapture::downloadFailureLines(captured).isEmpty());
    QVERIFY2(!captured.contains(urlPassword.toUtf8()), captured.constData());
    QVERIFY2(!captured.contains(servicePassword.toUtf8()), captured.constData());
}

// A service that accepts the request and then stays silent must neither block the event loop nor
// keep the client from being destroyed.
void UpdateServiceTest::neverReplyingService()
{
    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::NeverReply);
    // Held by pointer so that the client can be destroyed in mid-request while the service lives
    // on to see its connections close.
    auto client = std::make_unique<Client>(service.baseUrl().toString());
    QSignalSpy done(client->updater.manifestManager(), &QNetworkAccessManager::finished);

    client->updater.requestManifest();
    // Waits for the repeated request with the login, so that the silence tested is the one after a
    // successful login. The check for an empty list comes first because last() needs an element.
    QTRY_VERIFY_WITH_TIMEOUT(!service.requests().isEmpty() && service.requests().last().authorized,
                             int(replyTimeout.count()));
    bool ticked = false;
    // A timer of zero length fires as soon as the event loop gets its turn, so it shows that the
    // open request does not hold the loop up.
    QTimer::singleShot(0, this, [&ticked] { ticked = true; });
    QTRY_VERIFY(ticked);
    QVERIFY(done.isEmpty());
    QVERIFY(!client->updater.manifestReady());
    QVERIFY(client->updater.manifestData().isEmpty());

    // Going away with the request still open ends it.
    client.reset();
    // Destroying the client takes its network managers and their open replies with it; the service
    // notices this a little later, through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(service.openConnections(), 0, int(replyTimeout.count()));
}

void UpdateServiceTest::mainWindowRequestsManifestAtStartUp_data()
{
    QTest::addColumn<bool>("warmUp");
    QTest::newRow("without warm-up") << false;
    // As app/main.cpp starts: the window is built while the worker is still setting up TLS.
    QTest::newRow("TLS warm-up running") << true;
}

void UpdateServiceTest::mainWindowRequestsManifestAtStartUp()
{
    QFETCH(bool, warmUp);

    HttpsUpdateService service;
    QVERIFY2(startGoodService(service), qPrintable(service.errorString()));
    // Has to be in place before the window is built, since the window takes the address and login
    // from the settings.
    IsolatedSettings settings;
    settings.pointAt(service.baseUrl().toString(), serviceUser, servicePassword);
    FakeDeviceScanner scanner;

    // Stays null in the row without warm-up. Declared before the window, it is also destroyed
    // after it.
    std::unique_ptr<TlsWarmUp> tlsWarmUp;
    if (warmUp)
        tlsWarmUp = std::make_unique<TlsWarmUp>();
    MainWindow window(scanner);
    // Sent by the constructor, to leave once its TLS set-up and password are there: nothing
    // of it runs before the event loop, so the window's first paint never waits for it.
    QVERIFY(!window.serviceSetUp->isReady());
    QVERIFY(window.updater->manifestManager()->findChildren<QNetworkReply *>().isEmpty());
    auto *button =
        window.findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    auto *onlineLabel = window.findChild<QLabel *>(QStringLiteral("lbl_OnlineSW"));
    auto *versionLabel = window.findChild<QLabel *>(QStringLiteral("lbl_SWVersion"));
    // findChild() returns null for a name that does not exist, so this comes before the pointers
    // are used.
    QVERIFY(button && onlineLabel && versionLabel);
    QVERIFY(!window.updater->installationSequence().detectsRebootBySerialPort());
    // Address and user name are known as soon as the window is built. The password is compared
    // further down, once the manifest has arrived.
    QCOMPARE(window.updater->baseUrl(), service.baseUrl().toString());
    QCOMPARE(window.updater->userName(), serviceUser);
    // The view was refreshed once, before any manifest could be there.
    QCOMPARE(versionLabel->text(), QStringLiteral("0.00"));
    QVERIFY(!window.updater->manifestReady());
    QVERIFY(onlineLabel->text().isEmpty());
    QVERIFY(!button->isEnabled());

    // This wait runs the event loop for the first time since the window was built, which is what
    // lets the prepared request go out.
    QTRY_VERIFY_WITH_TIMEOUT(window.updater->manifestReady(), int(replyTimeout.count()));
    QCOMPARE(window.updater->password(), servicePassword);
    const QVector<HttpsUpdateService::Request> requests = service.requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.last().path, HttpsUpdateService::manifestPath());
    QVERIFY(requests.last().authorized);
    // The arrival is not announced: the view shows nothing new until its next refresh.
    QVERIFY(onlineLabel->text().isEmpty());
    QVERIFY(!button->isEnabled());
}

// MainWindow is a widget, so this program needs the full application object that QTEST_MAIN
// creates, unlike one that gets by without a GUI.
QTEST_MAIN(UpdateServiceTest)
#include "tst_updateservice.moc"
