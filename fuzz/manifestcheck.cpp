#include "manifestcheck.h"

#include "firmwaremanifest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// Finished and failed from the start; it never emits, so nothing waits on it.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                 QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        setError(ConnectionRefusedError, QStringLiteral("refused by the fuzzing harness"));
        open(ReadOnly | Unbuffered);
        setFinished(true);
    }

    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// A known version for each side of the usual list numbers, and the extremes.
const qint64 knownVersions[] = {std::numeric_limits<qint64>::min(),
                                -1,
                                0,
                                105,
                                9999,
                                std::numeric_limits<qint32>::max(),
                                std::numeric_limits<qint64>::max()};

// The first id attribute value in the text, as a dongle's article number it may well match.
QString firstIdAttribute(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\bid\\s*=\\s*(\"|')([^\"'<&]*)\\1"));
    return pattern.match(text).captured(2);
}

// A version that a lookup leaves in place is told apart from one set to 0 by this value, which
// a lookup of the primer's own entry leaves behind.
const qint32 untouchedVersion = 25453;

// Leaves availableVersion() at untouchedVersion with a manifest of its own, then puts body in
// place as the manifest again.
void primeVersion(onlineupdate &update, const QByteArray &body, bool ready)
{
    update.manifestSource().putForTest(
        "<firmware><model id=\"primer\" url=\"https://127.0.0.1:1/p\" version=\"254.53\"/>"
        "</firmware>",
        true);
    update.availableUpdateText(QStringLiteral("primer"));
    update.manifestSource().putForTest(body, ready);
}

} // namespace

QList<QUrl> RefusingNetworkAccessManager::takeRequests()
{
    qDeleteAll(replies);
    replies.clear();
    QList<QUrl> taken;
    taken.swap(requested);
    return taken;
}

QNetworkReply *RefusingNetworkAccessManager::createRequest(Operation operation,
                                                           const QNetworkRequest &request,
                                                           QIODevice *)
{
    requested.append(request.url());
    QNetworkReply *reply = new RefusedReply(operation, request, this);
    replies.append(reply);
    return reply;
}

ManifestCheck::ManifestCheck()
{
    // The client's own managers stay in place behind a proxy that refuses at once on this
    // machine, in case anything reaches them after all.
    const QNetworkProxy nowhere(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1);
    for (QNetworkAccessManager *manager :
         {update.manifestManager(), update.firmwareManager(), update.listOfCarsManager()}) {
        manager->setProxy(nowhere);
    }
    listOfCarsRequests.setProxy(nowhere);
    firmwareRequests.setProxy(nowhere);
    update.listOfCarsSource().routeForTest(&listOfCarsRequests);
    update.routeFirmwareForTest(&firmwareRequests);
}

QStringList ManifestCheck::check(const QByteArray &input)
{
    QStringList problems;
    // Nothing is looked up or fetched before a manifest has arrived.
    primeVersion(update, input, false);
    if (!update.availableUpdateText(QStringLiteral("58012")).isEmpty()
        || update.availableVersion() != untouchedVersion)
        problems << QStringLiteral("a lookup answered without a manifest");
    update.checkListOfCars(std::numeric_limits<qint64>::min());
    update.startUpdate(QStringLiteral("58012"));
    if (!listOfCarsRequests.takeRequests().isEmpty() || !firmwareRequests.takeRequests().isEmpty())
        problems << QStringLiteral("a request went out without a manifest");

    update.manifestSource().putForTest(input, true);
    const QString fromInput = firstIdAttribute(FirmwareManifest::decodeBody(input));
    QStringList articleNumbers{QStringLiteral("58012"), QStringLiteral("58231"), QString()};
    if (!fromInput.isEmpty())
        articleNumbers.prepend(fromInput);
    for (const QString &articleNumber : articleNumbers)
        problems << checkUpdateText(articleNumber);

    // 58231 runs the firmware of 58012.
    const QString shared = update.availableUpdateText(QStringLiteral("58012"));
    const qint32 sharedVersion = update.availableVersion();
    if (update.availableUpdateText(QStringLiteral("58231")) != shared
        || update.availableVersion() != sharedVersion)
        problems << QStringLiteral("58231 is not answered like 58012");

    problems << checkListOfCars();
    drainEvents();
    return problems;
}

QStringList ManifestCheck::checkUpdateText(const QString &articleNumber)
{
    QStringList problems;
    const QString quoted = QLatin1Char('"') + articleNumber + QLatin1Char('"');

    if (articleNumber.isEmpty())
        primeVersion(update, update.manifestData(), true);
    const QString text = update.availableUpdateText(articleNumber);
    const qint32 version = update.availableVersion();
    if (articleNumber.isEmpty() && (!text.isEmpty() || version != untouchedVersion))
        problems << QStringLiteral("an empty article number was looked up");

    if (update.availableUpdateText(articleNumber) != text
        || update.availableVersion() != version)
        problems << QStringLiteral("%1 answered differently the second time").arg(quoted);

    if (!text.isEmpty()) {
        const QString prefix = update.mapModelAlias(articleNumber) + QStringLiteral(" / ");
        if (!text.startsWith(prefix)) {
            problems << QStringLiteral("%1 answered \"%2\", not starting with \"%3\"")
                            .arg(quoted, text, prefix);
        } else {
            // What the window shows must be the version that is compared with the dongle's.
            const QString shown = text.mid(prefix.size());
            const qint32 expected =
                shown.isEmpty() ? 0 : FirmwareManifest::parseVersionText(shown).number();
            if (version != expected)
                problems << QStringLiteral("%1 shows \"%2\" but keeps the version %3")
                                .arg(quoted, shown)
                                .arg(version);
        }
    } else if (!articleNumber.isEmpty() && version != 0) {
        problems << QStringLiteral("%1 was not found but left the version %2")
                        .arg(quoted)
                        .arg(version);
    }

    // A firmware download starts exactly for the articles that have an entry, and only from
    // an https address or with a checksum to prove what arrived.
    // An entry whose version is not major.minor from 0 to 255 is absent.
    QVector<FirmwareManifest::Entry> entries = FirmwareManifest::modelElements(
        FirmwareManifest::decodeBody(update.manifestData()), QStringLiteral("model"));
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const FirmwareManifest::Entry &candidate) {
                                     return !FirmwareManifest::isVersionText(
                                         candidate.attribute(QStringLiteral("version")));
                                 }),
                  entries.end());
    const FirmwareManifest::Entry entry = FirmwareManifest::findElementById(
        entries, articleNumber.isEmpty() ? QString() : update.mapModelAlias(articleNumber));
    const bool authenticated =
        QUrl(entry.attribute(QStringLiteral("url")), QUrl::TolerantMode).scheme()
            == QLatin1String("https")
        || entry.hasAttribute(QStringLiteral("sha256"));
    const int expectedDownloads = !articleNumber.isEmpty() && !entry.isNull() && authenticated;
    update.startUpdate(articleNumber);
    const int downloads = firmwareRequests.takeRequests().size();
    if (downloads != expectedDownloads)
        problems << QStringLiteral("%1 with the text \"%2\" started %3 downloads")
                        .arg(quoted, text)
                        .arg(downloads);
    return problems;
}

QStringList ManifestCheck::checkListOfCars()
{
    // The list is fetched for every known version below the manifest's and for none from it
    // on, so over rising known versions the fetching stops once and never starts again.
    QStringList problems;
    bool stopped = false;
    QUrl address;
    for (const qint64 known : knownVersions) {
        update.checkListOfCars(known);
        const QList<QUrl> requests = listOfCarsRequests.takeRequests();
        if (requests.size() > 1)
            problems << QStringLiteral("%1 list requests for the known version %2")
                            .arg(requests.size())
                            .arg(known);
        if (requests.isEmpty()) {
            stopped = true;
            continue;
        }
        if (stopped)
            problems << QStringLiteral("the list is fetched again for the known version %1")
                            .arg(known);
        if (!address.isEmpty() && requests.first() != address)
            problems << QStringLiteral("the list address changed between two checks");
        address = requests.first();
    }
    if (!stopped)
        problems << QStringLiteral("the list is fetched even for the highest known version");
    return problems;
}

// Nothing above runs an event loop; what was posted meanwhile (deferred deletions included)
// is delivered here so that it cannot pile up over many inputs.
void ManifestCheck::drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
