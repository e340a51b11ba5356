// A failed request to the update service is named for what failed: the proxy, the service's
// name, the connection, the certificate, the login, the service's answer, the transfer or the
// address in the settings. The window's status bar, standard error and the support log say it
// alike. Basic logins go out in UTF-8 where the service's challenge asks for it.

#include "environmentoverride.h"
#include "fakedevicescanner.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "networkfaultpeers.h"
#include "onlineupdate.h"
#include "standarderrorcapture.h"
#include "supportlog.h"
#include "testfiles.h"

#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

namespace {

// Upper limit for each wait, not a pause: QTRY_COMPARE_WITH_TIMEOUT returns as soon as the value
// matches and QSignalSpy::wait() at the first signal. It has to stay well above the shortened
// limits in silentPeers() (300 ms for a stall, about 1.5 s for the dripping firmware), or the wait
// would give up before the client does.
constexpr int replyTimeoutMs = 20000;
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");

// The texts of the log's lines, without their stamps and levels.
QStringList logTexts(const QString &file)
{
    // Stamp, level and category, then the text as group 1. The category may hold neither a colon
    // nor a space, so the first ": " after it ends the prefix and later ones stay in the text:
    // "STAMP LEVEL a.b: Status: x" gives "Status: x". Static, so that the pattern is compiled
    // once.
    static const QRegularExpression linePattern(
        QStringLiteral("^\\S+ \\w+ [\\w.]+: (.*)$"));
    QStringList texts;
    const QStringList lines = QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // What does not have a log line's form is dropped, such as the empty string that split()
        // leaves after the last newline.
        const QRegularExpressionMatch match = linePattern.match(line);
        if (match.hasMatch())
            texts << match.captured(1);
    }
    return texts;
}

QByteArray firmwareImage(int size)
{
    QByteArray image(size, '\0');
    // The bytes run 3, 10, 17 and so on, and wrap below 251 (i = 36 gives 255 % 251 = 4). As 251
    // is a prime, the pattern repeats only after 251 bytes, out of step with blocks of a power of
    // two.
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + 3) % 251);
    return image;
}

// The update client alone, with every status bar line it sends.
struct Client
{
    explicit Client(const QUrl &baseUrl, const QString &user, const QString &password)
        : updater(scanner)
        , states(&updater, &onlineupdate::serviceStateChanged)
        , firmware(&updater, &onlineupdate::gotFirmware)
    {
        // The spies are connected by now, so a state sent while the address and the login are set
        // is recorded too.
        updater.setBaseUrl(baseUrl.toString());
        updater.setCredentials(user, password);
    }
    // The newest text sent to the status bar, or a null string when none was sent: last() on an
    // empty spy is not allowed, and a comparison with the expected text then fails in the ordinary
    // way.
    QString lastState() const
    {
        return states.isEmpty() ? QString() : states.last().first().toString();
    }

    // Members are built in this order, whatever the initialiser list says: updater is made from
    // scanner, and the spies connect to updater. They go in reverse, so scanner outlives the
    // client that was given it.
    FakeDeviceScanner scanner;
    onlineupdate updater;
    QSignalSpy states;
    QSignalSpy firmware;
};

} // namespace

// Drives the update client against peers that fail in known ways and compares the texts it gives.
// manifestFaults() uses the whole window; the other tests use the bare Client with the shared
// service, whose manifest each of them sets anew. A fault is brought about in the peer, the
// address or the time limits, then read back from the status line, standard error or the log file.
// basicLoginCharset() looks at the other end instead: the bytes of the login as a service of its
// own received them.
class tst_NetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manifestFaults_data();
    void manifestFaults();
    void silentPeers_data();
    void silentPeers();
    void firmwareFaults_data();
    void firmwareFaults();
    void listOfCarsFault();
    void basicLoginCharset_data();
    void basicLoginCharset();

private:
    NetworkFaultPeers peers;
    // One server for silentPeers(), firmwareFaults() and listOfCarsFault(). Whatever a test
    // changes in it lasts into the next one, so each sets the manifest it needs and silentPeers()
    // puts the behaviour back.
    HttpsUpdateService service; // the build's trusted certificate
};

// Qt Test runs this before the first data function. That matters here, as the rows are made from
// running peers: manifestFaults_data() reads peers.cases() and firmwareFaults_data() builds
// addresses with service.urlFor().
void tst_NetworkFaults::initTestCase()
{
    // QSignalSpy can keep a signal's argument only when its type is known to the meta-object
    // system; the tests read the state back with value<downloadState_t>().
    qRegisterMetaType<downloadState_t>("downloadState_t");
    QVERIFY2(peers.start(), qPrintable(peers.errorString()));
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(NetworkFaultPeers::serviceUser(), NetworkFaultPeers::servicePassword());
}

void tst_NetworkFaults::manifestFaults_data()
{
    QTest::addColumn<NetworkFaultPeers::Case>("fault");
    // The peers supply the expected texts along with each fault, so a case added there becomes a
    // row here with no change to this file.
    for (const NetworkFaultPeers::Case &fault : peers.cases())
        QTest::newRow(qPrintable(fault.name)) << fault;
}

// The window as a technician starts it, its settings and proxy pointing at the row's peer.
void tst_NetworkFaults::manifestFaults()
{
    QFETCH(NetworkFaultPeers::Case, fault);

    EnvironmentOverride environment;
    // The environment and the settings are in place before the window is built, as it starts its
    // request on its own. HTTPS_PROXY is overridden as well, so that a value from the shell
    // running the tests does not decide a row.
    environment.set("https_proxy", fault.httpsProxy.isEmpty() ? QByteArray() : fault.httpsProxy);
    environment.set("HTTPS_PROXY", QByteArray());
    IsolatedSettings settings;
    settings.pointAt(fault.baseUrl, NetworkFaultPeers::serviceUser(), fault.password);
    settings.setUser(QStringLiteral("UpdateService/caCertificates"), fault.caCertificates);
    // The expected text can name the settings file, whose path is known only once IsolatedSettings
    // exists; hence a placeholder in the row. replace() works in place, so it is given a copy of
    // the row's text.
    const QString reason = QString(fault.reason)
                               .replace(NetworkFaultPeers::settingsPlaceholder(),
                                        settings.userFile());
    const QString statusLine = QString(fault.statusLine)
                                   .replace(NetworkFaultPeers::settingsPlaceholder(),
                                            settings.userFile());

    QTemporaryDir logFolder;
    // Log and capture start before the window, to catch what it reports from its construction on.
    // The log and the window are held by pointers so that they can be closed in the middle of the
    // test, in the order the checks need.
    auto log = std::make_unique<SupportLog>(logFolder.path());
    StandardErrorCapture capture;
    QVERIFY(capture.isActive());
    FakeDeviceScanner scanner;
    auto window = std::make_unique<MainWindow>(scanner);
    auto *status = window->findChild<QLabel *>(QStringLiteral("serviceStatus"));
    QVERIFY(status);
    // The label may pass through other texts while the request runs, so it is polled until the
    // final one appears.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), statusLine, replyTimeoutMs);
    // Only a row without a problem may end with a manifest; such a row shows that the set-up
    // itself works.
    QCOMPARE(window->updater->manifestReady(), fault.problem.isEmpty());
    // The order counts from here on. The label belongs to the window, so its text is copied first;
    // the window goes before the capture ends, so that output from its closing is included; the
    // log's file name is asked for while the log still exists, and the file is read after it is
    // closed.
    const QString shown = status->text();
    window.reset();
    const QByteArray captured = capture.finish();
    const QString file = log->currentFile();
    log.reset();

    const QStringList texts = logTexts(file);
    const QList<QByteArray> failures = StandardErrorCapture::downloadFailureLines(captured);
    if (fault.problem.isEmpty()) {
        QVERIFY2(failures.isEmpty(), captured.constData());
        QVERIFY(texts.filter(QStringLiteral("Manifest not loaded")).isEmpty());
    } else if (fault.problem == QLatin1String("address")) {
        // Not asked at all.
        QVERIFY2(failures.isEmpty(), captured.constData());
        // An address that cannot be used is reported under the program's name, without the
        // "Download of ... failed" form, since no download was begun.
        QVERIFY2(captured.contains("Flashmate: " + reason.toLocal8Bit() + '\n'),
                 captured.constData());
        QVERIFY2(texts.contains(QStringLiteral("Manifest not loaded: ") + reason),
                 qPrintable(texts.join(QLatin1Char('\n'))));
    } else {
        const QByteArray expected = "Download of " + QUrl(fault.baseUrl).toEncoded()
                                    + " failed: " + reason.toLocal8Bit() + '\n';
        // The whole list is compared, so the failure must be printed exactly once: a second line
        // for the same request fails the row as a wrong text does.
        QVERIFY2(failures == QList<QByteArray>{expected},
                 qPrintable(QStringLiteral("expected %1, got %2")
                                .arg(QString::fromLocal8Bit(expected),
                                     QString::fromLocal8Bit(captured))));
        QVERIFY2(texts.contains(QStringLiteral("Manifest not loaded: ") + reason),
                 qPrintable(texts.join(QLatin1Char('\n'))));
    }
    // The proxy's login and the service's password stay out of every text.
    const QString everything = QString::fromLocal8Bit(captured) + texts.join(QLatin1Char('\n'))
                               + shown;
    for (const QString &secret : NetworkFaultPeers::secrets())
        QVERIFY2(!everything.contains(secret), qPrintable(secret));
}

// Peers that let the time run out: the stall time-out and the bound for the firmware's size,
// scaled down through the client's test hooks.
void tst_NetworkFaults::silentPeers_data()
{
    QTest::addColumn<QString>("peer");    // "tcp": accepts and never speaks TLS; else a path
    QTest::addColumn<HttpsUpdateService::Behaviour>("behaviour");
    QTest::addColumn<bool>("firmware");   // the manifest loads, the firmware is the one asked
    QTest::addColumn<QString>("linePattern"); // the firmware's line, or standard error's reason
    QTest::addColumn<QString>("statusPattern");

    using B = HttpsUpdateService::Behaviour;
    // The port is chosen by the system at each run, so the patterns allow any number. The
    // behaviour column has no effect in this row, as no path of the service is involved.
    QTest::newRow("no TLS handshake ever")
        << QStringLiteral("tcp") << B::Normal << false
        << QStringLiteral("^the connection to 127\\.0\\.0\\.1:\\d+ timed out$")
        << QStringLiteral("^Update service: the connection to 127\\.0\\.0\\.1:\\d+ timed out\\. "
                          "Check the network connection\\.$");
    // The text says 30 s although the test cuts the stall time-out to 300 ms: the wording does not
    // follow the test hook.
    QTest::newRow("manifest never answered")
        << HttpsUpdateService::manifestPath() << B::NeverReply << false
        << QStringLiteral("^no data from the service for 30 s$")
        << QStringLiteral("^Update service: no data from the service for 30 s$");
    QTest::newRow("firmware never answered")
        << firmwarePath << B::NeverReply << true
        << QStringLiteral("^Download failed \\(no data from the service for 30 s\\)$")
        << QStringLiteral("^Update service: no data from the service for 30 s$");
    // 20000 is the size of the image that silentPeers() puts up; change both together. The bytes
    // received and the seconds depend on the machine's speed and are left open.
    QTest::newRow("firmware drips")
        << firmwarePath << B::Drip << true
        << QStringLiteral("^Download failed \\(too slow: \\d+ of 20000 bytes in \\d+ s\\)$")
        << QStringLiteral("^Update service: the download was too slow$");
}

void tst_NetworkFaults::silentPeers()
{
    QFETCH(QString, peer);
    QFETCH(HttpsUpdateService::Behaviour, behaviour);
    QFETCH(bool, firmware);
    QFETCH(QString, linePattern);
    QFETCH(QString, statusPattern);

    // Listening is enough for the TCP connection to succeed; nothing here ever reads or writes on
    // it, so the client's TLS handshake gets no answer. Without a port argument, listen() takes a
    // free one.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    const QUrl baseUrl = peer == QLatin1String("tcp")
                             ? QUrl(QStringLiteral("https://127.0.0.1:%1/api/firmware/")
                                        .arg(mute.serverPort()))
                             : service.baseUrl();
    service.setFile(firmwarePath, firmwareImage(20000));
    service.setManifest("<firmware><model id=\"58012\" version=\"1.05\" url=\""
                        + service.urlFor(firmwarePath).toEncoded() + "\"/></firmware>");
    service.setDripInterval(200);
    const QString path = peer == QLatin1String("tcp") ? QString() : peer;
    if (!path.isEmpty())
        service.setBehaviour(path, behaviour);
    // Runs on every way out, including the early return of a failed QVERIFY. Otherwise the row
    // with the silent manifest would leave the shared service mute, and the firmware rows after it
    // could not load theirs.
    const auto normalAgain = qScopeGuard([&] {
        if (!path.isEmpty())
            service.setBehaviour(path, HttpsUpdateService::Behaviour::Normal);
    });

    Client client(baseUrl, NetworkFaultPeers::serviceUser(), NetworkFaultPeers::servicePassword());
    // Where the manifest is the silent part, the stall is shortened before the request. The
    // firmware rows load the manifest with the normal time-out, so that a slow machine does not
    // fail them at this step.
    if (!firmware)
        client.updater.setTransferStallTimeout(std::chrono::milliseconds(300));
    StandardErrorCapture capture;
    // finished() comes for failed replies as well, so the wait ends in all rows and
    // manifestReady() tells the outcomes apart.
    QSignalSpy manifestDone(client.updater.manifestManager(), &QNetworkAccessManager::finished);
    client.updater.requestManifest();
    QVERIFY(manifestDone.wait(replyTimeoutMs));
    QCOMPARE(client.updater.manifestReady(), firmware);
    const QByteArray captured = capture.finish();

    QString line;
    if (firmware) {
        // Only a silent transfer waits for the shortened stall; the drip meets the bound for
        // its size: 1 s, plus 0.1 s for every 4 KiB.
        if (behaviour == HttpsUpdateService::Behaviour::NeverReply)
            client.updater.setTransferStallTimeout(std::chrono::milliseconds(300));
        // For 20000 bytes that is 1 s plus about 4.9 times 0.1 s, so roughly 1.5 s. The silent row
        // gets the same bound but reaches its 300 ms stall first, and so reports the missing data,
        // not the slowness.
        client.updater.setFirmwareDurationBound(
            {std::chrono::milliseconds(1000), std::chrono::milliseconds(100), 4096});
        client.updater.startUpdate(QStringLiteral("58012"));
        QTRY_COMPARE_WITH_TIMEOUT(client.firmware.count(), 1, replyTimeoutMs);
        QCOMPARE(client.firmware.first().at(0).value<downloadState_t>(), DOWNLOAD_FAILED);
        line = client.firmware.first().at(1).toString();
    } else {
        const QList<QByteArray> failures = StandardErrorCapture::downloadFailureLines(captured);
        QCOMPARE(failures.size(), 1);
        const QByteArray failure = failures.first().trimmed();
        // Cuts the reason out of "Download of ADDRESS failed: REASON". The colons within the
        // address are followed by a slash or the port, never by a space, so the first ": " is the
        // one after "failed".
        line = QString::fromLocal8Bit(failure.mid(failure.indexOf(": ") + 2));
    }
    // The patterns are anchored at both ends, so hasMatch() compares the entire text.
    QVERIFY2(QRegularExpression(linePattern).match(line).hasMatch(), qPrintable(line));
    QVERIFY2(QRegularExpression(statusPattern).match(client.lastState()).hasMatch(),
             qPrintable(client.lastState()));
}

// The firmware names its fault as the manifest does; the status bar says it too.
void tst_NetworkFaults::firmwareFaults_data()
{
    QTest::addColumn<QString>("address"); // of the firmware
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("statusLine");

    // No file is ever set for this path, so the service answers 404. The line in the window keeps
    // Qt's own error text in brackets; the status bar leaves it out.
    const QString missing = service.urlFor(QStringLiteral("/files/missing.bin")).toString();
    QTest::newRow("404") << missing
                         << QStringLiteral("Download failed (the service answered with HTTP "
                                           "status 404 (Error transferring %1 - server "
                                           "replied: Not Found))")
                                .arg(missing)
                         << QStringLiteral("Update service: the service answered with HTTP "
                                           "status 404");
    // Relies on nothing listening on port 1 of the loopback address, where the system then refuses
    // at once.
    const QString closed = QStringLiteral("https://127.0.0.1:1/files/fw.bin");
    QTest::newRow("connection refused")
        << closed
        << QStringLiteral("Download failed (the service at 127.0.0.1:1 refused the connection "
                          "(Connection refused))")
        << QStringLiteral("Update service: the service at 127.0.0.1:1 refused the connection. "
                          "Check the service address.");
}

void tst_NetworkFaults::firmwareFaults()
{
    QFETCH(QString, address);
    QFETCH(QString, line);
    QFETCH(QString, statusLine);

    // Only the firmware's address is faulty. The manifest comes from the working service, so the
    // client gets as far as the download.
    service.setManifest("<firmware><model id=\"58012\" version=\"1.05\" url=\""
                        + address.toUtf8() + "\"/></firmware>");
    QTemporaryDir logFolder;
    auto log = std::make_unique<SupportLog>(logFolder.path());
    Client client(service.baseUrl(), NetworkFaultPeers::serviceUser(),
                  NetworkFaultPeers::servicePassword());
    QSignalSpy manifestDone(client.updater.manifestManager(), &QNetworkAccessManager::finished);
    client.updater.requestManifest();
    QVERIFY(manifestDone.wait(replyTimeoutMs));
    // The starting point: the fault found in the status later can then only stem from the
    // firmware.
    QCOMPARE(client.lastState(), QStringLiteral("Update service: connected"));

    client.updater.startUpdate(QStringLiteral("58012"));
    QTRY_COMPARE_WITH_TIMEOUT(client.firmware.count(), 1, replyTimeoutMs);
    QCOMPARE(client.firmware.first().at(1).toString(), line);
    QCOMPARE(client.lastState(), statusLine);
    const QString file = log->currentFile();
    log.reset();
    QVERIFY(logTexts(file).contains(QStringLiteral("Status: ") + line));
}

void tst_NetworkFaults::listOfCarsFault()
{
    const QString missing = service.urlFor(QStringLiteral("/files/cars.xml")).toString();
    service.setManifest("<firmware><model id=\"toneliftlistofcars\" version=\"7.00\" url=\""
                        + missing.toUtf8() + "\"/></firmware>");
    QTemporaryDir logFolder;
    auto log = std::make_unique<SupportLog>(logFolder.path());
    Client client(service.baseUrl(), NetworkFaultPeers::serviceUser(),
                  NetworkFaultPeers::servicePassword());
    QSignalSpy carsDone(client.updater.listOfCarsManager(), &QNetworkAccessManager::finished);
    StandardErrorCapture capture;
    // The list is asked for before the manifest that holds its address, so the client has to
    // remember the request until the manifest is there. carsDone watches the list's own manager;
    // the manifest's reply does not end the wait.
    client.updater.requestListOfCars(3);
    client.updater.requestManifest();
    QVERIFY(carsDone.wait(replyTimeoutMs));
    const QByteArray captured = capture.finish();

    const QString reason = QStringLiteral("the service answered with HTTP status 404 (Error "
                                          "transferring %1 - server replied: Not Found)")
                               .arg(missing);
    // Exactly one line, for the list's address: the manifest, which did load, must not be
    // reported.
    QCOMPARE(StandardErrorCapture::downloadFailureLines(captured),
             QList<QByteArray>{"Download of " + missing.toUtf8() + " failed: "
                               + reason.toLocal8Bit() + '\n'});
    QCOMPARE(client.lastState(),
             QStringLiteral("Update service: the service answered with HTTP status 404"));
    // The body of an error answer must not pass for a list.
    QVERIFY(client.updater.listOfCarsData().isEmpty());
    const QString file = log->currentFile();
    log.reset();
    QVERIFY(logTexts(file).contains(QStringLiteral("List of cars not loaded: ") + reason));
}

// RFC 7617: the login goes out in UTF-8 when the challenge carries charset="UTF-8", in
// Latin-1 otherwise; the firmware on the service's origin gets the same.
void tst_NetworkFaults::basicLoginCharset_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("charset"); // the challenge's
    QTest::addColumn<QByteArray>("sent");    // user:password as the service received it

    // The u umlaut is U+00FC: the single byte FC in Latin-1, the two bytes C3 BC in UTF-8. In the
    // expected bytes, a hex escape runs on for as long as hex digits follow; "n" and "r" end it,
    // while a letter from a to f would be taken into it.
    const QString green = QStringLiteral("gr\u00FCn");
    const QString user = NetworkFaultPeers::serviceUser();
    QTest::newRow("UTF-8 challenge") << user << green << QByteArray("UTF-8")
                                     << QByteArray("workshop:gr\xC3\xBCn");
    QTest::newRow("no charset: Latin-1") << user << green << QByteArray()
                                         << QByteArray("workshop:gr\xFCn");
    QTest::newRow("UTF-8 challenge, user beyond ASCII")
        << QStringLiteral("J\u00FCrgen") << green << QByteArray("UTF-8")
        << QByteArray("J\xC3\xBCrgen:gr\xC3\xBCn");
    // ASCII characters have the same bytes in both encodings, so the charset must make no
    // difference here.
    QTest::newRow("UTF-8 challenge, ASCII login")
        << user << NetworkFaultPeers::servicePassword() << QByteArray("UTF-8")
        << (user + QLatin1Char(':') + NetworkFaultPeers::servicePassword()).toLatin1();
}

void tst_NetworkFaults::basicLoginCharset()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, sent);

    // A service for each row, as login and charset differ and requests() must hold this row's
    // requests only.
    HttpsUpdateService charsetService;
    QVERIFY2(charsetService.startTrusted(), qPrintable(charsetService.errorString()));
    charsetService.setCredentials(user, password);
    charsetService.setChallengeCharset(charset);
    charsetService.setFile(firmwarePath, firmwareImage(3000));
    charsetService.setManifest("<firmware><model id=\"58012\" version=\"1.05\" url=\""
                               + charsetService.urlFor(firmwarePath).toEncoded()
                               + "\"/></firmware>");

    Client client(charsetService.baseUrl(), user, password);
    QSignalSpy manifestDone(client.updater.manifestManager(), &QNetworkAccessManager::finished);
    client.updater.requestManifest();
    QVERIFY(manifestDone.wait(replyTimeoutMs));
    QVERIFY(client.updater.manifestReady());
    client.updater.startUpdate(QStringLiteral("58012"));
    QTRY_COMPARE_WITH_TIMEOUT(client.firmware.count(), 1, replyTimeoutMs);
    QCOMPARE(client.firmware.first().at(0).value<downloadState_t>(), DOWNLOAD_FINISHED);

    QVector<HttpsUpdateService::Request> sentLogins;
    for (const HttpsUpdateService::Request &request : charsetService.requests()) {
        // Requests without a login are passed over, such as one sent before the challenge was
        // known.
        if (!request.authorization.isEmpty())
            sentLogins << request;
    }
    QVERIFY(!sentLogins.isEmpty());
    for (const HttpsUpdateService::Request &request : std::as_const(sentLogins)) {
        // mid(6) skips "Basic " and leaves the Base64 part; "d29ya3Nob3A6", for instance, decodes
        // to "workshop:". Comparing raw bytes shows the encoding, which a comparison of decoded
        // names alone would not.
        QCOMPARE(QByteArray::fromBase64(request.authorization.mid(6)), sent);
        QCOMPARE(request.user, user);
        QCOMPARE(request.password, password);
        QVERIFY(request.authorized);
    }
    // Shows that the loop has covered the firmware too: its request came last and carried the
    // login.
    QCOMPARE(sentLogins.last().path, firmwarePath);
}

// The window test needs a QApplication, which QTEST_MAIN creates when Qt Widgets is in use. The
// moc file is included because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_NetworkFaults)
#include "tst_networkfaults.moc"
