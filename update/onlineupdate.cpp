#include "onlineupdate.h"

#include "cacertificates.h"
#include "proxyenvironment.h"
#include "serviceaddress.h"
#include "updatelogging.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <utility>

onlineupdate::onlineupdate(const DeviceScanner &devices)
    : QObject(nullptr)
    , installation(new InstallationSequence(devices, this))
    , firmware(new FirmwareSource(
          [this](const QString &address) { return sendRequest(firmwareRequests, address); },
          this))
{
    qRegisterMetaType<QNetworkReply *>("QNetworkReply*");
    // https_proxy and no_proxy on Linux (or their upper-case forms), the system settings on
    // Windows: a workshop behind a company proxy needs no settings of its own.
    ProxyEnvironment::adoptUpperCase();
    if (!QNetworkProxyFactory::usesSystemConfiguration())
        QNetworkProxyFactory::setUseSystemConfiguration(true);

    ManifestSource::Service service;
    service.newManager = [this](QObject *owner) { return newManager(owner); };
    service.send = [this](QNetworkAccessManager *manager, const QString &address) {
        return sendRequest(manager, address);
    };
    service.address = [this] { return serviceUrl; };
    service.addressFault = [this] { return serviceAddressFault(); };
    service.challengeUnknown = [this] {
        return BasicChallenge::matters(serviceUser, servicePassword) && !challengeCharsetKnown;
    };
    service.learnChallenge = [this](const QByteArray &challenge) { learnChallenge(challenge); };
    manifests = new ManifestSource(std::move(service), this);
    // Its replies end in the firmware source, whichever manager sends them.
    firmwareRequests = newManager(this);
    listOfCars = new ListOfCars(*manifests, newManager(this), this);
    connect(manifests, &ManifestSource::serviceStateChanged, this,
            &onlineupdate::serviceStateChanged);
    connect(manifests, &ManifestSource::settled, this, &onlineupdate::manifestSettled);
    connect(listOfCars, &ListOfCars::available, this, &onlineupdate::newListOfCarsavailable);

    qCInfo(lcUpdate).noquote() << manifests->trust().modeDescription();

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

// One manager per kind of exchange: its finished() tells whoever owns it which request a
// reply belongs to, without any bookkeeping.
QNetworkAccessManager *onlineupdate::newManager(QObject *owner)
{
    auto *manager = new QNetworkAccessManager(owner);
    // A 3xx is the service's answer, never followed (Qt 6 would follow it by default).
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(manager, &QNetworkAccessManager::authenticationRequired, this,
            &onlineupdate::AuthRequired);
    return manager;
}

void onlineupdate::setBaseUrl(const QString &url)
{
    if (url != serviceUrl)
        challengeCharsetKnown = false;
    serviceUrl = url;
}

void onlineupdate::setCredentials(const QString &user, const QString &password)
{
    serviceUser = user;
    servicePassword = password;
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
    return NetworkFault::ofAddress(serviceUrl, baseUrlOrigin);
}

QString onlineupdate::serviceAddressProblem() const
{
    return serviceAddressFault().reason();
}

void onlineupdate::requestManifest()
{
    manifests->request();
}

// The charset that the service's challenge asks for.
void onlineupdate::learnChallenge(const QByteArray &challenge)
{
    challengeCharset = BasicChallenge::charsetOf(challenge);
    challengeCharsetKnown = true;
    qCInfo(lcUpdate, "Update service login sent in %s",
           challengeCharset == BasicChallenge::Charset::Utf8 ? "UTF-8" : "Latin-1");
}

void onlineupdate::AuthRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The manifest names download addresses of its own; a challenge from anywhere but the
    // update service itself gets no credentials and the exchange fails.
    if (!ServiceAddress::sameServiceOrigin(QUrl(serviceUrl, QUrl::TolerantMode), reply->url()))
        return;
    // Latin-1 unless the challenge asked for UTF-8, as RFC 7617 has it.
    authenticator->setUser(BasicChallenge::forAuthenticator(serviceUser, challengeCharset));
    authenticator->setPassword(
        BasicChallenge::forAuthenticator(servicePassword, challengeCharset));
}

QString onlineupdate::updateFolderPath() const
{
    return manifests->folder() ? manifests->folder()->path() : QString();
}

// --- Manifest lookups ------------------------------------------------------------------------

QString onlineupdate::mapModelAlias(const QString &id)
{
    return offerFor(id).id;
}

ParsedManifest::Offer onlineupdate::offerFor(const QString &article)
{
    ParsedManifest::Offer offer = manifests->manifest().offerFor(article);
    if (offer.viaAlias)
        emit MessageBroadcast(QStringLiteral("Using 58012 as update"));
    return offer;
}

QString onlineupdate::availableUpdateText(const QString &articleNumber)
{
    if (!manifests->isReady() || articleNumber.isEmpty())
        return QString();
    lastOffer = offerFor(articleNumber);
    return lastOffer.displayText;
}

// --- Firmware download -----------------------------------------------------------------------

void onlineupdate::startUpdate(QString articleNumber)
{
    if (!manifests->isReady() || articleNumber.isEmpty()) {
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
    firmware->fetch(offer.entry, manifests->isSigned(), manifests->folder());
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
