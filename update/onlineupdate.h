#pragma once

#include "devicescanner.h"
#include "firmwaremanifest.h"
#include "manufacturerdetails.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The result of one firmware download. It only travels over direct connections, so it is not
// registered with the meta-type system.
enum downloadState_t { DOWNLOAD_FAILED = 0, DOWNLOAD_FINISHED = 1 };
// Declared (not registered) so that tests can register it to watch gotFirmware with QSignalSpy.
Q_DECLARE_METATYPE(downloadState_t)

// Client of the maker's HTTPS update service and the firmware installation on the dongle.
// It fetches the manifest, looks dongles up in it, downloads firmware into memory and writes it
// onto the dongle volume, reporting every step as a status line through MessageBroadcast.
class onlineupdate : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{50};
    static constexpr std::chrono::milliseconds rebootTimeout{10000};

    explicit onlineupdate(const DeviceScanner &devices = DeviceScanner::system());

    void setBaseUrl(const QString &url);
    void setCredentials(const QString &user, const QString &password);
    void requestManifest();

    QString availableUpdateText(QString articleNumber);
    void requestListOfCars(qint64 version);
    void startUpdate(QString articleNumber);

    void startInstallation();
    void stopInstallation();
    QString findDongleVolume();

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

signals:
    void gotFirmware(downloadState_t value, QString notifyTxt);
    void MessageBroadcast(QString txt);
    void newListOfCarsavailable();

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
    void writeNewFirmware(const QString &firmwarePath);
    void endInstallation(const QString &line);

    const DeviceScanner &devices;
};
