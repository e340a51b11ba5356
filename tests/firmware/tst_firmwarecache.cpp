/*
 * Runs onlineupdate against a local HTTPS service and checks when a firmware image comes from the
 * on-disk cache and when it is downloaded again. A test serves a manifest, lets a Client fetch it
 * and starts an update; the outcome is read from the recorded signals, the requests the service
 * counted and the files in the cache folder. The service, the folder and the FirmwareCache object
 * are shared by the test functions, so init() empties the folder and the request list before each
 * case. initTestCase() has to redirect the cache location first, because the folder is deleted
 * recursively.
 */
#include "dongleimages.h"
#include "fakedevicescanner.h"
#include "firmwarecache.h"
#include "httpsupdateservice.h"
#include "onlineupdate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int replyTimeoutMs = 15000;
const QString article = QStringLiteral("58012");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString largePath = QStringLiteral("/files/too-large.bin");
const QString gotFirmwareEvent = QStringLiteral("<gotFirmware>");
const QString finishedLine = QStringLiteral("Download finished");

const QByteArray firmware = DongleImages::pattern(120000, 5);
// Constants in one file are initialised in the order of their definition, so this line has to stay
// below firmware.
const QString firmwareSha = FirmwareCache::sha256Of(firmware);

int modeOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600
    // becomes 0600. The -1 of a failed stat equals no mode, so a missing file fails the
    // comparison.
    return int(status.st_mode & 07777);
}

// One update client on the test service, with everything it reports in one ordered list.
class Client
{
public:
    // Members are initialised in the order of their declaration below: the scanner exists before
    // the updater that is built on it, and the updater before the spies that connect to its
    // signals.
    explicit Client(const HttpsUpdateService &service)
        : updater(scanner)
        , results(&updater, &onlineupdate::gotFirmware)
        , progress(&updater, &onlineupdate::firmwareDownloadProgress)
    {
        updater.setBaseUrl(service.baseUrl().toString());
        QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                         [this](const QString &line) { events << line; });
        // Connected after the results spy and run within the same emission, so by the time a
        // waiting test sees the spy's count rise, events and dataAtSignal are filled in too.
        QObject::connect(&updater, &onlineupdate::gotFirmware, &updater,
                         [this](downloadState_t, const QString &) {
                             events << gotFirmwareEvent;
                             // Taken during the signal to show what a receiver would read at that
                             // moment, not what is left afterwards.
                             dataAtSignal = updater.firmwareData();
                         });
    }

    int pendingFirmwareReplies() const
    {
        // Counts the replies that are children of the manager, so a finished one still counts
        // until it is deleted.
        return updater.firmwareManager()->findChildren<QNetworkReply *>().size();
    }
    downloadState_t state(int index) const
    {
        return results.at(index).at(0).value<downloadState_t>();
    }
    QString text(int index) const { return results.at(index).at(1).toString(); }

    FakeDeviceScanner scanner;
    onlineupdate updater;
    QSignalSpy results;
    QSignalSpy progress;
    QStringList events;
    QByteArray dataAtSignal;
};

} // namespace

class tst_FirmwareCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sharedByBothPrograms();
    void secondUpdateComesFromTheCache_data();
    void secondUpdateComesFromTheCache();
    void entryWithoutSha256IsNeverCached();
    void rejectedDownloadIsNotCached_data();
    void rejectedDownloadIsNotCached();
    void alteredImageIsDownloadedAgain_data();
    void alteredImageIsDownloadedAgain();
    void cancelBeforeTheCacheDelivers();
    void entryThatIsNoImageFileIsRefused_data();
    void entryThatIsNoImageFileIsRefused();
    void bounds_data();
    void bounds();
    void imageInUseOutlivesNewerOnes();
    void privateModes_data();
    void privateModes();

private:
    QByteArray manifest(const QString &path, const QString &sha256) const;
    void fetchManifest(Client &client);
    int requestsFor(const QString &path) const;
    // Downloads the firmware once, which leaves it in the cache.
    void downloadOnce(Client &client);

    HttpsUpdateService service;
    QTemporaryDir cacheHome;
    // Starts with a null path because the default folder depends on XDG_CACHE_HOME and the
    // organization name; initTestCase() sets both and then replaces this object.
    FirmwareCache cache{QString()};
};

void tst_FirmwareCache::initTestCase()
{
    qRegisterMetaType<downloadState_t>("downloadState_t");
    // Before anything asks where the cache is: this test's images stay in a folder of its own.
    QVERIFY(cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    // The organization name is a part of the cache path, as sharedByBothPrograms() spells out, so
    // it is set before the default cache object is built.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    cache = FirmwareCache();
    QVERIFY(cache.directory().startsWith(cacheHome.path() + QLatin1Char('/')));

    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setFile(firmwarePath, firmware);
}

void tst_FirmwareCache::init()
{
    // Checked again for every case, because the next line deletes the folder with everything in
    // it: a failed check leaves init() before that.
    QVERIFY(cache.directory().startsWith(cacheHome.path() + QLatin1Char('/')));
    QDir(cache.directory()).removeRecursively();
    service.setFile(firmwarePath, firmware);
    service.clearRequests();
}

QByteArray tst_FirmwareCache::manifest(const QString &path, const QString &sha256) const
{
    // A null sha256 leaves the attribute out of the entry altogether; an empty but non-null one
    // would write an attribute with no value.
    const QString checksum =
        sha256.isNull() ? QString() : QStringLiteral(" sha256=\"%1\"").arg(sha256);
    // Both markers are filled in by one arg() call, so a percent sign in the escaped address
    // cannot be taken for the second marker.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmwarelist>\n"
                          "  <model id=\"58012\" version=\"1.05\" url=\"%1\"%2/>\n"
                          "</firmwarelist>\n")
        .arg(service.urlFor(path).toString().toHtmlEscaped(), checksum)
        .toUtf8();
}

void tst_FirmwareCache::fetchManifest(Client &client)
{
    client.updater.requestManifest();
    QTRY_VERIFY_WITH_TIMEOUT(client.updater.manifestReady(), replyTimeoutMs);
}

int tst_FirmwareCache::requestsFor(const QString &path) const
{
    int count = 0;
    const QVector<HttpsUpdateService::Request> requests = service.requests();
    for (const HttpsUpdateService::Request &request : requests)
        count += request.path == path ? 1 : 0;
    return count;
}

void tst_FirmwareCache::downloadOnce(Client &client)
{
    // The client may have results from earlier updates, so the new one is found at index before:
    // on a second call that is 1, and the wait is for a count of 2.
    const int before = client.results.count();
    client.updater.startUpdate(article);
    // A reply right after startUpdate(), before the event loop runs, shows that the image is being
    // fetched from the service and not taken from the cache.
    QCOMPARE(client.pendingFirmwareReplies(), 1);
    QVERIFY(client.updater.firmwarePending());
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), before + 1, replyTimeoutMs);
    QCOMPARE(client.state(before), DOWNLOAD_FINISHED);
    QCOMPARE(client.updater.firmwareData(), firmware);
}

// The window and the companion have application names of their own; both use the window's.
void tst_FirmwareCache::sharedByBothPrograms()
{
    const QString expected = cacheHome.path() + QStringLiteral("/Brevant/brvFlashmate/firmware");
    const QString applicationName = QCoreApplication::applicationName();
    for (const QString &program :
         {QStringLiteral("brvFlashmate"), QStringLiteral("brvflashmate-cli")}) {
        QCoreApplication::setApplicationName(program);
        QCOMPARE(FirmwareCache::defaultDirectory(), expected);
    }
    QCoreApplication::setApplicationName(applicationName);
}

void tst_FirmwareCache::secondUpdateComesFromTheCache_data()
{
    QTest::addColumn<bool>("sameClient");
    QTest::addColumn<QString>("sha256");

    QTest::newRow("same client") << true << firmwareSha;
    // The other process is played by a second Client in this one: it shares the cache folder with
    // the first but not its updater.
    QTest::newRow("another process") << false << firmwareSha;
    // Only the manifest's spelling changes. The lookup and the log line below use firmwareSha as
    // it is, so both spellings have to lead to the same entry.
    QTest::newRow("checksum in upper case") << false << firmwareSha.toUpper();
}

void tst_FirmwareCache::secondUpdateComesFromTheCache()
{
    QFETCH(bool, sameClient);
    QFETCH(QString, sha256);

    service.setManifest(manifest(firmwarePath, sha256));
    Client first(service);
    fetchManifest(first);
    downloadOnce(first);
    QCOMPARE(requestsFor(firmwarePath), 1);
    QCOMPARE(cache.find(firmwareSha), firmware);

    std::unique_ptr<Client> other;
    if (!sameClient) {
        other = std::make_unique<Client>(service);
        fetchManifest(*other);
    }
    Client &client = sameClient ? first : *other;
    const int before = client.results.count();
    // With the same client, firmwareData() would still hold the right image from the first
    // download. Other bytes make sure that a match below comes from this update.
    client.updater.setFirmwareDataForTests("image of an earlier download");
    client.events.clear();
    client.progress.clear();

    // Besides hiding the line, ignoreMessage() fails the test if it is not logged. It has to come
    // before the call that logs it.
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("Firmware %1 taken from the cache")
                                        .arg(firmwareSha)));
    client.updater.startUpdate(article);
    // Nothing is sent, and yet the update is under way until its signal arrives.
    QCOMPARE(client.pendingFirmwareReplies(), 0);
    QVERIFY(client.updater.firmwarePending());
    // The result comes through the event loop even though the image is at hand, so startUpdate()
    // returns before gotFirmware is emitted.
    QCOMPARE(client.results.count(), before);

    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), before + 1, replyTimeoutMs);
    QCOMPARE(client.state(before), DOWNLOAD_FINISHED);
    QCOMPARE(client.text(before), finishedLine);
    QCOMPARE(client.events, (QStringList{QStringLiteral("looking for 58012"), gotFirmwareEvent}));
    QCOMPARE(client.dataAtSignal, firmware);
    // One report in which both numbers equal the image size, instead of the steps of a transfer.
    QCOMPARE(client.progress.count(), 1);
    QCOMPARE(client.progress.at(0).at(0).toLongLong(), qint64(firmware.size()));
    QCOMPARE(client.progress.at(0).at(1).toLongLong(), qint64(firmware.size()));
    QVERIFY(!client.updater.firmwarePending());
    QCOMPARE(requestsFor(firmwarePath), 1);
}

void tst_FirmwareCache::entryWithoutSha256IsNeverCached()
{
    service.setManifest(manifest(firmwarePath, QString()));
    Client client(service);
    fetchManifest(client);
    downloadOnce(client);
    downloadOnce(client);

    QCOMPARE(requestsFor(firmwarePath), 2);
    // Hidden files are listed too, so that a temporary file left behind would be noticed. A folder
    // that was not created gives an empty list as well.
    QVERIFY(QDir(cache.directory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Only an image that passed every check of the download is kept.
void tst_FirmwareCache::rejectedDownloadIsNotCached_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sha256");

    // One byte above the 512000 that a dongle holds. The checksum given for it is right, so the
    // size alone is the reason for refusal.
    const QByteArray large = DongleImages::pattern(512001, 3);
    QTest::newRow("sha256 mismatch") << firmwarePath << firmware
                                     << FirmwareCache::sha256Of(firmware.left(1000));
    QTest::newRow("larger than the dongle") << largePath << large
                                            << FirmwareCache::sha256Of(large);
}

void tst_FirmwareCache::rejectedDownloadIsNotCached()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, sha256);

    service.setFile(path, body);
    service.setManifest(manifest(path, sha256));
    Client client(service);
    fetchManifest(client);
    client.updater.startUpdate(article);
    QTRY_COMPARE_WITH_TIMEOUT(client.results.count(), 1, replyTimeoutMs);
    QCOMPARE(client.state(0), DOWNLOAD_FAILED);

    QVERIFY(QDir(cache.directory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void tst_FirmwareCache::alteredImageIsDownloadedAgain_data()
{
    QTest::addColumn<QByteArray>("onDisk");

    // Same length as the original, so the size gives nothing away and the content itself has to be
    // checked.
    QByteArray flipped = firmware;
    flipped[60000] = char(flipped.at(60000) ^ 0x01);
    QTest::newRow("one bit flipped") << flipped;
    QTest::newRow("cut short") << firmware.left(firmware.size() - 1);
    QTest::newRow("one byte added") << firmware + '\0';
    QTest::newRow("emptied") << QByteArray();
    QTest::newRow("another image") << DongleImages::pattern(120000, 6);
}

void tst_FirmwareCache::alteredImageIsDownloadedAgain()
{
    QFETCH(QByteArray, onDisk);

    service.setManifest(manifest(firmwarePath, firmwareSha));
    Client client(service);
    fetchManifest(client);
    downloadOnce(client);
    QFile cached(cache.pathFor(firmwareSha));
    QVERIFY(cached.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(cached.write(onDisk), qint64(onDisk.size()));
    cached.close();

    client.progress.clear();
    downloadOnce(client);
    QCOMPARE(client.text(1), finishedLine);
    QCOMPARE(client.dataAtSignal, firmware);
    QCOMPARE(requestsFor(firmwarePath), 2);
    // The new download took the altered file's place.
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), firmware);
}

// A cache entry under the image's name that is no file of the image's size: a FIFO (which
// would hang the update while it holds the dongle lock), a link to a device that never ends,
// a link even to the right bytes, or more than a dongle holds. Refused with a line naming it,
// and the image downloaded in its place.
void tst_FirmwareCache::entryThatIsNoImageFileIsRefused_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem"); // %1: the entry's path

    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("%1 is not a regular file");
    QTest::newRow("link to /dev/zero")
        << QStringLiteral("device") << QStringLiteral("%1 is a symbolic link");
    QTest::newRow("link to the image")
        << QStringLiteral("link") << QStringLiteral("%1 is a symbolic link");
    QTest::newRow("larger than a dongle")
        << QStringLiteral("large") << QStringLiteral("%1 is larger than 512000 bytes");
}

void tst_FirmwareCache::entryThatIsNoImageFileIsRefused()
{
    QFETCH(QString, entry);
    QFETCH(QString, problem);

    QVERIFY(QDir().mkpath(cache.directory()));
    const QString path = cache.pathFor(firmwareSha);
    const QByteArray encoded = QFile::encodeName(path);
    // Outside the cache folder, and alive to the end of the function so that the link keeps its
    // target.
    QTemporaryDir elsewhere;
    if (entry == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (entry == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (entry == QLatin1String("link")) {
        QFile image(elsewhere.filePath(QStringLiteral("image")));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.write(firmware) == firmware.size());
        image.close();
        QVERIFY(QFile::link(image.fileName(), path));
    } else {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(512001));
    }
    // A writer holds the FIFO open, so a reader that opens it waits for ever.
    const int writer =
        entry == QLatin1String("fifo") ? ::open(encoded.constData(), O_RDWR | O_NONBLOCK) : -1;
    // Runs on an early return from a failed check as well. Rows other than the FIFO have -1 here
    // and close nothing.
    const auto closeWriter = qScopeGuard([writer] {
        if (writer >= 0)
            ::close(writer);
    });

    service.setManifest(manifest(firmwarePath, firmwareSha));
    Client client(service);
    fetchManifest(client);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Firmware cache entry refused: ")
                                    + problem.arg(path)));
    downloadOnce(client);
    QCOMPARE(requestsFor(firmwarePath), 1);
    // The download took the entry's place as a file of its own.
    const QFileInfo kept(path);
    // isFile() follows links and would accept a link to a file, hence the second condition.
    QVERIFY(kept.isFile() && !kept.isSymLink());
    QCOMPARE(cache.find(firmwareSha), firmware);
}

// Closing the progress window or Ctrl+C before the cached image is handed over.
void tst_FirmwareCache::cancelBeforeTheCacheDelivers()
{
    // Stored directly, without a download, so the request count at the end can be expected to be
    // 0.
    QVERIFY2(cache.store(firmware), qPrintable(cache.errorString()));
    service.setManifest(manifest(firmwarePath, firmwareSha));
    Client client(service);
    fetchManifest(client);
    client.updater.setFirmwareDataForTests("image of an earlier download");

    client.updater.startUpdate(article);
    QVERIFY(client.updater.firmwarePending());
    // cancelUpdate() reports at once: the result is counted below before the event loop has run.
    client.updater.cancelUpdate();

    QCOMPARE(client.results.count(), 1);
    QCOMPARE(client.state(0), DOWNLOAD_FAILED);
    QCOMPARE(client.text(0), QStringLiteral("Download failed (cancelled)"));
    // An untouched dataAtSignal would be empty too; the result counted above shows that the signal
    // came, and with the earlier image already dropped.
    QCOMPARE(client.dataAtSignal, QByteArray());
    QVERIFY(!client.updater.firmwarePending());
    // The delivery that was due does not come after all.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(client.results.count(), 1);
    QCOMPARE(client.progress.count(), 0);
    QCOMPARE(client.updater.firmwareData(), QByteArray());
    QCOMPARE(requestsFor(firmwarePath), 0);
}

// Stored one after another, each older than the next; the newest that fit both bounds stay.
void tst_FirmwareCache::bounds_data()
{
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<int>("kept");

    const int mib = 1024 * 1024;
    // Parentheses make maxImages + 1 elements of 1000 bytes; the braces further down list the
    // sizes themselves. At 21000 bytes together, the count is the bound that decides.
    QTest::newRow("21 images") << QVector<int>(FirmwareCache::maxImages + 1, 1000)
                               << FirmwareCache::maxImages;
    QTest::newRow("20 images") << QVector<int>(FirmwareCache::maxImages, 1000)
                               << FirmwareCache::maxImages;
    // Two times 33554432 bytes is 67108864, the bound itself, and both stay. One byte more in the
    // next row pushes out the older image, although the newer one is the larger.
    QTest::newRow("exactly 64 MiB") << QVector<int>{32 * mib, 32 * mib} << 2;
    QTest::newRow("one byte beyond 64 MiB") << QVector<int>{32 * mib, 32 * mib + 1} << 1;
}

void tst_FirmwareCache::bounds()
{
    QFETCH(QVector<int>, sizes);
    QFETCH(int, kept);

    QStringList stored;
    // An hour back, so that the staged times, at most 20 s later, lie in the past and a newly
    // stored file is newer than those before it.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray image = DongleImages::pattern(sizes.at(i), i);
        QVERIFY2(cache.store(image), qPrintable(cache.errorString()));
        const QString sha256 = FirmwareCache::sha256Of(image);
        QFile file(cache.pathFor(sha256));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The times are set by hand, a second apart, because files written in quick succession
        // could share a timestamp and leave the order of age open.
        QVERIFY(file.setFileTime(start.addSecs(i), QFileDevice::FileModificationTime));
        stored << sha256;
    }

    const QStringList names = QDir(cache.directory()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names.size(), kept);
    for (int i = 0; i < stored.size(); ++i) {
        // With 21 stored and 20 kept, index 0 is expected to be gone and 1 to 20 to be there.
        // Files are named by the bare sha256, so the names can be compared directly.
        const bool newest = i >= stored.size() - kept;
        QVERIFY2(names.contains(stored.at(i)) == newest, qPrintable(QString::number(i)));
    }
}

// An image found in the cache counts as new: the article on the bench is not pushed out.
void tst_FirmwareCache::imageInUseOutlivesNewerOnes()
{
    QStringList stored;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < FirmwareCache::maxImages; ++i) {
        const QByteArray image = DongleImages::pattern(1000, i);
        QVERIFY(cache.store(image));
        stored << FirmwareCache::sha256Of(image);
        QFile file(cache.pathFor(stored.last()));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(start.addSecs(i), QFileDevice::FileModificationTime));
    }
    // Looking the image up is the use that renews it; index 1 becomes the oldest in its place.
    QCOMPARE(cache.find(stored.first()), DongleImages::pattern(1000, 0));

    QVERIFY(cache.store(DongleImages::pattern(1000, 100)));
    QVERIFY(QFile::exists(cache.pathFor(stored.at(0))));
    QVERIFY(!QFile::exists(cache.pathFor(stored.at(1))));
}

// The images come from an authenticated service; other users of the machine don't read them.
void tst_FirmwareCache::privateModes_data()
{
    QTest::addColumn<int>("folderModeBefore");

    QTest::newRow("new folder") << -1;
    QTest::newRow("folder open to everyone") << 0777;
}

void tst_FirmwareCache::privateModes()
{
    QFETCH(int, folderModeBefore);

    if (folderModeBefore >= 0) {
        QVERIFY(QDir().mkpath(cache.directory()));
        // chmod() sets the mode exactly, whereas the one from mkpath() depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(cache.directory()).constData(),
                         mode_t(folderModeBefore)),
                 0);
    }
    service.setManifest(manifest(firmwarePath, firmwareSha));
    Client client(service);
    fetchManifest(client);
    downloadOnce(client);

    // Both rows end the same: a folder that was open before is closed to others by the time the
    // image is stored.
    QCOMPARE(modeOf(cache.directory()), 0700);
    QCOMPARE(modeOf(cache.pathFor(firmwareSha)), 0600);
}

QTEST_GUILESS_MAIN(tst_FirmwareCache)
#include "tst_firmwarecache.moc"
