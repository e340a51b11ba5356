#pragma once

#include "devicescanner.h"
#include "dongleidentity.h"
#include "firmwaremanifest.h"
#include "manufacturerdetails.h"
#include "replyguard.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <chrono>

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

// How an installation sequence ended.
enum class InstallationOutcome {
    Installed,            // the new firmware is on the device and the dongle rebooted
    RebootNotSeen,        // the new firmware is on the device, but no reboot was seen
    DongleNotFound,       // the bound dongle did not show up in time; nothing was written
    NothingWritten,       // the old file could not be kept or removed; nothing was written
    OldFirmwareRestored,  // the new firmware failed; the old one is back on the device
    DongleNeedsAttention, // the new firmware failed and the old one could not be put back
    Cancelled,            // stopped by the technician before anything was touched
};
Q_DECLARE_METATYPE(InstallationOutcome)

// Client of the maker's HTTPS update service and the firmware installation on the dongle.
// It fetches the manifest, looks dongles up in it, downloads firmware into memory and writes it
// onto the dongle volume, reporting every step as a status line through MessageBroadcast.
// Requests go through the system's proxy configuration; every status line, the manifest's
// outcome and each installation's end also go to the support log (category flashmate.update).
class onlineupdate : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{50};
    static constexpr std::chrono::milliseconds rebootTimeout{10000};
    // How long state 1 looks for the bound dongle before it gives up.
    static constexpr std::chrono::milliseconds dongleWaitTimeout{60000};

    explicit onlineupdate(const DeviceScanner &devices = DeviceScanner::system());

    void setBaseUrl(const QString &url);
    void setCredentials(const QString &user, const QString &password);
    // Trusts these certificates as well for every later request, besides the system's.
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    void requestManifest();

    QString availableUpdateText(QString articleNumber);
    void requestListOfCars(qint64 version);
    void startUpdate(QString articleNumber);

    void startInstallation();
    void stopInstallation();
    QString findDongleVolume();

    // The dongle that the next installation may write to, and nothing else.
    void bindDongle(const DongleIdentity &dongle);
    const DongleIdentity &boundDongle() const { return dongle; }
    // True after an installation that could not put the old firmware back: the bound dongle
    // and the downloaded image are kept, and startInstallation() tries again without a new
    // download.
    bool canRetryInstallation() const { return retryPending; }
    void dropRetry();
    // The technician gave up: stops a firmware download, and an installation that has not
    // touched the dongle yet (state 1). Later states run to their end.
    void cancelUpdate();

    // Manifest lookups; each parses the stored body anew.
    QString mapModelAlias(const QString &id);
    QVector<FirmwareManifest::Entry> modelElements(const QString &text,
                                                   const QString &tagName) const;
    FirmwareManifest::Entry findElementById(const QVector<FirmwareManifest::Entry> &entries,
                                            const QString &id) const;
    qint64 parseVersion(const FirmwareManifest::Entry &entry) const;
    void checkListOfCars(qint64 knownVersion);

    QByteArray listOfCarsData;
    qint32 availableVersion = 0;
    qint32 detectRebootBySerialPort = 1;
    QString baseUrl;
    QString userName;
    QString password;
    bool manifestReady = false;
    QByteArray manifestData;
    QByteArray firmwareData;
    QNetworkAccessManager *manifestManager = nullptr;
    QNetworkAccessManager *firmwareManager = nullptr;
    QNetworkAccessManager *listOfCarsManager = nullptr;
    manufacturerDetails volumeTable;
    QTimer *fileSystemTimer = nullptr;
    qint32 installState = 0;
    QTimer *rebootTimer = nullptr;
    qint64 listOfCarsVersion = 0;
    bool listOfCarsRequested = false;
    // Test hooks: the waits that end an attempt, shortened by tests.
    std::chrono::milliseconds dongleWait = dongleWaitTimeout;
    std::chrono::milliseconds transferStallTimeout = ReplyGuard::stallTimeout;

signals:
    void gotFirmware(downloadState_t value, QString notifyTxt);
    void MessageBroadcast(QString txt);
    void newListOfCarsavailable();
    // Emitted once when an installation sequence ends, after its last status line.
    void installationEnded(InstallationOutcome outcome);
    // Bytes of the firmware received so far; total is -1 while the length is unknown.
    void firmwareDownloadProgress(qint64 received, qint64 total);

private slots:
    void downloadFinishedXMLManager(QNetworkReply *reply);
    void downloadFinishedFirmware(QNetworkReply *reply);
    void downloadFinishedListOfCars(QNetworkReply *reply);
    void checkFileSystemTimerOverrun();
    void RebootTimerOverrun();
    void AuthRequired(QNetworkReply *reply, QAuthenticator *authenticator);

private:
    QNetworkAccessManager *createManager(void (onlineupdate::*finishedSlot)(QNetworkReply *));
    QNetworkReply *sendRequest(QNetworkAccessManager *manager, const QString &address);
    QVector<FirmwareManifest::Entry> manifestEntries();
    QString firmwareReplyProblem(QNetworkReply *reply, const QByteArray &body) const;
    bool belongsToBoundDongle(const MountedVolume &volume);
    bool acceptsForRetry(const MountedVolume &volume);
    bool isMountedAt(const QString &rootPath) const;
    void installOnDongle();
    void waitForDongle();
    void endInstallation(const QString &line, InstallationOutcome outcome);

    const DeviceScanner &devices;
    // Requests carry it once addCaCertificates() gave extra certificates.
    QSslConfiguration tlsConfiguration;
    bool extraCaCertificates = false;
    DongleIdentity dongle;
    QString installRoot;          // where the firmware was written; state 4 watches it
    QByteArray keptOldFirmware;   // the dongle's old firmware, kept for a retry
    bool retryPending = false;
    bool waitAnnounced = false;
    QDeadlineTimer dongleDeadline;
};
