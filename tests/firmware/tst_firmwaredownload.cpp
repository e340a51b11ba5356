/*
 * Drives onlineupdate through whole firmware downloads from a local HTTPS service that asks for a
 * login and can misbehave on request. A test sets the manifest and the behaviour of a path, starts
 * an update in a Client and compares the status lines, the result signal, the image and the
 * requests. Three outcomes are told apart: a finished image, a failure that is signalled and
 * empties the image, and a request that ends without a signal. The service is shared by the test
 * functions; init() resets the manifest's behaviour, the request list and the cache folder.
 */
#include "dongleimages.h"
#include "fakedevicescanner.h"
#include "firmwarecache.h"
#include "httpsupdateservice.h"
#include "onlineupdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString serviceUser = QStringLiteral("flashmate");
// The password contains a colon, the character that separates user and password in the joined
// form; splitting anywhere but at the first one would cut it short.
const QString servicePassword = QStringLiteral("s3cret:pass");
constexpr int replyTimeoutMs = 15000;

const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
// The entry under the alias's own number. Its image differs from firmware, so using it by mistake
// would show in the data.
const QString aliasEntryPath = QStringLiteral("/files/fw-58231.bin");
const QString missingPath = QStringLiteral("/files/missing.bin");
const QString redirectPath = QStringLiteral("/files/moved.bin");
const QString emptyPath = QStringLiteral("/files/empty.bin");
const QString droppedPath = QStringLiteral("/files/dropped.bin");
const QString boundPath = QStringLiteral("/files/bound.bin");
// The number in the line stays 30 even with the shorter time-out below, so the pattern can spell
// it out.
const QString stalledTextPattern =
    QStringLiteral("^Download failed \\(no data from the service for 30 s\\)$");
// Stands in for the 30 s of the field, so that a stall shows within the test's patience.
constexpr std::chrono::milliseconds shortStall{300};

// Marks the place of gotFirmware among the status lines.
const QString gotFirmwareEvent = QStringLiteral("<gotFirmware>");

const QString finishedText = QStringLiteral("^Download finished$");
// Asks for something after the prefix, so a failure line without a reason does not pass.
const QString failedText = QStringLiteral("^Download failed \\S");

const QByteArray firmware = DongleImages::pattern(120000, 5);

QString sha256Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString attributeText(const QString &value)
{
    return value.toHtmlEscaped();
}

// One update client on the test service, with everything it reports in one ordered list.
class Client
{
public:
    // Declaration order matters: the updater is built on the scanner, and the spy connects to the
    // updater.
    explicit Client(const HttpsUpdateService &service)
        : updater(scanner)
        , results(&updater, &onlineupdate::gotFirmware)
    {
        updater.setBaseUrl(service.baseUrl().toString());
        updater.setCredentials(serviceUser, servicePassword);
        QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                         [this](const QString &line) { events << line; });
        // Runs in the same emission as the spy, which connected first. A wait on results.count()
        // therefore finds the event and the image recorded too.
        QObject::connect(&updater, &onlineupdate::gotFirmware, &updater,
                         [this](downloadState_t, const QString &) {
                             events << gotFirmwareEvent;
                             dataAtSignal = updater.firmwareData();
                         });
    }

    int pendingFirmwareReplies() const
    {
        // Replies are children of their manager until they are deleted, so 0 means that no
        // transfer was started or that its reply is already gone.
        return updater.firmwareManager()->findChildren<QNetworkReply *>().size();
    }
    downloadState_t state(int index = 0) const
    {
        return results.at(index).at(0).value<downloadState_t>();
    }
    QString text(int index = 0) const { return results.at(index).at(1).toString(); }

    FakeDeviceScanner scanner;
    onlineupdate updater;
    QSignalSpy results;
    QStringList events;
    QByteArray dataAtSignal;
};

} // namespace

class tst_FirmwareDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void download_data();
    void download();
    void requestDropped_data();
    void requestDropped();
    void failureAfterSuccessEmptiesFirmware();
    void credentials_data();
    void credentials();
    void bounds_data();
    void bounds();
    void insecureAddress_data();
    void insecureAddress();
    void manifestBounds_data();
    void manifestBounds();
    void failureLineHidesTheLogin();

private:
    QByteArray manifest(const QString &entryUrl, const QString &extraAttributes = {}) const;
    void fetchManifest(Client &client);
    QStringList requestedPaths() const;

    HttpsUpdateService service;
    QTemporaryDir cacheHome;
};

void tst_FirmwareDownload::initTestCase()
{
    // Needed before the first spy on gotFirmware, which stores the enum as a QVariant.
    qRegisterMetaType<downloadState_t>("downloadState_t");
    // Images checked by their sha256 are cached: in a folder of this test's own.
    QVERIFY(cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, firmware);
    service.setFile(aliasEntryPath, DongleImages::pattern(5000, 99));
    service.setFile(redirectPath, DongleImages::pattern(5000, 42));
    // Following the redirect would fetch a perfectly good image.
    service.setBehaviour(redirectPath, HttpsUpdateService::Behaviour::Redirect,
                         service.urlFor(firmwarePath).toEncoded());
    // The path has a body of its own, so it is the behaviour set next that makes the reply empty.
    service.setFile(emptyPath, DongleImages::pattern(5000, 1));
    service.setBehaviour(emptyPath, HttpsUpdateService::Behaviour::EmptyBody);
    service.setFile(droppedPath, DongleImages::pattern(400000, 2));
    service.setBehaviour(droppedPath, HttpsUpdateService::Behaviour::DropMidBody);
}

void tst_FirmwareDownload::init()
{
    // Every case downloads: nothing is left from an earlier one.
    const QString cacheFolder = FirmwareCache::defaultDirectory();
    // A failed check returns before the recursive delete, which could otherwise hit a folder
    // outside this test's own.
    QVERIFY(cacheFolder.startsWith(cacheHome.path() + QLatin1Char('/')));
    QDir(cacheFolder).removeRecursively();
    // requestDropped() and manifestBounds() leave the manifest path in another behaviour.
    // Resetting it here, and not at their end, also works after a check has failed and returned
    // early.
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::Normal);
    service.clearRequests();
}

// A manifest with the shared entry 58012 (under test), an entry of its own for the alias
// 58231 that must not be used, and an unrelated entry.
QByteArray tst_FirmwareDownload::manifest(const QString &entryUrl,
                                          const QString &extraAttributes) const
{
    // The entry 58013 points at a missing file, which failureAfterSuccessEmptiesFirmware() uses
    // for its failing download. extraAttributes go in unescaped, since callers pass finished
    // attribute text. One arg() call fills in the four markers together, so percent signs in the
    // addresses are not taken for markers.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmwarelist>\n"
                       "  <model id=\"58013\" version=\"2.00\" url=\"%1\"/>\n"
                       "  <model id=\"58012\" version=\"1.05\" url=\"%2\" %3/>\n"
                       "  <model id=\"58231\" version=\"9.00\" url=\"%4\"/>\n"
                       "</firmwarelist>\n")
            .arg(attributeText(service.urlFor(missingPath).toString()),
                 attributeText(entryUrl), extraAttributes,
                 attributeText(service.urlFor(aliasEntryPath).toString()));
    return xml.toUtf8();
}

// Callers check manifestReady afterwards.
void tst_FirmwareDownload::fetchManifest(Client &client)
{
    client.updater.requestManifest();
    // On a time-out the macro returns from this helper alone and the calling test runs on; hence
    // the check there.
    QTRY_VERIFY_WITH_TIMEOUT(client.updater.manifestReady(), replyTimeoutMs);
    // Drops the manifest request, so that what is recorded from here on belongs to the firmware.
    service.clearRequests();
}

QStringList tst_FirmwareDownload::requestedPaths() const
{
    // Paths in the order of their first request, without repeats: a login challenge can make the
    // client ask for the same path twice, and that must not look like a second address.
    QStringList paths;
    const QVector<HttpsUpdateService::Request> requests = service.requests();
    for (const HttpsUpdateService::Request &request : requests) {
        if (!paths.contains(request.path))
            paths << request.path;
    }
    return paths;
}

void tst_FirmwareDownload::download_data()
{
    QTest::addColumn<QString>("article");
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QString>("extraAttributes");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<bool>("expectResult");
    // The state travels as int so that a row without a result can hold -1, which is then not
    // compared.
    QTest::addColumn<int>("expectedState");
    QTest::addColumn<QString>("textPattern");

    const QString sha = sha256Of(firmware);
    const QString shaAttribute = QStringLiteral("sha256=\"%1\"");
    const QStringList looking{QStringLiteral("looking for 58012")};

    QTest::newRow("entry of the article") << QStringLiteral("58012") << firmwarePath << QString()
                                          << looking << true << int(DOWNLOAD_FINISHED)
                                          << finishedText;
    // The manifest does have an entry for 58231, with version 9.00 and another image. The alias
    // goes to 58012 all the same, and the status line says so.
    QTest::newRow("alias uses the shared entry")
        << QStringLiteral("58231") << firmwarePath << QString()
        << QStringList{QStringLiteral("looking for 58231"),
                       QStringLiteral("Using 58012 as update")}
        << true << int(DOWNLOAD_FINISHED) << finishedText;
    // Without an entry the user gets two lines and no gotFirmware, unlike a failed download.
    QTest::newRow("no entry") << QStringLiteral("47110") << firmwarePath << QString()
                              << QStringList{QStringLiteral("looking for 47110"),
                                             QStringLiteral("No updatefile found. Please "
                                                            "contact Brevant support")}
                              << false << -1 << QString();
    QTest::newRow("HTTP 404") << QStringLiteral("58012") << missingPath << QString() << looking
                              << true << int(DOWNLOAD_FAILED) << failedText;
    QTest::newRow("redirect") << QStringLiteral("58012") << redirectPath << QString() << looking
                              << true << int(DOWNLOAD_FAILED) << failedText;
    QTest::newRow("empty body") << QStringLiteral("58012") << emptyPath << QString() << looking
                                << true << int(DOWNLOAD_FAILED) << failedText;
    QTest::newRow("link dropped mid-body")
        << QStringLiteral("58012") << droppedPath << QString() << looking << true
        << int(DOWNLOAD_FAILED) << failedText;
    QTest::newRow("sha256 matches, lower case")
        << QStringLiteral("58012") << firmwarePath << shaAttribute.arg(sha.toLower()) << looking
        << true << int(DOWNLOAD_FINISHED) << finishedText;
    QTest::newRow("sha256 matches, upper case")
        << QStringLiteral("58012") << firmwarePath << shaAttribute.arg(sha.toUpper()) << looking
        << true << int(DOWNLOAD_FINISHED) << finishedText;
    // Well formed, but taken over the image without its last byte, so it reaches the comparison
    // and fails there.
    QTest::newRow("sha256 mismatch")
        << QStringLiteral("58012") << firmwarePath
        << shaAttribute.arg(sha256Of(firmware.left(firmware.size() - 1))) << looking << true
        << int(DOWNLOAD_FAILED) << QStringLiteral("^Download failed \\(sha256 mismatch\\)$");

    // The image served is the right one in these rows, so it is the attribute that fails them, and
    // the path is still expected to be requested. An empty value counts as malformed too: it is
    // not treated like a missing attribute, with which the first row succeeds.
    const QStringList malformed{sha.left(63), sha + QLatin1Char('0'),
                                sha.left(63) + QLatin1Char('g'), QLatin1Char(' ') + sha,
                                QString()};
    // Goes with malformed by index, so the two lists have to keep the same order and length.
    const char *names[] = {"63 digits", "65 digits", "non-hex digit", "leading blank",
                           "empty"};
    for (int i = 0; i < malformed.size(); ++i) {
        QTest::addRow("sha256 malformed: %s", names[i])
            << QStringLiteral("58012") << firmwarePath << shaAttribute.arg(malformed.at(i))
            << looking << true << int(DOWNLOAD_FAILED) << failedText;
    }
}

void tst_FirmwareDownload::download()
{
    QFETCH(QString, article);
    QFETCH(QString, entryPath);
    QFETCH(QString, extraAttributes);
    QFETCH(QStringList, expectedLines);
    QFETCH(bool, expectResult);
    QFETCH(int, expectedState);
    QFETCH(QString, textPattern);

    service.setManifest(manifest(service.urlFor(entryPath).toString(), extraAttributes));
    Client client(service);
    fetchManifest(client);
    QVERIFY(client.updater.manifestReady());
    // Bytes that are neither the new image nor empty: a failure that left the old image in place
    // would be caught at the end.
    client.updater.setFirmwareDataForTests("image of an earlier download");

    client.updater.startUpdate(article);
    // A missing entry is settled inside startUpdate(), so these checks run without waiting.
    if (!expectResult) {
        QCOMPARE(client.events, expectedLines);
        QCOMPARE(client.pendingFirmwareReplies(), 0);
        QCOMPARE(client.results.count(), 0);
        return;
    }
    // Compared before the event loop runs: the lines belong to the start of the update, and the
    // later comparison shows that only the signal follows them.
    QCOMPARE(client.events, expectedLines);
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    QCOMPARE(client.events, expectedLines + QStringList{gotFirmwareEvent});
    QCOMPARE(int(client.state()), expectedState);
    QVERIFY2(QRegularExpression(textPattern).match(client.text()).hasMatch(),
             qPrintable(client.text()));
    // Nothing but the path of the entry is fetched: no redirect is followed.
    QCOMPARE(requestedPaths(), QStringList{entryPath});

    // A failed download hands over an empty array, both during the signal and after it.
    const QByteArray expectedData = expectedState == DOWNLOAD_FINISHED ? firmware : QByteArray();
    QCOMPARE(client.dataAtSignal, expectedData);
    QCOMPARE(client.updater.firmwareData(), expectedData);
}

void tst_FirmwareDownload::requestDropped_data()
{
    QTest::addColumn<bool>("fetch");
    QTest::addColumn<bool>("manifestFails");
    QTest::addColumn<QString>("article");

    QTest::newRow("manifest not fetched") << false << false << QStringLiteral("58012");
    QTest::newRow("manifest download failed") << true << true << QStringLiteral("58012");
    QTest::newRow("empty article number") << true << false << QString();
}

void tst_FirmwareDownload::requestDropped()
{
    QFETCH(bool, fetch);
    QFETCH(bool, manifestFails);
    QFETCH(QString, article);

    service.setManifest(manifest(service.urlFor(firmwarePath).toString()));
    if (manifestFails) {
        service.setBehaviour(HttpsUpdateService::manifestPath(),
                             HttpsUpdateService::Behaviour::NotFound);
    }
    Client client(service);
    if (fetch) {
        // Waits for the reply itself: after a failed download manifestReady() stays false, and
        // fetchManifest() would run into its time-out.
        QSignalSpy manifestDone(client.updater.manifestManager(),
                                &QNetworkAccessManager::finished);
        client.updater.requestManifest();
        QTRY_COMPARE_WITH_TIMEOUT(manifestDone.count(), 1, replyTimeoutMs);
        QCOMPARE(client.updater.manifestReady(), !manifestFails);
    }
    service.clearRequests();
    // In contrast to a failed download, a dropped request leaves the earlier image as it was.
    client.updater.setFirmwareDataForTests("kept");

    client.updater.startUpdate(article);
    // Checked without waiting: the updater has to stay silent, and the count of pending replies
    // shows that no download is under way.
    QCOMPARE(client.events, QStringList());
    QCOMPARE(client.pendingFirmwareReplies(), 0);
    QCOMPARE(client.results.count(), 0);
    QCOMPARE(client.updater.firmwareData(), QByteArray("kept"));
}

void tst_FirmwareDownload::failureAfterSuccessEmptiesFirmware()
{
    service.setManifest(manifest(service.urlFor(firmwarePath).toString()));
    Client client(service);
    fetchManifest(client);
    QVERIFY(client.updater.manifestReady());

    client.updater.startUpdate(QStringLiteral("58012"));
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    QCOMPARE(client.state(0), DOWNLOAD_FINISHED);
    QCOMPARE(client.updater.firmwareData(), firmware);

    // The same client goes from success to failure, so the image from the first round is really
    // there to be dropped.
    client.updater.startUpdate(QStringLiteral("58013")); // its entry points at a 404
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 2, replyTimeoutMs);
    QCOMPARE(client.state(1), DOWNLOAD_FAILED);
    QVERIFY(client.text(1).startsWith(QLatin1String("Download failed ")));
    // Already empty during the signal, so a receiver that ignores the state finds no old image.
    QCOMPARE(client.dataAtSignal, QByteArray());
    QCOMPARE(client.updater.firmwareData(), QByteArray());
}

// The firmware request answers the service's own challenge; an address on any other origin
// gets no credentials, even from the same server.
void tst_FirmwareDownload::credentials_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("credentialsSent");

    QTest::newRow("service origin") << QStringLiteral("127.0.0.1") << true;
    // Both names lead to the same server, but an origin includes the host as written, so this
    // address is a different one.
    QTest::newRow("other origin") << QStringLiteral("localhost") << false;
}

void tst_FirmwareDownload::credentials()
{
    QFETCH(QString, host);
    QFETCH(bool, credentialsSent);

    Client client(service);
    // Stored directly, so that the firmware request is this client's first exchange with
    // the service and meets its challenge.
    client.updater.manifestSource().putForTest(
        manifest(service.urlFor(firmwarePath, host).toString()), true);
    // Compared as a difference below, since earlier cases may have raised the counter.
    const int challengesBefore = service.authenticationChallenges();

    client.updater.startUpdate(QStringLiteral("58012"));
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    // Both rows must be challenged; otherwise missing credentials could simply mean that nobody
    // asked for them.
    QVERIFY(service.authenticationChallenges() > challengesBefore);

    // Collected over the whole exchange, because a request can go out without credentials before
    // the challenge. authorized needs a login that the service accepted; anyAuthorization notices
    // one that was sent at all, even if it was refused.
    bool authorized = false;
    bool anyAuthorization = false;
    const QVector<HttpsUpdateService::Request> requests = service.requests();
    for (const HttpsUpdateService::Request &request : requests) {
        QCOMPARE(request.path, firmwarePath);
        authorized = authorized || (request.authorized && !request.authorization.isEmpty());
        anyAuthorization = anyAuthorization || !request.authorization.isEmpty();
    }
    QCOMPARE(authorized, credentialsSent);
    QCOMPARE(anyAuthorization, credentialsSent);
    QCOMPARE(client.state(), credentialsSent ? DOWNLOAD_FINISHED : DOWNLOAD_FAILED);
    QCOMPARE(client.dataAtSignal, credentialsSent ? firmware : QByteArray());
}

// Nothing that could not fit on the dongle is downloaded, and no silent service is waited
// for without end.
void tst_FirmwareDownload::bounds_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<HttpsUpdateService::Behaviour>("behaviour");
    QTest::addColumn<QString>("textPattern");

    using Behaviour = HttpsUpdateService::Behaviour;
    // Together with the next row this fixes the limit: 512000 bytes pass, 512001 do not.
    QTest::newRow("exactly the dongle's size") << 512000 << Behaviour::Normal << finishedText;
    QTest::newRow("one byte more than the dongle holds")
        << 512001 << Behaviour::Normal
        << QStringLiteral("^Download failed \\(firmware larger than the dongle\\)$");
    QTest::newRow("far larger than the dongle")
        << 4 * 1024 * 1024 << Behaviour::Normal
        << QStringLiteral("^Download failed \\(firmware larger than the dongle\\)$");
    // The size of the body plays no part here, as the service does not answer.
    QTest::newRow("service stays silent") << 1000 << Behaviour::NeverReply << stalledTextPattern;
    // A byte now and then never stalls; the bound for the size ends it (scaled down below).
    QTest::newRow("service drips")
        << 20000 << Behaviour::Drip
        << QStringLiteral("^Download failed \\(too slow: [0-9]+ of 20000 bytes in [0-9]+ s\\)$");
}

void tst_FirmwareDownload::bounds()
{
    QFETCH(int, bodyBytes);
    QFETCH(HttpsUpdateService::Behaviour, behaviour);
    QFETCH(QString, textPattern);

    const QByteArray body = DongleImages::pattern(bodyBytes, 9);
    service.setFile(boundPath, body);
    service.setBehaviour(boundPath, behaviour);
    service.setManifest(manifest(service.urlFor(boundPath).toString()));
    Client client(service);
    fetchManifest(client);
    // The manifest is fetched under the normal limits; the shortened ones are set afterwards and
    // meet the firmware transfer alone.
    QVERIFY(client.updater.manifestReady());
    // Only a silent service waits for the (shortened) stall time-out; a busy machine may pause
    // a real transfer for longer than that.
    if (behaviour == HttpsUpdateService::Behaviour::NeverReply)
        client.updater.setTransferStallTimeout(shortStall);
    // 1 s, plus 0.1 s for every 4 KiB: 1.5 s for the dripping 20000 bytes, which would take
    // 20000 times the interval.
    if (behaviour == HttpsUpdateService::Behaviour::Drip) {
        service.setDripInterval(200);
        client.updater.setFirmwareDurationBound(
            {std::chrono::milliseconds(1000), std::chrono::milliseconds(100), 4096});
    }

    client.updater.startUpdate(QStringLiteral("58012"));
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    QVERIFY2(QRegularExpression(textPattern).match(client.text()).hasMatch(),
             qPrintable(client.text()));
    // textPattern has already fixed the outcome for the row, so the state can pick the expected
    // image: the full body or nothing.
    const bool fits = client.state() == DOWNLOAD_FINISHED;
    QCOMPARE(client.updater.firmwareData(), fits ? body : QByteArray());
    // An aborted transfer must not leave its reply behind.
    QCOMPARE(client.pendingFirmwareReplies(), 0);
    service.setBehaviour(boundPath, HttpsUpdateService::Behaviour::Normal);
}

// Firmware from an address that anyone on the way could alter is only taken with a checksum.
void tst_FirmwareDownload::insecureAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withSha256");
    QTest::addColumn<bool>("requested");

    QTest::newRow("http without sha256")
        << QStringLiteral("http://127.0.0.1:1/files/fw.bin") << false << false;
    QTest::newRow("ftp without sha256")
        << QStringLiteral("ftp://127.0.0.1:1/files/fw.bin") << false << false;
    // Has no scheme at all, so it does not count as https.
    QTest::newRow("relative address without sha256")
        << QStringLiteral("files/fw.bin") << false << false;
    QTest::newRow("http with sha256") << QStringLiteral("http://127.0.0.1:1/files/fw.bin") << true
                                      << true;
}

void tst_FirmwareDownload::insecureAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, withSha256);
    QFETCH(bool, requested);

    const QString checksum =
        withSha256 ? QStringLiteral("sha256=\"%1\"").arg(sha256Of(firmware)) : QString();
    service.setManifest(manifest(address, checksum));
    Client client(service);
    fetchManifest(client);
    QVERIFY(client.updater.manifestReady());
    client.updater.setFirmwareDataForTests("image of an earlier download");

    client.updater.startUpdate(QStringLiteral("58012"));
    if (!requested) {
        // The refusal is signalled inside startUpdate(), before a request is made, and still
        // empties the earlier image.
        QCOMPARE(client.results.count(), 1);
        QCOMPARE(client.state(), DOWNLOAD_FAILED);
        QCOMPARE(client.text(),
                 QStringLiteral("Download failed (insecure firmware address without sha256)"));
        QCOMPARE(client.pendingFirmwareReplies(), 0);
        QCOMPARE(client.updater.firmwareData(), QByteArray());
        return;
    }
    // The reply is the proof that the checksum let the address through; the final state is
    // DOWNLOAD_FAILED in both branches.
    QCOMPARE(client.pendingFirmwareReplies(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    QCOMPARE(client.state(), DOWNLOAD_FAILED); // nothing listens there
}

// The manifest takes its failure path when it is absurdly large or never arrives.
void tst_FirmwareDownload::manifestBounds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<HttpsUpdateService::Behaviour>("behaviour");
    QTest::addColumn<bool>("ready");

    // Uses the service's address, which is known here because initTestCase() runs before the data
    // functions.
    const QByteArray entry = manifest(service.urlFor(firmwarePath).toString());
    const int limit = 16 * 1024 * 1024;
    using Behaviour = HttpsUpdateService::Behaviour;
    // Blanks after the root element are valid XML, so the padded manifest stays well formed and
    // its size alone decides: 16777216 bytes pass, one more does not.
    QTest::newRow("16 MiB") << entry + QByteArray(limit - entry.size(), ' ') << Behaviour::Normal
                            << true;
    QTest::newRow("one byte beyond 16 MiB")
        << entry + QByteArray(limit - entry.size() + 1, ' ') << Behaviour::Normal << false;
    QTest::newRow("service stays silent") << entry << Behaviour::NeverReply << false;
}

void tst_FirmwareDownload::manifestBounds()
{
    QFETCH(QByteArray, body);
    QFETCH(HttpsUpdateService::Behaviour, behaviour);
    QFETCH(bool, ready);

    service.setManifest(body);
    service.setBehaviour(HttpsUpdateService::manifestPath(), behaviour);
    Client client(service);
    // Set before requestManifest(), because here the manifest is the transfer that stalls.
    if (behaviour == HttpsUpdateService::Behaviour::NeverReply)
        client.updater.setTransferStallTimeout(shortStall);
    // 1 s, plus 0.1 s for every 4 KiB: 1.5 s for the dripping 20000 bytes, which would take
    // 20000 times the interval.
    if (behaviour == HttpsUpdateService::Behaviour::Drip) {
        service.setDripInterval(200);
        client.updater.setFirmwareDurationBound(
            {std::chrono::milliseconds(1000), std::chrono::milliseconds(100), 4096});
    }
    // finished is waited for instead of manifestReady(), which stays false in two of the rows. The
    // spy is there before the request, so the signal cannot be missed.
    QSignalSpy finished(client.updater.manifestManager(), &QNetworkAccessManager::finished);
    client.updater.requestManifest();
    QVERIFY(finished.wait(replyTimeoutMs));
    QCOMPARE(client.updater.manifestReady(), ready);
    // A refused manifest leaves no partial text behind.
    QCOMPARE(client.updater.manifestData().isEmpty(), !ready);
}

// A firmware address with a login in it: the network layer quotes the address in its error
// text, and the window must not show the password.
void tst_FirmwareDownload::failureLineHidesTheLogin()
{
    // A missing file makes the request fail, which is what brings the network layer's error text
    // into the line.
    QUrl address = service.urlFor(missingPath);
    address.setUserName(QStringLiteral("fwuser"));
    address.setPassword(QStringLiteral("fw-secret-77"));
    // QUrl::toString() keeps the password; toDisplayString() would remove it, and there would be
    // nothing to hide.
    service.setManifest(manifest(address.toString()));
    Client client(service);
    fetchManifest(client);
    QVERIFY(client.updater.manifestReady());

    client.updater.startUpdate(QStringLiteral("58012"));
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    QCOMPARE(client.state(), DOWNLOAD_FAILED);
    QVERIFY2(client.text().startsWith(QStringLiteral("Download failed ")),
             qPrintable(client.text()));
    // Searched for in the whole text, wherever the address may be quoted.
    QVERIFY2(!client.text().contains(QStringLiteral("fw-secret-77")), qPrintable(client.text()));
}

QTEST_GUILESS_MAIN(tst_FirmwareDownload)
#include "tst_firmwaredownload.moc"
