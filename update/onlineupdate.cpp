#include "onlineupdate.h"

#include "firmwarefilewriter.h"
#include "firmwaremanifest.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const QString listOfCarsId = QStringLiteral("toneliftlistofcars");
const QString sha256Attribute = QStringLiteral("sha256");
const char expectedSha256Property[] = "flashmateExpectedSha256";
constexpr quint16 rebootedDongleVendorId = 0xFFFF;
constexpr quint16 rebootedDongleProductId = 0x0005;

// Same scheme, host and port as the service: only there may the service password go.
bool sameServiceOrigin(const QUrl &service, const QUrl &challenger)
{
    return service.scheme() == QLatin1String("https")
           && challenger.scheme() == QLatin1String("https")
           && !service.host().isEmpty()
           && service.host().compare(challenger.host(), Qt::CaseInsensitive) == 0
           && service.port(443) == challenger.port(443);
}

// Network error texts may quote the address, user information included.
QString withoutUserInfo(QString text, const QUrl &url)
{
    if (url.userInfo().isEmpty())
        return text;
    const QUrl bare = url.adjusted(QUrl::RemoveUserInfo);
    text.replace(url.toString(), bare.toString());
    text.replace(url.toString(QUrl::FullyEncoded), bare.toString(QUrl::FullyEncoded));
    for (const QString &secret :
         {url.userInfo(QUrl::PrettyDecoded), url.userInfo(QUrl::FullyEncoded)}) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

} // namespace

onlineupdate::onlineupdate(const DeviceScanner &devices)
    : QObject(nullptr)
    , devices(devices)
{
    qRegisterMetaType<QNetworkReply *>("QNetworkReply*");
    availableVersion = 0;
    listOfCarsRequested = false;
    listOfCarsVersion = 0;
    manifestReady = false;
    detectRebootBySerialPort = 1;

    manifestManager = createManager(&onlineupdate::downloadFinishedXMLManager);
    firmwareManager = createManager(&onlineupdate::downloadFinishedFirmware);
    listOfCarsManager = createManager(&onlineupdate::downloadFinishedListOfCars);

    fileSystemTimer = new QTimer(this);
    fileSystemTimer->stop();
    connect(fileSystemTimer, &QTimer::timeout, this, &onlineupdate::checkFileSystemTimerOverrun);
    installState = 0;

    rebootTimer = new QTimer(this);
    rebootTimer->stop();
    connect(rebootTimer, &QTimer::timeout, this, &onlineupdate::RebootTimerOverrun);
}

// One manager per kind of exchange: its finished() tells the slot which request a reply
// belongs to, without any bookkeeping.
QNetworkAccessManager *onlineupdate::createManager(
    void (onlineupdate::*finishedSlot)(QNetworkReply *))
{
    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, finishedSlot);
    connect(manager, &QNetworkAccessManager::authenticationRequired, this,
            &onlineupdate::AuthRequired);
    return manager;
}

void onlineupdate::setBaseUrl(const QString &url)
{
    baseUrl = url;
}

void onlineupdate::setCredentials(const QString &user, const QString &password)
{
    userName = user;
    this->password = password;
}

QNetworkReply *onlineupdate::sendRequest(QNetworkAccessManager *manager, const QString &address)
{
    return manager->get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
}

void onlineupdate::requestManifest()
{
    sendRequest(manifestManager, baseUrl);
}

void onlineupdate::downloadFinishedXMLManager(QNetworkReply *reply)
{
    const QUrl url = reply->url();
    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray address = url.adjusted(QUrl::RemoveUserInfo).toEncoded();
        const QByteArray reason = withoutUserInfo(reply->errorString(), url).toLocal8Bit();
        std::fprintf(stderr, "Download of %s failed: %s\n", address.constData(),
                     reason.constData());
        manifestReady = false;
        manifestData.clear();
    } else {
        manifestData = reply->readAll();
        manifestReady = true;
        if (listOfCarsRequested) {
            listOfCarsRequested = false;
            checkListOfCars(listOfCarsVersion);
        }
    }
    reply->deleteLater();
}

void onlineupdate::AuthRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The manifest names download addresses of its own; a challenge from anywhere but the
    // update service itself gets no credentials and the exchange fails.
    if (!sameServiceOrigin(QUrl(baseUrl, QUrl::TolerantMode), reply->url()))
        return;
    authenticator->setUser(userName);
    authenticator->setPassword(password);
}

// --- Manifest lookups ------------------------------------------------------------------------

QString onlineupdate::mapModelAlias(const QString &id)
{
    static const QString sharedFirmwareId = QStringLiteral("58012");
    if (id == QLatin1String("58231") || id == QLatin1String("58230")
        || id == QLatin1String("59604")) {
        emit MessageBroadcast(QStringLiteral("Using 58012 as update"));
        return sharedFirmwareId;
    }
    return id;
}

QVector<FirmwareManifest::Entry> onlineupdate::modelElements(const QString &text,
                                                             const QString &tagName) const
{
    return FirmwareManifest::modelElements(text, tagName);
}

FirmwareManifest::Entry onlineupdate::findElementById(
    const QVector<FirmwareManifest::Entry> &entries, const QString &id) const
{
    return FirmwareManifest::findElementById(entries, id);
}

qint64 onlineupdate::parseVersion(const FirmwareManifest::Entry &entry) const
{
    const QString text = entry.attribute(QStringLiteral("version"));
    return FirmwareManifest::parseVersionText(text).number();
}

QVector<FirmwareManifest::Entry> onlineupdate::manifestEntries()
{
    return modelElements(FirmwareManifest::decodeBody(manifestData), QStringLiteral("model"));
}

QString onlineupdate::availableUpdateText(QString articleNumber)
{
    if (!manifestReady || articleNumber.isEmpty())
        return QString();

    const QString id = mapModelAlias(articleNumber);
    const FirmwareManifest::Entry entry = findElementById(manifestEntries(), id);
    availableVersion = 0;
    if (entry.isNull())
        return QString();

    QString versionText = entry.attribute(QStringLiteral("version"));
    if (!versionText.isEmpty()) {
        const FirmwareManifest::Version version = FirmwareManifest::parseVersionText(versionText);
        availableVersion = version.number();
        versionText = version.displayText();
    }
    return id + QStringLiteral(" / ") + versionText;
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
    const FirmwareManifest::Entry entry = findElementById(manifestEntries(), listOfCarsId);
    if (entry.isNull())
        return;
    if (parseVersion(entry) > knownVersion)
        sendRequest(listOfCarsManager, entry.attribute(QStringLiteral("url")));
}

void onlineupdate::downloadFinishedListOfCars(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        listOfCarsData.clear();
    } else {
        listOfCarsData = reply->readAll();
        emit newListOfCarsavailable();
    }
    reply->deleteLater();
}

// --- Firmware download -----------------------------------------------------------------------

void onlineupdate::startUpdate(QString articleNumber)
{
    if (!manifestReady || articleNumber.isEmpty())
        return;

    emit MessageBroadcast(QStringLiteral("looking for %1").arg(articleNumber));
    const QString id = mapModelAlias(articleNumber);
    const FirmwareManifest::Entry entry = findElementById(manifestEntries(), id);
    if (entry.isNull()) {
        emit MessageBroadcast(
            QStringLiteral("No updatefile found. Please contact Brevant support"));
        return;
    }

    QNetworkReply *reply = sendRequest(firmwareManager, entry.attribute(QStringLiteral("url")));
    // Each reply carries the checksum of its own entry, so overlapping downloads stay apart.
    if (entry.hasAttribute(sha256Attribute))
        reply->setProperty(expectedSha256Property, entry.attribute(sha256Attribute));
}

// Why a finished firmware reply must not be installed, or an empty text when it may.
QString onlineupdate::firmwareReplyProblem(QNetworkReply *reply, const QByteArray &body) const
{
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return QStringLiteral("(HTTP status %1)").arg(status);
    if (body.isEmpty())
        return QStringLiteral("(empty firmware file)");

    const QVariant expected = reply->property(expectedSha256Property);
    if (expected.isValid()) {
        static const QRegularExpression sha256Pattern(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        const QString expectedHex = expected.toString();
        if (!sha256Pattern.match(expectedHex).hasMatch())
            return QStringLiteral("(invalid sha256 in the manifest)");
        const QByteArray actual = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
        if (actual.toHex() != expectedHex.toLatin1().toLower())
            return QStringLiteral("(sha256 mismatch)");
    }
    return QString();
}

void onlineupdate::downloadFinishedFirmware(QNetworkReply *reply)
{
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll()
                                                                      : QByteArray();
    const QString problem = firmwareReplyProblem(reply, body);
    if (!problem.isEmpty()) {
        firmwareData.clear();
        emit gotFirmware(DOWNLOAD_FAILED, QStringLiteral("Download failed %1").arg(problem));
    } else {
        firmwareData = body;
        emit gotFirmware(DOWNLOAD_FINISHED, QStringLiteral("Download finished"));
    }
    reply->deleteLater();
}

// --- Installation on the dongle --------------------------------------------------------------

void onlineupdate::startInstallation()
{
    fileSystemTimer->start(pollInterval);
    installState = 1;
}

void onlineupdate::stopInstallation()
{
    fileSystemTimer->stop();
    rebootTimer->stop();
    installState = 0;
}

QString onlineupdate::findDongleVolume()
{
    const QVector<MountedVolume> volumes = devices.mountedVolumes(volumeTable.volumeLabels());
    for (const MountedVolume &volume : volumes) {
        if (!volumeTable.findLabel(volume.displayName))
            continue;
        if (volume.bytesTotal != manufacturerDetails::volumeBytes || !volume.ready)
            continue;
        // A dongle in update mode reports a full volume; one with room left is something else.
        if (volume.bytesAvailable != 0)
            continue;
        return volume.rootPath;
    }
    return QString();
}

void onlineupdate::checkFileSystemTimerOverrun()
{
    const QString volumePath = findDongleVolume();
    switch (installState) {
    case 1: {
        if (volumePath.isEmpty())
            return;
        const QString fileName = volumeTable.firmwareFileName();
        const QString firmwarePath = volumePath + fileName;
        if (QFile::exists(firmwarePath)) {
            emit MessageBroadcast(QStringLiteral("Trying to remove old Firmware [..%1]")
                                      .arg(fileName));
            QFile::remove(firmwarePath);
            installState = 2;
        }
        writeNewFirmware(firmwarePath);
        break;
    }
    case 2:
        if (!volumePath.isEmpty())
            writeNewFirmware(volumePath + volumeTable.firmwareFileName());
        break;
    case 3: {
        const QVector<SerialPortIds> ports = devices.serialPorts();
        for (const SerialPortIds &port : ports) {
            if (port.hasVendorIdentifier && port.hasProductIdentifier
                && port.vendorIdentifier == rebootedDongleVendorId
                && port.productIdentifier == rebootedDongleProductId) {
                endInstallation(QStringLiteral("Update successfull. Done."));
            }
        }
        break;
    }
    case 4:
        if (volumePath.isEmpty())
            endInstallation(
                QStringLiteral("Update successfull. Please disconnect usb from device."));
        break;
    default:
        break;
    }
}

// Step of states 1 and 2: the old file must be gone before the new one is written.
void onlineupdate::writeNewFirmware(const QString &firmwarePath)
{
    if (QFile::exists(firmwarePath))
        return;
    emit MessageBroadcast(QStringLiteral("Old Firmware removed [..%1]")
                              .arg(volumeTable.firmwareFileName()));

    FirmwareFileWriter writer;
    if (!writer.write(firmwarePath, firmwareData)) {
        // The old firmware is gone and the new one is not on the device: this attempt has
        // failed, and nothing may later report it as a success.
        endInstallation(QStringLiteral("New Firmware cannot be saved!"));
        return;
    }
    emit MessageBroadcast(QStringLiteral("New Firmware saved. Trying Reboot."));
    rebootTimer->start(rebootTimeout);
    installState = detectRebootBySerialPort ? 3 : 4;
}

void onlineupdate::RebootTimerOverrun()
{
    endInstallation(QStringLiteral("Reboot failed. Please contact Brevant Support."));
}

void onlineupdate::endInstallation(const QString &line)
{
    emit MessageBroadcast(line);
    fileSystemTimer->stop();
    rebootTimer->stop();
    installState = 0;
}
