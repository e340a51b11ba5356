#include "onlineupdate.h"

#include "cacertificates.h"
#include "entrybodycheck.h"
#include "proxyenvironment.h"
#include "serviceaddress.h"
#include "supportlog.h"
#include "qtcompat.h"
#include "updatelogging.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

const QString listOfCarsId = QStringLiteral("toneliftlistofcars");
// What a list-of-cars reply must match, carried on the reply itself.
const char listOfCarsSha256Property[] = "flashmateExpectedSha256";
const char listOfCarsSizeProperty[] = "flashmateExpectedSize";
// The manifest source a reply was sent for; one of a source left since is dropped.
const char sourceGenerationProperty[] = "flashmateSourceGeneration";

} // namespace

onlineupdate::onlineupdate(const DeviceScanner &devices)
    : QObject(nullptr)
    , installation(new InstallationSequence(devices, this))
    , firmware(new FirmwareSource(
          [this](const QString &address) { return sendRequest(firmwareManager, address); },
          this))
{
    qRegisterMetaType<QNetworkReply *>("QNetworkReply*");
    // https_proxy and no_proxy on Linux (or their upper-case forms), the system settings on
    // Windows: a workshop behind a company proxy needs no settings of its own.
    ProxyEnvironment::adoptUpperCase();
    if (!QNetworkProxyFactory::usesSystemConfiguration())
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    availableVersion = 0;
    listOfCarsRequested = false;
    listOfCarsVersion = 0;
    manifestReady = false;

    manifestManager = createManager(&onlineupdate::downloadFinishedXMLManager);
    // Its replies end in the firmware source, whichever manager sends them.
    firmwareManager = createManager(nullptr);
    listOfCarsManager = createManager(&onlineupdate::downloadFinishedListOfCars);
    signatureManager = createManager(&onlineupdate::downloadFinishedSignature);
    // No handler for its challenge: the reply ends with the 401 and the challenge on it.
    challengeProbe = new QNetworkAccessManager(this);
    challengeProbe->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(challengeProbe, &QNetworkAccessManager::finished, this,
            &onlineupdate::challengeLearnt);

    qCInfo(lcUpdate).noquote() << trust.modeDescription();

    connect(firmware, &FirmwareSource::progress, this, &onlineupdate::firmwareDownloadProgress);
    connect(firmware, &FirmwareSource::serviceFault, this, &onlineupdate::serviceStateChanged);
    connect(firmware, &FirmwareSource::finished, this,
            [this](bool succeeded, const QByteArray &image, const QString &line) {
                downloadedImage = image;
                endDownload(succeeded ? DOWNLOAD_FINISHED : DOWNLOAD_FAILED, line);
            });

    connect(installation, &InstallationSequence::statusLine, this,
            &onlineupdate::MessageBroadcast);
    connect(installation, &InstallationSequence::ended, this,
            &onlineupdate::installationEnded);
    connect(installation, &InstallationSequence::runningChanged, this,
            &onlineupdate::updateRunningChanged);

    // Every status line reaches the support log, whether or not a window shows it.
    connect(this, &onlineupdate::MessageBroadcast, this,
            [](const QString &line) { qCInfo(lcUpdate).noquote() << "Status:" << line; });
}

// One manager per kind of exchange: its finished() tells the slot which request a reply
// belongs to, without any bookkeeping.
QNetworkAccessManager *onlineupdate::createManager(
    void (onlineupdate::*finishedSlot)(QNetworkReply *))
{
    auto *manager = new QNetworkAccessManager(this);
    // A 3xx is the service's answer, never followed (Qt 6 would follow it by default).
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (finishedSlot)
        connect(manager, &QNetworkAccessManager::finished, this, finishedSlot);
    connect(manager, &QNetworkAccessManager::authenticationRequired, this,
            &onlineupdate::AuthRequired);
    return manager;
}

void onlineupdate::setBaseUrl(const QString &url)
{
    if (url != baseUrl)
        challengeCharsetKnown = false;
    baseUrl = url;
}

void onlineupdate::setCredentials(const QString &user, const QString &password)
{
    userName = user;
    this->password = password;
}

void onlineupdate::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    if (certificates.isEmpty())
        return;
    QList<QSslCertificate> trusted = extraCaCertificates ? tlsConfiguration.caCertificates()
                                                         : QList<QSslCertificate>();
    trusted.append(certificates);
    setTrustedCaCertificates(CaCertificates::withSystemRoots(trusted));
}

void onlineupdate::setTrustedCaCertificates(const QList<QSslCertificate> &certificates)
{
    if (certificates.isEmpty())
        return;
    tlsConfiguration = QSslConfiguration::defaultConfiguration();
    tlsConfiguration.setCaCertificates(certificates);
    extraCaCertificates = true;
}

QNetworkReply *onlineupdate::sendRequest(QNetworkAccessManager *manager, const QString &address)
{
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    // The same exchange with either Qt version: HTTP/1.1 only (Qt 6 would offer HTTP/2) and
    // TLS 1.2 or later (Qt 5 would still accept TLS 1.0 where OpenSSL allows it).
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = extraCaCertificates ? tlsConfiguration : request.sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    ReplyGuard::setStallTimeout(request, transferStallTimeout);
    QNetworkReply *reply = manager->get(request);
    NetworkFault::watch(reply);
    return reply;
}

NetworkFault onlineupdate::serviceAddressFault() const
{
    return NetworkFault::ofAddress(baseUrl, baseUrlOrigin);
}

QString onlineupdate::serviceAddressProblem() const
{
    return serviceAddressFault().reason();
}

QNetworkReply *onlineupdate::sendSourceRequest(QNetworkAccessManager *manager,
                                               const QString &address)
{
    QNetworkReply *reply = sendRequest(manager, address);
    reply->setProperty(sourceGenerationProperty, sourceGeneration);
    return reply;
}

bool onlineupdate::isOfCurrentSource(const QNetworkReply *reply) const
{
    return reply->property(sourceGenerationProperty).toULongLong() == sourceGeneration;
}

void onlineupdate::requestManifest()
{
    if (updateFolder) {
        // Read from the event loop, as a reply would arrive; not once another source is in use.
        const quint64 generation = sourceGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == sourceGeneration)
                readUpdateFolderManifest();
        });
        return;
    }
    const QUrl service(baseUrl, QUrl::TolerantMode);
    const NetworkFault addressFault = serviceAddressFault();
    if (!addressFault.isNull()) {
        const QString problem = addressFault.reason();
        sayFault(QStringLiteral("Flashmate: ") + problem);
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcUpdate).noquote() << "Manifest not loaded:" << problem;
        refuseManifest({addressFault.category(), problem}, addressFault.statusLine());
        return;
    }
    qCInfo(lcUpdate).noquote()
        << QStringLiteral("Update service %1, proxy: %2").arg(ServiceAddress::originOf(service), ServiceAddress::proxyOf(service));
    if (BasicChallenge::matters(userName, password) && !challengeCharsetKnown) {
        // Its end sends the manifest request.
        sendSourceRequest(challengeProbe, baseUrl)->setProperty("flashmateServiceUrl", baseUrl);
        return;
    }
    sendManifestRequest();
}

void onlineupdate::sendManifestRequest()
{
    ReplyGuard::limitBody(sendSourceRequest(manifestManager, baseUrl),
                          ReplyGuard::documentLimit);
}

// The charset that the service's challenge asks for; whatever else the probe met, the manifest
// request meets it as well and says so.
void onlineupdate::challengeLearnt(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isOfCurrentSource(reply))
        return;
    if (reply->property("flashmateServiceUrl").toString() != baseUrl)
        return; // the address changed meanwhile: its own request is under way
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
        challengeCharset = BasicChallenge::charsetOf(reply->rawHeader("WWW-Authenticate"));
        challengeCharsetKnown = true;
        qCInfo(lcUpdate, "Update service login sent in %s",
               challengeCharset == BasicChallenge::Charset::Utf8 ? "UTF-8" : "Latin-1");
    }
    sendManifestRequest();
}

void onlineupdate::sayFault(const QString &line) const
{
    if (faultsOnStandardError)
        std::fprintf(stderr, "%s\n", QtCompat::toLocal8Bit(line).constData());
}

void onlineupdate::reportFault(const QNetworkReply *reply, const NetworkFault &fault,
                               const QString &logPrefix)
{
    const QString address = ServiceAddress::shown(reply->url(), QUrl::FullyEncoded);
    sayFault(QStringLiteral("Download of %1 failed: %2").arg(address, fault.reason()));
    qCInfo(lcUpdate).noquote() << logPrefix << fault.reason();
    emit serviceStateChanged(fault.statusLine());
}

void onlineupdate::downloadFinishedXMLManager(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isOfCurrentSource(reply))
        return;
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::Manifest);
    if (!fault.isNull()) {
        reportFault(reply, fault, QStringLiteral("Manifest not loaded:"));
        refuseManifest({fault.category(), fault.reason()}, fault.statusLine());
        return;
    }
    const QByteArray manifest = reply->readAll();
    if (!trust.signaturesRequired()) {
        const QString notManifest =
            FirmwareManifest::documentProblem(FirmwareManifest::decodeBody(manifest));
        if (!notManifest.isEmpty()) {
            refuseNotAManifest(FirmwareManifest::notAManifestLine(notManifest),
                               QStringLiteral("service"));
            return;
        }
        takeManifest(manifest, false);
        return;
    }
    // Fetched as the manifest was: the same origin, login, stall time-out, and a small body.
    manifestAwaitingSignature = manifest;
    const QUrl signature = ManifestTrust::signatureAddress(QUrl(baseUrl, QUrl::TolerantMode));
    ReplyGuard::limitBody(sendSourceRequest(signatureManager, signature.toString()),
                          MinisignSignature::maxFileSize);
}

void onlineupdate::downloadFinishedSignature(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isOfCurrentSource(reply))
        return;
    const QByteArray manifest = std::exchange(manifestAwaitingSignature, QByteArray());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (ReplyGuard::stopOf(reply) == ReplyGuard::Stop::TooLarge) {
        // Larger than any minisign signature file can be.
        acceptManifest(manifest, QByteArray(MinisignSignature::maxFileSize + 1, '\n'));
        return;
    }
    if (status == 404 || status == 410) {
        acceptManifest(manifest, QByteArray());
        return;
    }
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::Manifest);
    if (!fault.isNull()) {
        reportFault(reply, fault, QStringLiteral("Manifest signature not loaded:"));
        refuseManifest({fault.category(), fault.reason()}, fault.statusLine());
        return;
    }
    acceptManifest(manifest, reply->readAll());
}

void onlineupdate::acceptManifest(const QByteArray &manifest, const QByteArray &signatureFile)
{
    const ManifestSignatureResult checked = trust.check(manifest, signatureFile);
    QString reason = QStringLiteral("manifest signature check failed: %1").arg(checked.reason);
    QString category = QStringLiteral("signature");
    if (checked.accepted) {
        // The serial rises only with a manifest in use: a signed body that is none must not
        // shut out every real one after it.
        const QString notManifest =
            FirmwareManifest::documentProblem(FirmwareManifest::decodeBody(manifest));
        if (notManifest.isEmpty()) {
            takeManifest(manifest, true);
            trust.remember(checked);
            return;
        }
        reason = FirmwareManifest::notAManifestLine(notManifest);
        category = updateFolder ? QStringLiteral("folder") : QStringLiteral("service");
    }
    refuseNotAManifest(reason, category);
}

// A manifest that is not taken: said once on standard error and in the log, and in the
// status bar for the source it came from.
void onlineupdate::refuseNotAManifest(const QString &reason, const QString &category)
{
    sayFault(QStringLiteral("Flashmate: ") + reason);
    const SupportLog::FileOnly saidAlready;
    qCWarning(lcUpdate).noquote() << "Flashmate:" << reason;
    const QString source =
        updateFolder ? QStringLiteral("Update folder") : QStringLiteral("Update service");
    refuseManifest({category, reason}, QStringLiteral("%1: %2").arg(source, reason));
}

void onlineupdate::takeManifest(const QByteArray &manifest, bool isSigned)
{
    manifestData = manifest;
    signedManifest = isSigned;
    parsedManifest = ParsedManifest(manifest, isSigned);
    manifestReady = true;
    lastManifestProblem = ManifestProblem();
    qCInfo(lcUpdate, "Manifest loaded: %lld bytes, %d entries",
           static_cast<long long>(manifestData.size()), int(parsedManifest.entries().size()));
    // Named once, when the manifest is taken; every lookup passes over such an entry.
    for (const ParsedManifest::Omission &omission : parsedManifest.leftOut()) {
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
    if (listOfCarsRequested) {
        listOfCarsRequested = false;
        checkListOfCars(listOfCarsVersion);
    }
    emit manifestSettled();
}

void onlineupdate::refuseManifest(const ManifestProblem &problem, const QString &statusLine)
{
    manifestReady = false;
    manifestData.clear();
    signedManifest = false;
    parsedManifest = ParsedManifest();
    lastManifestProblem = problem;
    emit serviceStateChanged(statusLine);
    emit manifestSettled();
}

bool onlineupdate::useUpdateFolder(const QString &path)
{
    if (!trust.signaturesRequired()) {
        lastManifestProblem = {QStringLiteral("folder"),
                               QStringLiteral("an update folder needs pinned manifest keys")};
        // The companion says the refusal in its own error line.
        std::optional<SupportLog::FileOnly> saidByCaller;
        if (!faultsOnStandardError)
            saidByCaller.emplace();
        qCWarning(lcUpdate).noquote() << "Update folder" << path << "refused:"
                                      << lastManifestProblem.reason;
        return false;
    }
    leaveManifestSource();
    updateFolder.emplace(path);
    qCInfo(lcUpdate).noquote() << "Update folder" << updateFolder->path()
                               << "in place of the update service";
    return true;
}

// Whatever the source left behind is still on its way is dropped: only the new source's
// manifest may reach the offer, the status bar and manifestSettled.
void onlineupdate::leaveManifestSource()
{
    ++sourceGeneration;
    for (QNetworkAccessManager *manager :
         {manifestManager, signatureManager, challengeProbe, listOfCarsManager}) {
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            if (reply->isRunning())
                reply->abort();
        }
    }
    manifestAwaitingSignature.clear();
    manifestReady = false;
    manifestData.clear();
    signedManifest = false;
    parsedManifest = ParsedManifest();
}

void onlineupdate::readUpdateFolderManifest()
{
    QByteArray manifest;
    QByteArray signature;
    QString problem;
    if (!updateFolder->readManifest(ReplyGuard::documentLimit, &manifest, &problem)
        || !updateFolder->readSignature(MinisignSignature::maxFileSize, &signature, &problem)) {
        sayFault(QStringLiteral("Flashmate: ") + problem);
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcUpdate).noquote() << "Manifest not loaded:" << problem;
        refuseManifest({QStringLiteral("folder"), problem},
                       QStringLiteral("Update folder: %1").arg(problem));
        return;
    }
    acceptManifest(manifest, signature);
}

void onlineupdate::AuthRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The manifest names download addresses of its own; a challenge from anywhere but the
    // update service itself gets no credentials and the exchange fails.
    if (!ServiceAddress::sameServiceOrigin(QUrl(baseUrl, QUrl::TolerantMode), reply->url()))
        return;
    // Latin-1 unless the challenge asked for UTF-8, as RFC 7617 has it.
    authenticator->setUser(BasicChallenge::forAuthenticator(userName, challengeCharset));
    authenticator->setPassword(BasicChallenge::forAuthenticator(password, challengeCharset));
}

// --- Manifest lookups ------------------------------------------------------------------------

QString onlineupdate::mapModelAlias(const QString &id)
{
    return offerFor(id).id;
}

ParsedManifest::Offer onlineupdate::offerFor(const QString &article)
{
    // A test may have put another body into manifestData since it was parsed.
    if (!parsedManifest.isOf(manifestData, signedManifest))
        parsedManifest = ParsedManifest(manifestData, signedManifest);
    ParsedManifest::Offer offer = parsedManifest.offerFor(article);
    if (offer.viaAlias)
        emit MessageBroadcast(QStringLiteral("Using 58012 as update"));
    return offer;
}

QString onlineupdate::availableUpdateText(QString articleNumber)
{
    if (!manifestReady || articleNumber.isEmpty())
        return QString();
    const ParsedManifest::Offer offer = offerFor(articleNumber);
    availableVersion = offer.isNull() ? 0 : offer.version.number();
    return offer.displayText;
}

void onlineupdate::requestListOfCars(qint64 version)
{
    listOfCarsRequested = true;
    listOfCarsVersion = version;
}

void onlineupdate::checkListOfCars(qint64 knownVersion)
{
    if (!manifestReady)
        return;
    const ParsedManifest::Offer offer = offerFor(listOfCarsId);
    if (offer.isNull() || offer.version.number() <= knownVersion)
        return;
    const FirmwareManifest::Entry &entry = offer.entry;
    if (updateFolder) {
        takeListOfCarsFromFolder(entry);
        return;
    }
    const QString address = entry.attribute(QStringLiteral("url"));
    const EntryBodyCheck check = EntryBodyCheck::of(entry, signedManifest);
    // As the firmware's: an address anyone could answer needs the manifest's checksum.
    const QString insecure =
        check.addressProblem(address, QStringLiteral("list of cars"));
    if (!insecure.isEmpty()) {
        takeListOfCars(QByteArray(), insecure);
        return;
    }
    QNetworkReply *reply = sendSourceRequest(listOfCarsManager, address);
    ReplyGuard::limitBody(reply, ReplyGuard::documentLimit);
    // A signed manifest's entry always names its checksum (one without counts as absent).
    if (check.sha256)
        reply->setProperty(listOfCarsSha256Property, *check.sha256);
    if (check.size)
        reply->setProperty(listOfCarsSizeProperty, *check.size);
}

void onlineupdate::takeListOfCarsFromFolder(const FirmwareManifest::Entry &entry)
{
    QByteArray body;
    QString problem;
    if (updateFolder->readFirmware(entry.attribute(QStringLiteral("url")),
                                   ReplyGuard::documentLimit, &body, &problem)) {
        problem = EntryBodyCheck::of(entry, true).problemWith(body);
    }
    const quint64 generation = sourceGeneration;
    QTimer::singleShot(0, this, [this, body, problem, generation] {
        if (generation == sourceGeneration)
            takeListOfCars(body, problem);
    });
}

void onlineupdate::takeListOfCars(const QByteArray &body, const QString &problem)
{
    if (!problem.isEmpty()) {
        qCInfo(lcUpdate).noquote() << "List of cars not loaded:" << problem;
        listOfCarsData.clear();
        return;
    }
    listOfCarsData = body;
    emit newListOfCarsavailable();
}

void onlineupdate::downloadFinishedListOfCars(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isOfCurrentSource(reply))
        return;
    const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::ListOfCars);
    if (!fault.isNull()) {
        reportFault(reply, fault, QStringLiteral("List of cars not loaded:"));
        listOfCarsData.clear();
        return;
    }
    const QByteArray body = reply->readAll();
    EntryBodyCheck check;
    const QVariant sha256 = reply->property(listOfCarsSha256Property);
    if (sha256.isValid())
        check.sha256 = sha256.toString();
    const QVariant size = reply->property(listOfCarsSizeProperty);
    if (size.isValid())
        check.size = size.toString();
    takeListOfCars(body, check.problemWith(body));
}

// --- Firmware download -----------------------------------------------------------------------

void onlineupdate::startUpdate(QString articleNumber)
{
    if (!manifestReady || articleNumber.isEmpty()) {
        installation->release();
        return;
    }

    emit MessageBroadcast(QStringLiteral("looking for %1").arg(articleNumber));
    const ParsedManifest::Offer offer = offerFor(articleNumber);
    if (offer.isNull()) {
        installation->release();
        emit MessageBroadcast(
            QStringLiteral("No updatefile found. Please contact Brevant support"));
        return;
    }
    offeredVersion = offer.version.displayText();
    // A dongle that the installation would not take gets nothing downloaded for it.
    if (installation->refuseBeforeDownload())
        return;
    firmware->setDurationBound(firmwareDurationBound);
    firmware->fetch(offer.entry, signedManifest, updateFolder ? &*updateFolder : nullptr);
}

// A failed download ends the update: whoever listens may start another one at once.
void onlineupdate::endDownload(downloadState_t state, const QString &line)
{
    if (state == DOWNLOAD_FAILED)
        installation->release();
    emit gotFirmware(state, line);
}

bool onlineupdate::firmwarePending() const
{
    return firmware->isPending();
}

// --- Installation on the dongle --------------------------------------------------------------

bool onlineupdate::bindDongle(const DongleIdentity &dongle)
{
    return installation->bind(dongle);
}

void onlineupdate::dropRetry()
{
    installation->dropRetry();
}

void onlineupdate::cancelUpdate()
{
    // Told before the transfer ends, since its end lets the dongle go.
    if (firmware->isPending())
        installation->cancelDownload(offeredVersion);
    firmware->cancel();
    installation->cancel();
}
