#include "companionsession.h"

#include "networkfault.h"
#include "serviceaddress.h"
#include "updatelogging.h"
#include "updateservicesettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

CompanionSession::CompanionSession(CompanionOutput &output)
    : CompanionSession(output, UpdateServiceSettings::load())
{
}

CompanionSession::CompanionSession(CompanionOutput &output,
                                   const UpdateServiceSettings &settings)
    : output(output)
    , history({QStringLiteral("brvflashmate-cli"), QCoreApplication::applicationVersion(),
               QString()})
{
    updater.setBaseUrlOrigin(settings.baseUrlOrigin);
    history.setSource(ServiceAddress::originOf(QUrl(settings.baseUrl, QUrl::TolerantMode)));
    updater.installationSequence().setRecorder(&history);
    output.setServiceAddress(QUrl(settings.baseUrl, QUrl::TolerantMode));
    updater.setBaseUrl(settings.baseUrl);
    updater.setCredentials(settings.userName, settings.password);
    updater.addCaCertificates(settings.caCertificates);
    // As in the window: the reboot shows as the dongle's volume going away.
    updater.detectRebootBySerialPort = 0;
    // Every status line the window would show, the alias notice of a lookup included.
    QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                     [&output](const QString &line) { output.line(line); });
}

bool CompanionSession::openDongle(DongelBRVFile &file, DongleDataFileLocation *where,
                                  ExitCode *failure)
{
    const manufacturerDetails::Entry &mainLine = updater.volumeTable.entries.first();
    *where = locateDongleDataFile(DeviceScanner::system(), mainLine.volumeLabel,
                                  mainLine.firmwareFile, manufacturerDetails::volumeBytes);
    if (!where->isFound()) {
        output.error(QStringLiteral("no dongle found"));
        *failure = ExitCode::NoDongle;
        return false;
    }
    // Before loading, as the window does: the support log's line tells where the file came from.
    file.setFromDongleDrive(true);
    if (!loadDataFile(file, where->path)) {
        *failure = ExitCode::OtherError;
        return false;
    }
    return true;
}

bool CompanionSession::loadDataFile(DongelBRVFile &file, const QString &path)
{
    if (file.loadFile(path))
        return true;
    output.error(QStringLiteral("Error accessing %1:\n%2.").arg(path, file.errorString));
    return false;
}

CompanionSession::ServiceProblem CompanionSession::fetchManifest()
{
    // The client sends nothing to such an address, so no reply would end the wait below.
    const NetworkFault addressFault = updater.serviceAddressFault();
    if (!addressFault.isNull()) {
        qCInfo(lcUpdate).noquote() << "Manifest not loaded:" << addressFault.reason();
        return ServiceProblem{addressFault.category(), addressFault.reason()};
    }
    ServiceProblem problem;
    QEventLoop loop;
    // Connected after the client's own slot, so the manifest is stored when this one runs.
    QObject::connect(updater.manifestManager, &QNetworkAccessManager::finished, &loop,
                     [&](QNetworkReply *reply) {
                         const NetworkFault fault =
                             NetworkFault::ofReply(reply, NetworkFault::Exchange::Manifest);
                         problem = ServiceProblem{fault.category(), fault.reason()};
                         loop.quit();
                     });
    updater.requestManifest();
    loop.exec();
    return problem;
}
