/*
 * Fetches the list of cars named by the manifest and keeps the last good copy in memory. check()
 * compares versions and then takes one of two ways: a file from the update folder, or a network
 * request that ends in arrived(). Both ways meet in take(), which alone stores a new list and
 * emits available(). Work begun for a source that has been left is dropped by comparing the
 * source's generation.
 */
#include "listofcars.h"

#include "entrybodycheck.h"
#include "manifestsource.h"
#include "networkfault.h"
#include "replyguard.h"
#include "updatefolder.h"
#include "updatelogging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVariant>

namespace {

const QString listOfCarsId = QStringLiteral("toneliftlistofcars");
// What a list-of-cars reply must match, carried on the reply itself.
const char sha256Property[] = "flashmateExpectedSha256";
const char sizeProperty[] = "flashmateExpectedSize";

} // namespace

ListOfCars::ListOfCars(ManifestSource &source, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , source(source)
    , requests(manager)
{
    connect(manager, &QNetworkAccessManager::finished, this, &ListOfCars::arrived);
    connect(&source, &ManifestSource::left, this, &ListOfCars::abortRequests);
    // One taken manifest uses up one request(). A refused manifest does not emit taken(), so the
    // request then goes on waiting for the next one.
    connect(&source, &ManifestSource::taken, this, [this] {
        if (requested) {
            requested = false;
            check(knownVersion);
        }
    });
}

void ListOfCars::request(qint64 version)
{
    requested = true;
    knownVersion = version;
}

void ListOfCars::check(qint64 known)
{
    if (!source.isReady())
        return;
    const ParsedManifest::Offer offer = source.manifest().offerFor(listOfCarsId);
    // Only a strictly higher number is fetched: an offer of "1.05" counts as 105, so it is loaded
    // for a known 104 but not for 105.
    if (offer.isNull() || offer.version.number() <= known)
        return;
    const FirmwareManifest::Entry &entry = offer.entry;
    if (source.folder()) {
        takeFromFolder(entry);
        return;
    }
    const QString address = entry.attribute(QStringLiteral("url"));
    const EntryBodyCheck bodyCheck = EntryBodyCheck::of(entry, source.isSigned());
    // As the firmware's: an address anyone could answer needs the manifest's checksum.
    const QString insecure = bodyCheck.addressProblem(address, QStringLiteral("list of cars"));
    // A refused address goes through take() like a failed download, so an earlier list is emptied
    // here as well.
    if (!insecure.isEmpty()) {
        take(QByteArray(), insecure);
        return;
    }
    QNetworkReply *reply = source.sendRequest(requests, address);
    ReplyGuard::limitBody(reply, ReplyGuard::documentLimit);
    // A signed manifest's entry always names its checksum (one without counts as absent).
    if (bodyCheck.sha256)
        reply->setProperty(sha256Property, *bodyCheck.sha256);
    if (bodyCheck.size)
        reply->setProperty(sizeProperty, *bodyCheck.size);
}

// The check is made as for a signed manifest, because ManifestSource accepts a folder only when
// signatures are required. A file that could not be read skips the check and keeps the reader's
// own problem text.
void ListOfCars::takeFromFolder(const FirmwareManifest::Entry &entry)
{
    QByteArray body;
    QString problem;
    if (source.folder()->readFirmware(entry.attribute(QStringLiteral("url")),
                                      ReplyGuard::documentLimit, &body, &problem)) {
        problem = EntryBodyCheck::of(entry, true).problemWith(body);
    }
    // Remembered now and compared when the timer fires: if the source is left in between, the body
    // belongs to the old one and is discarded. The delay also means that available() is not
    // emitted from within check().
    const quint64 generation = source.generation();
    QTimer::singleShot(0, this, [this, body, problem, generation] {
        if (generation == source.generation())
            take(body, problem);
    });
}

void ListOfCars::take(const QByteArray &body, const QString &problem)
{
    // A failure replaces the earlier list with an empty one and emits nothing, so data() does not
    // go on returning an outdated list.
    if (!problem.isEmpty()) {
        qCInfo(lcUpdate).noquote() << "List of cars not loaded:" << problem;
        list.clear();
        return;
    }
    list = body;
    emit available();
}

void ListOfCars::arrived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!source.isCurrent(reply))
        return;
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::ListOfCars);
    if (!fault.isNull()) {
        source.reportFault(reply, fault, QStringLiteral("List of cars not loaded:"));
        list.clear();
        return;
    }
    const QByteArray body = reply->readAll();
    // Rebuilt from the reply and not from the manifest, which may have been replaced while the
    // download ran. A property that was never set leaves its field unset.
    EntryBodyCheck bodyCheck;
    const QVariant sha256 = reply->property(sha256Property);
    if (sha256.isValid())
        bodyCheck.sha256 = sha256.toString();
    const QVariant size = reply->property(sizeProperty);
    if (size.isValid())
        bodyCheck.size = size.toString();
    take(body, bodyCheck.problemWith(body));
}

void ListOfCars::abortRequests()
{
    // abort() emits finished() at once, so arrived() runs inside this loop. It finds the reply
    // outdated, because the source raises its generation before it emits left(), and its
    // deleteLater() keeps the pointers in this list valid until the loop is done.
    const QList<QNetworkReply *> replies = requests->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}
