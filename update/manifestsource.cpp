/*
 * Obtains the update manifest from the service or from an update folder, has its signature checked
 * when keys are pinned, and holds the parsed result. From the service, request() leads through an
 * optional challenge probe to the manifest and, if needed, its signature; from a folder both files
 * are read together. Each attempt that is not overtaken ends in take() or refuse(), and both emit
 * settled(). Leaving a source raises sourceGeneration, and replies stamped with an older value are
 * ignored.
 */
#include "manifestsource.h"

#include "minisignsignature.h"
#include "qtcompat.h"
#include "replyguard.h"
#include "serviceaddress.h"
#include "supportlog.h"
#include "updatelogging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

// The source a reply was sent for; one of a source left since is dropped.
const char sourceGenerationProperty[] = "flashmateSourceGeneration";
// The address a challenge probe asked.
const char probedAddressProperty[] = "flashmateServiceUrl";

} // namespace

// The parameter has the same name as the member and is moved from first, so the managers must be
// made through this->service. That also needs the member service to be declared before them, since
// members are initialised in order of declaration.
ManifestSource::ManifestSource(Service service, QObject *parent)
    : QObject(parent)
    , service(std::move(service))
    , manifestRequests(this->service.newManager(this))
    , signatureRequests(this->service.newManager(this))
    , challengeProbe(new QNetworkAccessManager(this))
{
    connect(manifestRequests, &QNetworkAccessManager::finished, this,
            &ManifestSource::manifestArrived);
    connect(signatureRequests, &QNetworkAccessManager::finished, this,
            &ManifestSource::signatureArrived);
    // No handler for its challenge: the reply ends with the 401 and the challenge on it.
    challengeProbe->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(challengeProbe, &QNetworkAccessManager::finished, this,
            &ManifestSource::challengeLearnt);
}

// Requests have to go through here, those of ListOfCars included, because the stamp is what
// isCurrent() compares. A reply stamped 3 stops being current once leave() has raised the counter
// to 4.
QNetworkReply *ManifestSource::sendRequest(QNetworkAccessManager *manager, const QString &address)
{
    QNetworkReply *reply = service.send(manager, address);
    reply->setProperty(sourceGenerationProperty, sourceGeneration);
    return reply;
}

bool ManifestSource::isCurrent(const QNetworkReply *reply) const
{
    return reply->property(sourceGenerationProperty).toULongLong() == sourceGeneration;
}

// A folder or the network answers later, from the event loop. An unusable address is refused
// before this method returns, so whoever waits for settled() must be connected before calling it.
void ManifestSource::request()
{
    if (updateFolder) {
        // Read from the event loop, as a reply would arrive; not once another source is in use.
        const quint64 generation = sourceGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == sourceGeneration)
                readFolder();
        });
        return;
    }
    const QString address = service.address();
    const NetworkFault addressFault = service.addressFault();
    if (!addressFault.isNull()) {
        const QString problem = addressFault.reason();
        sayFault(QStringLiteral("Flashmate: ") + problem);
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcUpdate).noquote() << "Manifest not loaded:" << problem;
        refuse({addressFault.category(), problem}, addressFault.statusLine());
        return;
    }
    const QUrl url(address, QUrl::TolerantMode);
    qCInfo(lcUpdate).noquote() << QStringLiteral("Update service %1, proxy: %2")
                                      .arg(ServiceAddress::originOf(url),
                                           ServiceAddress::proxyOf(url));
    // Only while the service does not know its challenge yet; later requests skip the probe and go
    // straight to the manifest.
    if (service.challengeUnknown()) {
        // Its end sends the manifest request.
        sendRequest(challengeProbe, address)->setProperty(probedAddressProperty, address);
        return;
    }
    sendManifestRequest();
}

void ManifestSource::sendManifestRequest()
{
    ReplyGuard::limitBody(sendRequest(manifestRequests, service.address()),
                          ReplyGuard::documentLimit);
}

// Whatever else the probe met, the manifest request meets it as well and says so.
void ManifestSource::challengeLearnt(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isCurrent(reply))
        return;
    // The probe carries the address it asked, so that a challenge learnt from one address is not
    // applied to another.
    if (reply->property(probedAddressProperty).toString() != service.address())
        return; // the address changed meanwhile: its own request is under way
    // Any other outcome, a failed connection included, teaches nothing and still leads to the
    // manifest request below.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401)
        service.learnChallenge(reply->rawHeader("WWW-Authenticate"));
    sendManifestRequest();
}

void ManifestSource::sayFault(const QString &line) const
{
    if (faultsOnStandardError)
        std::fprintf(stderr, "%s\n", QtCompat::toLocal8Bit(line).constData());
}

// Only tells of the fault and leaves the manifest in use alone. A caller whose manifest failed
// must call refuse() as well; ListOfCars does not, so a lost list leaves the manifest valid.
void ManifestSource::reportFault(const QNetworkReply *reply, const NetworkFault &fault,
                                 const QString &logPrefix)
{
    const QString address = ServiceAddress::shown(reply->url(), QUrl::FullyEncoded);
    sayFault(QStringLiteral("Download of %1 failed: %2").arg(address, fault.reason()));
    qCInfo(lcUpdate).noquote() << logPrefix << fault.reason();
    emit serviceStateChanged(fault.statusLine());
}

void ManifestSource::manifestArrived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isCurrent(reply))
        return;
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::Manifest);
    if (!fault.isNull()) {
        reportFault(reply, fault, QStringLiteral("Manifest not loaded:"));
        refuse({fault.category(), fault.reason()}, fault.statusLine());
        return;
    }
    const QByteArray manifest = reply->readAll();
    // Without pinned keys no signature is fetched: a body that parses as XML with a root element
    // is taken at once and marked as unsigned.
    if (!manifestTrust.signaturesRequired()) {
        const QString notManifest =
            FirmwareManifest::documentProblem(FirmwareManifest::decodeBody(manifest));
        if (!notManifest.isEmpty()) {
            refuseNotAManifest(FirmwareManifest::notAManifestLine(notManifest),
                               QStringLiteral("service"));
            return;
        }
        take(manifest, false);
        return;
    }
    // Fetched as the manifest was: the same origin, login, stall time-out, and a small body.
    awaitingSignature = manifest;
    // Derived from the configured address, not from the URL of the reply.
    const QUrl signature =
        ManifestTrust::signatureAddress(QUrl(service.address(), QUrl::TolerantMode));
    ReplyGuard::limitBody(sendRequest(signatureRequests, signature.toString()),
                          MinisignSignature::maxFileSize);
}

void ManifestSource::signatureArrived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isCurrent(reply))
        return;
    // Moves the waiting manifest out and leaves the member empty, so one manifest is paired with
    // one signature reply.
    const QByteArray manifest = std::exchange(awaitingSignature, QByteArray());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (ReplyGuard::stopOf(reply) == ReplyGuard::Stop::TooLarge) {
        // Larger than any minisign signature file can be.
        accept(manifest, QByteArray(MinisignSignature::maxFileSize + 1, '\n'));
        return;
    }
    // The server's clear answer that the file does not exist is passed on as an empty signature
    // for the trust check to judge. Other faults, such as a 500, say nothing about the signature
    // and are reported as network faults.
    if (status == 404 || status == 410) {
        accept(manifest, QByteArray());
        return;
    }
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::Manifest);
    if (!fault.isNull()) {
        reportFault(reply, fault, QStringLiteral("Manifest signature not loaded:"));
        refuse({fault.category(), fault.reason()}, fault.statusLine());
        return;
    }
    accept(manifest, reply->readAll());
}

// Service and folder manifests meet here. The signature is checked over the raw bytes before they
// are decoded or parsed.
void ManifestSource::accept(const QByteArray &manifest, const QByteArray &signatureFile)
{
    const ManifestSignatureResult checked = manifestTrust.check(manifest, signatureFile);
    QString reason = QStringLiteral("manifest signature check failed: %1").arg(checked.reason);
    QString category = QStringLiteral("signature");
    if (checked.accepted) {
        // The serial rises only with a manifest in use: a signed body that is none must not
        // shut out every real one after it.
        const QString notManifest =
            FirmwareManifest::documentProblem(FirmwareManifest::decodeBody(manifest));
        if (notManifest.isEmpty()) {
            take(manifest, true);
            manifestTrust.remember(checked);
            return;
        }
        reason = FirmwareManifest::notAManifestLine(notManifest);
        // The signature was good but the contents are no manifest, so the problem is filed under
        // the source and not under "signature".
        category = updateFolder ? QStringLiteral("folder") : QStringLiteral("service");
    }
    refuseNotAManifest(reason, category);
}

// A manifest that is not taken: said once on standard error and in the log, and in the
// status bar for the source it came from.
void ManifestSource::refuseNotAManifest(const QString &reason, const QString &category)
{
    sayFault(QStringLiteral("Flashmate: ") + reason);
    const SupportLog::FileOnly saidAlready;
    qCWarning(lcUpdate).noquote() << "Flashmate:" << reason;
    const QString source =
        updateFolder ? QStringLiteral("Update folder") : QStringLiteral("Update service");
    refuse({category, reason}, QStringLiteral("%1: %2").arg(source, reason));
}

// The new state is complete before the first signal, because listeners use it at once: on taken(),
// ListOfCars asks isReady() and reads the manifest. settled() comes last, after the listeners of
// taken() have been told.
void ManifestSource::take(const QByteArray &manifest, bool isSigned)
{
    parsed = ParsedManifest(manifest, isSigned);
    ready = true;
    lastProblem = Problem();
    // The casts fit the arguments to the printf-style format, whose %lld and %d need exactly these
    // types.
    qCInfo(lcUpdate, "Manifest loaded: %lld bytes, %d entries",
           static_cast<long long>(manifest.size()), int(parsed.entries().size()));
    // Named once, when the manifest is taken; every lookup passes over such an entry.
    for (const ParsedManifest::Omission &omission : parsed.leftOut()) {
        // Entries left out for other reasons are not logged here.
        if (omission.reason != ParsedManifest::LeftOut::Version)
            continue;
        qCWarning(lcUpdate).noquote()
            << QStringLiteral("Manifest entry \"%1\" left out: its version \"%2\" is not "
                              "major.minor with numbers from 0 to 255")
                   .arg(omission.entry.attribute(QStringLiteral("id")),
                        omission.entry.attribute(QStringLiteral("version")));
    }
    emit serviceStateChanged(updateFolder
                                 ? QStringLiteral("Update folder: %1").arg(updateFolder->path())
                                 : NetworkFault::connectedLine());
    emit taken();
    emit settled();
}

// Also drops a manifest that was in use until now, so after a failed reload isReady() does not
// keep vouching for the previous one. taken() is not emitted, which leaves a waiting list-of-cars
// request in place.
void ManifestSource::refuse(const Problem &problem, const QString &statusLine)
{
    forget();
    lastProblem = problem;
    emit serviceStateChanged(statusLine);
    emit settled();
}

// lastProblem is kept: refuse() sets it right after this call, and after leave() the earlier one
// stands until the new source has settled.
void ManifestSource::forget()
{
    ready = false;
    parsed = ParsedManifest();
}

bool ManifestSource::useFolder(const QString &path)
{
    // Tested before leave(), so a refused folder leaves the current source, its manifest and its
    // running requests as they were; only lastProblem changes.
    if (!manifestTrust.signaturesRequired()) {
        lastProblem = {QStringLiteral("folder"),
                       QStringLiteral("an update folder needs pinned manifest keys")};
        // The companion says the refusal in its own error line.
        std::optional<SupportLog::FileOnly> saidByCaller;
        if (!faultsOnStandardError)
            saidByCaller.emplace();
        qCWarning(lcUpdate).noquote() << "Update folder" << path << "refused:"
                                      << lastProblem.reason;
        return false;
    }
    // The old source is wound up before the folder is put in place. Nothing is read yet: that
    // takes a call of request().
    leave();
    updateFolder.emplace(path);
    qCInfo(lcUpdate).noquote() << "Update folder" << updateFolder->path()
                               << "in place of the update service";
    return true;
}

// Whatever the source left behind is still on its way is dropped: only the new source's
// manifest may reach the offer, the status bar and settled().
void ManifestSource::leave()
{
    // Has to come first. abort() emits finished() at once, and the handlers drop those replies
    // only because their stamp is already out of date; otherwise each abort would be reported as a
    // fault of the service.
    ++sourceGeneration;
    emit left();
    for (QNetworkAccessManager *manager : {manifestRequests, signatureRequests, challengeProbe}) {
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            if (reply->isRunning())
                reply->abort();
        }
    }
    // A manifest still waiting for its signature must not be paired with one from the new source.
    awaitingSignature.clear();
    forget();
}

void ManifestSource::readFolder()
{
    QByteArray manifest;
    QByteArray signature;
    QString problem;
    // The signature is read only if the manifest could be, so problem describes the first failure.
    if (!updateFolder->readManifest(ReplyGuard::documentLimit, &manifest, &problem)
        || !updateFolder->readSignature(MinisignSignature::maxFileSize, &signature, &problem)) {
        sayFault(QStringLiteral("Flashmate: ") + problem);
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcUpdate).noquote() << "Manifest not loaded:" << problem;
        refuse({QStringLiteral("folder"), problem},
               QStringLiteral("Update folder: %1").arg(problem));
        return;
    }
    // There is no branch for unsigned manifests as in manifestArrived(), because useFolder() lets
    // a folder in only when signatures are required.
    accept(manifest, signature);
}

// Sets the state directly: no signature check, no signals, and lastProblem stays as it was.
void ManifestSource::putForTest(const QByteArray &body, bool isReady, bool isSigned)
{
    parsed = ParsedManifest(body, isSigned);
    ready = isReady;
}
