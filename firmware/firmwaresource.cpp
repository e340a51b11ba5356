#include "firmwaresource.h"

#include "manufacturerdetails.h"
#include "serviceaddress.h"
#include "networkfault.h"
#include "updatefolder.h"
#include "supportlog.h"
#include "updatelogging.h"

#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

const QString finishedLine = QStringLiteral("Download finished");

// A download result line as the window shows it; a network error text may quote the address
// with its login, which the log must not keep.
void logDownloadResult(const QString &line, const QNetworkReply *reply)
{
    QString text = line;
    if (reply) {
        text = ServiceAddress::withoutUserInfo(text, reply->url());
        text = ServiceAddress::withoutUserInfo(text, reply->request().url());
    }
    qCInfo(lcUpdate).noquote() << "Status:" << text;
}

} // namespace

FirmwareSource::FirmwareSource(RequestSender sendRequest, QObject *parent)
    : QObject(parent)
    , sendRequest(std::move(sendRequest))
{
}

void FirmwareSource::fetch(const FirmwareManifest::Entry &entry, bool signedManifest,
                           const UpdateFolder *folder)
{
    if (folder) {
        takeFromFolder(*folder, entry);
        return;
    }

    const QString address = entry.attribute(QStringLiteral("url"));
    const EntryBodyCheck check = EntryBodyCheck::of(entry, signedManifest);
    // Firmware that came over a connection anyone could have altered is only taken when the
    // manifest (fetched over https) names its checksum.
    const QString insecure = check.addressProblem(address, QStringLiteral("firmware"));
    if (!insecure.isEmpty()) {
        fail(insecure);
        return;
    }

    // The manifest's checksum names the exact bytes: an image already here needs no request.
    if (check.sha256 && FirmwareCache::isSha256(*check.sha256)) {
        QString refusal;
        const QByteArray cached = cache.find(*check.sha256, &refusal);
        if (!refusal.isEmpty()) {
            std::fprintf(stderr, "Flashmate: firmware cache entry refused: %s\n",
                         QFile::encodeName(refusal).constData());
            const SupportLog::FileOnly saidAlready;
            qCWarning(lcUpdate).noquote() << "Firmware cache entry refused:" << refusal;
        }
        if (!cached.isEmpty()) {
            // The cache holds those bytes; whether they are what this entry says holds still.
            const QString problem = EntryBodyCheck{std::nullopt, check.size}.problemWith(cached);
            if (!problem.isEmpty()) {
                fail(problem);
                return;
            }
            deliverLater(cached, QStringLiteral("Firmware %1 taken from the cache")
                                     .arg(check.sha256->toLower()));
            return;
        }
    }
    download(address, check);
}

void FirmwareSource::download(const QString &address, const EntryBodyCheck &check)
{
    QNetworkReply *reply = sendRequest(address);
    // A dongle volume holds 512000 bytes; a larger image could never be installed.
    ReplyGuard::limitBody(reply, manufacturerDetails::volumeBytes);
    // A service that sends a byte now and then never stalls, but must not keep the technician
    // waiting for ever either.
    ReplyGuard::limitDuration(reply, durationBound, manufacturerDetails::volumeBytes);
    connect(reply, &QNetworkReply::downloadProgress, this, &FirmwareSource::progress);
    // Each transfer keeps the checks of its own entry, so overlapping ones stay apart.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, check] { downloadEnded(reply, check); });
    transfers.append(reply);
}

void FirmwareSource::downloadEnded(QNetworkReply *reply, const EntryBodyCheck &check)
{
    transfers.removeOne(reply);
    reply->deleteLater();
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    const QString problem = replyProblem(reply, body, check);
    if (!problem.isEmpty()) {
        // The error text may quote the address, login included; the window shows it without.
        fail(ServiceAddress::withoutUserInfo(problem, reply->url()), reply);
        return;
    }
    // Only an image whose checksum the manifest named may serve a later update.
    if (check.sha256)
        keepInCache(body);
    logDownloadResult(finishedLine, reply);
    emit finished(true, body, finishedLine);
}

// Why a finished reply's body must not be installed, or empty when it may.
QString FirmwareSource::replyProblem(QNetworkReply *reply, const QByteArray &body,
                                     const EntryBodyCheck &check)
{
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::Firmware);
    if (!fault.isNull()) {
        // The technician's own cancel changes nothing about the service.
        if (fault.kind() != NetworkFault::Kind::Cancelled)
            emit serviceFault(fault.statusLine());
        return fault.reason();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return QStringLiteral("HTTP status %1").arg(status);
    if (body.isEmpty())
        return QStringLiteral("empty firmware file");
    return check.problemWith(body);
}

// The folder's file is checked against the signed manifest's sha256 (and size) before it is
// handed over, as a downloaded image is.
void FirmwareSource::takeFromFolder(const UpdateFolder &folder,
                                    const FirmwareManifest::Entry &entry)
{
    QByteArray image;
    QString problem;
    if (!folder.readFirmware(entry.attribute(QStringLiteral("url")),
                             manufacturerDetails::volumeBytes, &image, &problem)) {
        // too large for any dongle, or not there
    } else if (image.isEmpty()) {
        problem = QStringLiteral("empty firmware file");
    } else {
        problem = EntryBodyCheck::of(entry, true).problemWith(image);
    }
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    deliverLater(image, QStringLiteral("Firmware %1 taken from the update folder %2")
                            .arg(FirmwareCache::sha256Of(image), folder.path()));
}

// Handed over from the event loop, as a reply's end would be: the caller connects to
// finished() and asks isPending() after fetch() returns.
void FirmwareSource::deliverLater(const QByteArray &image, const QString &logLine)
{
    auto *delivery = new QTimer(this);
    delivery->setSingleShot(true);
    deliveries.append(delivery);
    connect(delivery, &QTimer::timeout, this, [this, delivery, image, logLine] {
        deliveries.removeOne(delivery);
        delivery->deleteLater();
        qCInfo(lcUpdate).noquote() << logLine;
        emit progress(image.size(), image.size());
        logDownloadResult(finishedLine, nullptr);
        emit finished(true, image, finishedLine);
    });
    delivery->start(0);
}

void FirmwareSource::fail(const QString &problem, QNetworkReply *reply)
{
    const QString line = QStringLiteral("Download failed (%1)").arg(problem);
    logDownloadResult(line, reply);
    emit finished(false, QByteArray(), line);
}

// A cache that cannot be written costs the next dongle a download, nothing more.
void FirmwareSource::keepInCache(const QByteArray &image)
{
    if (cache.store(image)) {
        qCInfo(lcUpdate).noquote()
            << QStringLiteral("Firmware %1 kept in the cache").arg(FirmwareCache::sha256Of(image));
    } else {
        qCWarning(lcUpdate).noquote() << "Firmware not kept in the cache:" << cache.errorString();
    }
}

bool FirmwareSource::isPending() const
{
    return !deliveries.isEmpty() || !transfers.isEmpty();
}

void FirmwareSource::cancel()
{
    // A cancelled reply may end at once, leaving the list while it is walked.
    const QList<QNetworkReply *> running = transfers;
    for (QNetworkReply *reply : running)
        ReplyGuard::cancel(reply);
    // An image not handed over yet ends as a cancelled transfer does.
    const QList<QTimer *> pending = std::exchange(deliveries, {});
    for (QTimer *delivery : pending) {
        delete delivery;
        fail(QStringLiteral("cancelled"));
    }
}
