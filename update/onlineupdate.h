#pragma once

#include "devicescanner.h"
#include "basicchallenge.h"
#include "dongleidentity.h"
#include "firmwaremanifest.h"
#include "firmwaresource.h"
#include "installationoutcome.h"
#include "installationsequence.h"
#include "listofcars.h"
#include "manifestsource.h"
#include "manifesttrust.h"
#include "networkfault.h"
#include "parsedmanifest.h"
#include "replyguard.h"
#include "updatefolder.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <optional>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QSslCertificate;
class QTimer;

// The result of one firmware download. It only travels over direct connections, so it is not
// registered with the meta-type system.
enum downloadState_t { DOWNLOAD_FAILED = 0, DOWNLOAD_FINISHED = 1 };
// Declared (not registered) so that tests can register it to watch gotFirmware with QSignalSpy.
Q_DECLARE_METATYPE(downloadState_t)


// Client of the maker's HTTPS update service and the firmware installation on the dongle.
// Its ManifestSource fetches and keeps the manifest, its ListOfCars the list of cars; its
// FirmwareSource brings the firmware into memory and its InstallationSequence writes it onto
// the dongle volume, each step reported as a status line through MessageBroadcast.
// Requests go through the system's proxy configuration; every status line, the manifest's
// outcome and each installation's end also go to the support log (category flashmate.update).
class onlineupdate : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval = InstallationSequence::pollInterval;
    static constexpr std::chrono::milliseconds rebootTimeout = InstallationSequence::rebootTimeout;
    // How long state 1 looks for the bound dongle before it gives up.
    static constexpr std::chrono::milliseconds dongleWaitTimeout =
        InstallationSequence::dongleWaitTimeout;

    explicit onlineupdate(const DeviceScanner &devices = DeviceScanner::system());

    void setBaseUrl(const QString &url);
    // Where the address came from (a settings file, or the build's default), for the message
    // that a bad address gets.
    void setBaseUrlOrigin(const QString &origin) { baseUrlOrigin = origin; }
    QString baseUrl() const { return serviceUrl; }
    void setCredentials(const QString &user, const QString &password);
    // Trusts these certificates as well for every later request, besides the system's.
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    // Trusts exactly these for every later request: a list made with
    // CaCertificates::withSystemRoots() off the window's path.
    void setTrustedCaCertificates(const QList<QSslCertificate> &certificates);
    // Sends the manifest request, unless serviceAddressProblem() says why it must not go.
    // A login beyond ASCII first learns the charset of the service's challenge (one request
    // without credentials), so the manifest request may leave from the event loop.
    void requestManifest();
    // Why the service address must not be asked (it is no URL, or not https), or empty when
    // it may be. Whoever answers a plain-http request supplies the manifest and its checksums.
    QString serviceAddressProblem() const;
    NetworkFault serviceAddressFault() const;

    // Why the last manifest request gave no manifest, or a null problem once one was taken.
    using ManifestProblem = ManifestSource::Problem;
    ManifestProblem manifestProblem() const { return manifests->problem(); }

    // From now on the manifest and the firmware come from this update folder instead of the
    // service; the next requestManifest() reads it. Refused (false, manifestProblem() says
    // why) while no manifest key is pinned: without TLS the signature is the only trust.
    // Replies of the former source still on their way are dropped, and so is its manifest.
    bool useUpdateFolder(const QString &path) { return manifests->useFolder(path); }
    // The update folder in use, or empty while the service is.
    QString updateFolderPath() const;
    // Whether a manifest was taken from the source in use.
    bool manifestReady() const { return manifests->isReady(); }
    // The body of the manifest in use.
    QByteArray manifestData() const { return manifests->manifest().body(); }
    // Whether the manifest in use passed the signature check of pinned keys. Its entries
    // without a sha256, or with an empty one, then count as absent, and a size attribute must
    // match the body.
    bool manifestSigned() const { return manifests->isSigned(); }
    // The pinned keys and the accepted serials; tests set keys and clock here.
    ManifestTrust &manifestTrust() { return manifests->trust(); }
    // Where the manifest comes from, and the list of cars it offers.
    ManifestSource &manifestSource() { return *manifests; }

    // "58012 / 1.07" for the article's offer, empty when there is none or no manifest yet.
    QString availableUpdateText(const QString &articleNumber);
    // The version number of the last offer that availableUpdateText() found (0 for none); an
    // empty article or a missing manifest leaves it as it was.
    qint32 availableVersion() const { return lastOffer.isNull() ? 0 : lastOffer.version.number(); }
    void requestListOfCars(qint64 version) { listOfCars->request(version); }
    // Fetches the article's firmware, or takes it from the firmware cache when the manifest
    // names its sha256 and the cache holds those very bytes; the cached image arrives through
    // gotFirmware from the event loop, as a downloaded one does. When the bound dongle's
    // volume is there but could not be written, nothing is fetched: the installation ends at
    // once (installationEnded), saying why.
    void startUpdate(QString articleNumber);
    // True from startUpdate() until its gotFirmware: a download or a delivery from the cache
    // is under way. False after a startUpdate() that sent nothing and will send nothing.
    bool firmwarePending() const;

    // The downloaded image onto the bound dongle (again, for a retry).
    void startInstallation() { installation->start(downloadedImage); }
    void stopInstallation() { installation->stop(); }
    QString findDongleVolume() { return installation->findDongleVolume(); }
    // Read-only views of the installation sequence's state and timers.
    int installState() const { return installation->state(); }
    const QTimer *fileSystemTimer() const { return &installation->pollTimer(); }
    const QTimer *rebootTimer() const { return &installation->rebootTimer(); }
    // The image of the last download, empty after a failed one.
    QByteArray firmwareData() const { return downloadedImage; }
    // Test seam: the image as an earlier download would have left it.
    void setFirmwareDataForTests(const QByteArray &image) { downloadedImage = image; }

    // The dongle that the next installation may write to, and nothing else; its lock keeps
    // every other Flashmate process off it until the update ends. False when another process
    // is updating it (the status line says so) or an update is already running: nothing
    // rebinds a running update.
    bool bindDongle(const DongleIdentity &dongle);
    // Why the last bindDongle() failed, as a status line.
    QString bindingProblem() const { return installation->claimProblem(); }
    const DongleIdentity &boundDongle() const { return installation->boundDongle(); }
    // From the binding until the update ends: its download, then its installation.
    bool isUpdateRunning() const { return installation->isRunning(); }
    // True after an installation that could not put the old firmware back: the bound dongle
    // and the downloaded image are kept, and startInstallation() tries again without a new
    // download.
    bool canRetryInstallation() const { return installation->canRetry(); }
    void dropRetry();
    // The installation of the downloaded image on the bound dongle.
    InstallationSequence &installationSequence() { return *installation; }
    // Whether the faults of the manifest and the firmware are said on standard error
    // ("Flashmate: …", "Download of … failed: …"), as by default. The companion says each in
    // a line of its own instead; the support log keeps them either way.
    void setFaultsOnStandardError(bool on) { manifests->setFaultsOnStandardError(on); }

    // The technician gave up: stops a firmware download, and an installation that has not
    // touched the dongle yet (state 1). Later states run to their end. Either way the bound
    // dongle's history gets a `cancelled` row.
    void cancelUpdate();

    // The model whose firmware the article runs; says "Using 58012 as update" for an alias.
    QString mapModelAlias(const QString &id);
    void checkListOfCars(qint64 knownVersion) { listOfCars->check(knownVersion); }
    QByteArray listOfCarsData() const { return listOfCars->data(); }
    bool listOfCarsRequested() const { return listOfCars->isRequested(); }
    qint64 listOfCarsVersion() const { return listOfCars->requestedVersion(); }
    ListOfCars &listOfCarsSource() { return *listOfCars; }

    // Test seam: the login in use, as the settings gave it.
    QString userName() const { return serviceUser; }
    QString password() const { return servicePassword; }
    // Test seam: the managers of the manifest, the firmware and the list of cars, to watch
    // their requests.
    QNetworkAccessManager *manifestManager() const { return manifests->manifestManager(); }
    QNetworkAccessManager *firmwareManager() const { return firmwareRequests; }
    QNetworkAccessManager *listOfCarsManager() const { return listOfCars->manager(); }
    // Test seam: later firmware requests go through another manager, which never answers them.
    void routeFirmwareForTest(QNetworkAccessManager *manager) { firmwareRequests = manager; }
    // Test seam: the waits that end a transfer, shortened by tests.
    void setTransferStallTimeout(std::chrono::milliseconds timeout)
    {
        transferStallTimeout = timeout;
    }
    // Test seam: how long a firmware transfer may take for its size.
    void setFirmwareDurationBound(const ReplyGuard::DurationBound &bound)
    {
        firmwareDurationBound = bound;
    }


private:
    InstallationSequence *const installation;
    FirmwareSource *const firmware;
    QByteArray downloadedImage;

public:

signals:
    void gotFirmware(downloadState_t value, QString notifyTxt);
    void MessageBroadcast(QString txt);
    void newListOfCarsavailable();
    // Emitted once when an installation sequence ends, after its last status line.
    void installationEnded(InstallationOutcome outcome);
    // isUpdateRunning() changed.
    void updateRunningChanged(bool running);
    // Bytes of the firmware received so far; total is -1 while the length is unknown.
    void firmwareDownloadProgress(qint64 received, qint64 total);
    // The update service's state in a few words, for the window's status bar: "Update
    // service: connected", or what went wrong.
    void serviceStateChanged(const QString &line);
    // Once for each requestManifest(), when it has ended: manifestReady, or manifestProblem()
    // saying why not. Not for a request whose source was left before it ended.
    void manifestSettled();

private slots:
    void AuthRequired(QNetworkReply *reply, QAuthenticator *authenticator);

private:
    QNetworkAccessManager *newManager(QObject *owner);
    QNetworkReply *sendRequest(QNetworkAccessManager *manager, const QString &address);
    // The charset that the service's challenge asks for the login.
    void learnChallenge(const QByteArray &challenge);
    // The parsed manifest's offer, with "Using 58012 as update" for another model's firmware.
    ParsedManifest::Offer offerFor(const QString &article);
    void endDownload(downloadState_t state, const QString &line);

    QString serviceUrl;
    QString baseUrlOrigin;
    QString serviceUser;
    QString servicePassword;
    std::chrono::milliseconds transferStallTimeout = ReplyGuard::stallTimeout;
    ReplyGuard::DurationBound firmwareDurationBound;
    QNetworkAccessManager *firmwareRequests = nullptr;
    ManifestSource *manifests = nullptr;
    ListOfCars *listOfCars = nullptr;
    // The offer that availableUpdateText() found last.
    ParsedManifest::Offer lastOffer;
    // The version ("%d.%02d") of the firmware on its way, as the manifest offered it.
    QString offeredVersion;
    // The charset of the service's Basic challenge, once a probe has seen it.
    BasicChallenge::Charset challengeCharset = BasicChallenge::Charset::Latin1;
    bool challengeCharsetKnown = false;
    // Requests carry it once addCaCertificates() gave extra certificates.
    QSslConfiguration tlsConfiguration;
    bool extraCaCertificates = false;
};
