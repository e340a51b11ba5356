/*
 * Drives the updater's check for a newer list of cars against a local HTTPS service that each test
 * starts afresh. Control takes one of two ways: requestListOfCars arms a check that runs when the
 * next manifest arrives, while checkListOfCars runs one at once against a manifest planted with
 * putForTest. In both, the version in the manifest entry is weighed against the version the caller
 * knows, and the address decides whether a download may start. The tests read the outcome from the
 * reply objects under the network manager, the requests the service counted and the signals sent.
 * Reply counts must be taken before the event loop runs on, since finished replies are deleted
 * there.
 */
#include "fakedevicescanner.h"
#include "httpsupdateservice.h"
#include "onlineupdate.h"
#include "standarderrorcapture.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <memory>

namespace {

constexpr std::chrono::milliseconds replyTimeout{10000};
const QString serviceUser = QStringLiteral("update");
const QString servicePassword = QStringLiteral("Lc4-vN8q!tR2wY6z");
const QString carsPath = QStringLiteral("/cars/list.bin");
// The length counts 20 characters of text and 3 control bytes. Comparing the whole array later
// shows that the list arrives as binary data, byte for byte.
const QByteArray carsBody("opaque list of cars \x01\x02\x03", 23);

// version: the "version" attribute, or a null array for an entry without one.
QByteArray carsManifest(const QByteArray &version, const QString &url)
{
    QByteArray entry = "<model id=\"toneliftlistofcars\"";
    // Null and empty differ here: a null url leaves the attribute out, an empty one would write
    // url="". Both values go in unescaped, so callers must pass text without quotes or ampersands.
    if (!url.isNull())
        entry += " url=\"" + url.toUtf8() + '"';
    if (!version.isNull())
        entry += " version=\"" + version + '"';
    entry += "/>";
    // The firmware entry in front has a higher version, 9.99, so a lookup that took the first
    // model instead of matching the id would fail the rows that expect no download.
    return "<?xml version=\"1.0\"?>\n<firmware><model id=\"58012\" version=\"9.99\"/>" + entry
           + "</firmware>\n";
}

// Replies live as children of their manager until deleteLater has run, so a fresh manager
// shows at once whether a request went out.
int repliesOf(QNetworkAccessManager *manager)
{
    return manager->findChildren<QNetworkReply *>().size();
}

// Requests for path that carried the service's credentials, i.e. downloads that were served.
int servedRequestsFor(const HttpsUpdateService &service, const QString &path)
{
    int count = 0;
    // The const local keeps the loop below from detaching the shared vector.
    const QVector<HttpsUpdateService::Request> requests = service.requests();
    for (const HttpsUpdateService::Request &request : requests)
        count += request.path == path && request.authorized ? 1 : 0;
    return count;
}

} // namespace

class ListOfCarsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkAfterManifest_data();
    void checkAfterManifest();
    void armedAcrossFailedManifest();
    void failedDownloadEmptiesSilently_data();
    void failedDownloadEmptiesSilently();
    void addressOtherThanHttpsNeedsSha256_data();
    void addressOtherThanHttpsNeedsSha256();

private:
    bool fetchManifest();

    // Declared in the order of dependence: the updater is built on the scanner and talks to the
    // service, so destruction in reverse order takes it down first.
    std::unique_ptr<HttpsUpdateService> service;
    std::unique_ptr<FakeDeviceScanner> scanner;
    std::unique_ptr<onlineupdate> updater;
};

void ListOfCarsTest::initTestCase()
{
    // The certificate has to be trusted before the first request. A failure here ends the run
    // without any test, as each of them needs the service or its setup.
    QVERIFY(trustCertificateForTests(QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-cert.pem")));
}

// Runs before each data row too, so request counts and replies start from zero every time.
void ListOfCarsTest::init()
{
    service = std::make_unique<HttpsUpdateService>();
    QVERIFY2(service->start(QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-cert.pem"),
                            QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-key.pem")),
             qPrintable(service->errorString()));
    // The updater gets the same pair below. servedRequestsFor counts a request only if the service
    // found it authorized, so a mismatch would make the expected downloads read as 0.
    service->setCredentials(serviceUser, servicePassword);
    service->setFile(carsPath, carsBody);

    scanner = std::make_unique<FakeDeviceScanner>();
    updater = std::make_unique<onlineupdate>(*scanner);
    updater->setBaseUrl(service->baseUrl().toString());
    updater->setCredentials(serviceUser, servicePassword);
}

void ListOfCarsTest::cleanup()
{
    // The updater goes first because it refers to the scanner's object and may still have a
    // request open to the service.
    updater.reset();
    scanner.reset();
    service.reset();
}

// Returns true as soon as a reply has finished, even a failed one, so callers check manifestReady
// themselves. The spy is made before the request so that it cannot miss the signal. An armed check
// starts its download while the manifest's reply is being handled, so its reply object can be
// counted right after this returns.
bool ListOfCarsTest::fetchManifest()
{
    QSignalSpy done(updater->manifestManager(), &QNetworkAccessManager::finished);
    updater->requestManifest();
    return done.wait(int(replyTimeout.count()));
}

void ListOfCarsTest::checkAfterManifest_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<qint64>("knownVersion");
    QTest::addColumn<bool>("downloads");

    // A version becomes major * 100 + minor, so 2.10 is 210: no newer than 210, but newer than
    // 209.
    QTest::newRow("2.10 against 210") << QByteArray("2.10") << qint64(210) << false;
    QTest::newRow("2.10 against 209") << QByteArray("2.10") << qint64(209) << true;
    // The minor part is a number, not a decimal fraction: 2.1 is 201, not 210.
    QTest::newRow("2.1 against 201") << QByteArray("2.1") << qint64(201) << false;
    QTest::newRow("2.1 against 200") << QByteArray("2.1") << qint64(200) << true;
    // An entry without a version is absent, whatever version is known.
    QTest::newRow("no version against -1") << QByteArray() << qint64(-1) << false;
    QTest::newRow("no version against 0") << QByteArray() << qint64(0) << false;
}

void ListOfCarsTest::checkAfterManifest()
{
    QFETCH(QByteArray, version);
    QFETCH(qint64, knownVersion);
    QFETCH(bool, downloads);

    service->setManifest(carsManifest(version, service->urlFor(carsPath).toString()));
    QSignalSpy newList(updater.get(), &onlineupdate::newListOfCarsavailable);
    QSignalSpy messages(updater.get(), &onlineupdate::MessageBroadcast);

    // Arming must send nothing by itself, even with no manifest stored yet.
    updater->requestListOfCars(knownVersion);
    QCOMPARE(repliesOf(updater->listOfCarsManager()), 0);

    QVERIFY(fetchManifest());
    QVERIFY(updater->manifestReady());
    // The check is used up once a manifest has been handled, whether or not it led to a download.
    QVERIFY(!updater->listOfCarsRequested());
    QCOMPARE(repliesOf(updater->listOfCarsManager()), downloads ? 1 : 0);

    if (downloads) {
        // Waiting also lets the download finish, so the counts below are final for the rows that
        // expect one.
        QVERIFY(newList.wait(int(replyTimeout.count())));
        QCOMPARE(updater->listOfCarsData(), carsBody);
    }
    QCOMPARE(newList.count(), downloads ? 1 : 0);
    QCOMPARE(servedRequestsFor(*service, carsPath), downloads ? 1 : 0);
    QVERIFY(messages.isEmpty());
}

void ListOfCarsTest::armedAcrossFailedManifest()
{
    // The entry is 210 against a known 209, so the check would download if the failed manifest did
    // not hold it back.
    service->setManifest(carsManifest("2.10", service->urlFor(carsPath).toString()));
    service->setBehaviour(HttpsUpdateService::manifestPath(),
                          HttpsUpdateService::Behaviour::NotFound);
    QSignalSpy newList(updater.get(), &onlineupdate::newListOfCarsavailable);

    updater->requestListOfCars(209);
    // The capture spans the failed fetch alone, so exactly one failure line must come from it.
    StandardErrorCapture capture;
    QVERIFY(fetchManifest());
    QCOMPARE(StandardErrorCapture::downloadFailureLines(capture.finish()).size(), 1);
    QVERIFY(!updater->manifestReady());
    // A failed manifest leaves the check armed with its known version, ready for the next attempt.
    QVERIFY(updater->listOfCarsRequested());
    QCOMPARE(updater->listOfCarsVersion(), qint64(209));
    QCOMPARE(repliesOf(updater->listOfCarsManager()), 0);

    service->setBehaviour(HttpsUpdateService::manifestPath(),
                          HttpsUpdateService::Behaviour::Normal);
    QVERIFY(fetchManifest());
    QVERIFY(updater->manifestReady());
    QVERIFY(!updater->listOfCarsRequested());
    QVERIFY(newList.wait(int(replyTimeout.count())));
    QCOMPARE(updater->listOfCarsData(), carsBody);

    // The check ran once; a later manifest does not repeat it.
    QVERIFY(fetchManifest());
    // Zero also needs the first download's reply to be gone by now, which the event loop inside
    // fetchManifest gives it time for.
    QCOMPARE(repliesOf(updater->listOfCarsManager()), 0);
    QCOMPARE(newList.count(), 1);
    QCOMPARE(servedRequestsFor(*service, carsPath), 1);

    // Arming again does nothing at once, although a manifest is stored; the next one runs it.
    const int repliesBefore = repliesOf(updater->listOfCarsManager());
    updater->requestListOfCars(0);
    QCOMPARE(repliesOf(updater->listOfCarsManager()), repliesBefore);
    QVERIFY(fetchManifest());
    // wait looks for a new signal, so the one recorded earlier cannot satisfy it.
    QVERIFY(newList.wait(int(replyTimeout.count())));
    QCOMPARE(servedRequestsFor(*service, carsPath), 2);
}

void ListOfCarsTest::failedDownloadEmptiesSilently_data()
{
    QTest::addColumn<QString>("url");

    // init registers no file under this path, so the request goes out and fails.
    QTest::newRow("not on the service") << QStringLiteral("/cars/missing.bin");
    // Null rather than empty: the test branches on isNull, and carsManifest then writes no url
    // attribute.
    QTest::newRow("entry without url") << QString();
}

void ListOfCarsTest::failedDownloadEmptiesSilently()
{
    QFETCH(QString, url);

    const QString address = url.isNull() ? QString() : service->urlFor(url).toString();
    // Version 3.00 is 300, one above the 299 passed below, so the version never stops the check
    // and only the address or the download can.
    updater->manifestSource().putForTest(carsManifest("3.00", address), true);
    // Without earlier data, the final check for emptiness would pass even if the updater had
    // cleared nothing.
    updater->listOfCarsSource().putForTest("an earlier list");
    QSignalSpy newList(updater.get(), &onlineupdate::newListOfCarsavailable);
    QSignalSpy messages(updater.get(), &onlineupdate::MessageBroadcast);
    QSignalSpy done(updater->listOfCarsManager(), &QNetworkAccessManager::finished);

    updater->checkListOfCars(299);
    // An entry without url names no https address: nothing is asked at all.
    if (url.isNull())
        QCOMPARE(repliesOf(updater->listOfCarsManager()), 0);
    else
        QVERIFY(done.wait(int(replyTimeout.count())));
    // In the row without url no event loop has run since checkListOfCars, so the old list must be
    // dropped within that call.
    QVERIFY(updater->listOfCarsData().isEmpty());
    QVERIFY(newList.isEmpty());
    QVERIFY(messages.isEmpty());
}

// The list of cars is asked as the firmware is: an address other than https only when the
// manifest names the checksum that the answer must match.
void ListOfCarsTest::addressOtherThanHttpsNeedsSha256_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("withSha256");
    QTest::addColumn<bool>("asked");

    QTest::newRow("http without sha256") << QStringLiteral("http") << false << false;
    QTest::newRow("ftp without sha256") << QStringLiteral("ftp") << false << false;
    QTest::newRow("http with sha256") << QStringLiteral("http") << true << true;
    QTest::newRow("https without sha256") << QStringLiteral("https") << false << true;
}

void ListOfCarsTest::addressOtherThanHttpsNeedsSha256()
{
    QFETCH(QString, scheme);
    QFETCH(bool, withSha256);
    QFETCH(bool, asked);

    QUrl address = service->urlFor(carsPath);
    // Only the scheme changes; host, port and path still name the TLS service. The rows that are
    // asked therefore stop at the reply count and wait for no answer.
    address.setScheme(scheme);
    QByteArray manifest = carsManifest("3.00", address.toString());
    // The search text must match what carsManifest writes. If it did not, nothing would be
    // inserted and the http row with a checksum would fail.
    if (withSha256) {
        manifest.replace("<model id=\"toneliftlistofcars\"",
                         "<model id=\"toneliftlistofcars\" sha256=\""
                             + QCryptographicHash::hash(carsBody, QCryptographicHash::Sha256)
                                   .toHex()
                             + '"');
    }
    updater->manifestSource().putForTest(manifest, true);
    updater->listOfCarsSource().putForTest("an earlier list");
    QSignalSpy newList(updater.get(), &onlineupdate::newListOfCarsavailable);

    updater->checkListOfCars(299);
    QCOMPARE(repliesOf(updater->listOfCarsManager()), asked ? 1 : 0);
    if (!asked) {
        // A refused address drops the earlier list too, and no signal announces it.
        QVERIFY(updater->listOfCarsData().isEmpty());
        QVERIFY(newList.isEmpty());
        QCOMPARE(servedRequestsFor(*service, carsPath), 0);
    }
}

QTEST_GUILESS_MAIN(ListOfCarsTest)
#include "tst_listofcars.moc"
