#include "companionsession.h"

#include "historysender.h"
#include "interruptsignals.h"
#include "manufacturerdetails.h"
#include "networkfault.h"
#include "serviceaddress.h"
#include "updatelogging.h"
#include "updateservicesettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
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
    // The workshop's history server gets what it lacks from a sender of its own, started now
    // and after each row: no command waits for the server.
    const auto sendRows = [] { HistorySender::startInBackground(HistoryDatabase::defaultPath()); };
    history.setRowWritten(sendRows);
    sendRows();
    // Each fault of the service is said once, in the companion's own error line.
    updater.setFaultsOnStandardError(false);
    output.setServiceAddress(QUrl(settings.baseUrl, QUrl::TolerantMode));
    updater.setBaseUrl(settings.baseUrl);
    updater.setCredentials(settings.userName, settings.password);
    updater.addCaCertificates(settings.caCertificates);
    // As in the window: the reboot shows as the dongle's volume going away.
    updater.installationSequence().setDetectRebootBySerialPort(false);
    // Every status line the window would show, the alias notice of a lookup included.
    QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                     [&output](const QString &line) { output.line(line); });
}

bool CompanionSession::openDongle(DongelBRVFile &file, DongleDataFileLocation *where,
                                  ExitCode *failure)
{
    const manufacturerDetails::Entry mainLine = manufacturerDetails::mainLine();
    *where = locateDongleDataFile(DeviceScanner::system(), mainLine.volumeLabel,
                                  mainLine.firmwareFile);
    QStringList reasons = where->isFound() ? QStringList{where->updateRefusal}
                                           : where->passedOver;
    reasons.removeAll(QString());
    if (!reasons.isEmpty())
        output.addResult({{QStringLiteral("reasons"), QJsonArray::fromStringList(reasons)}});
    if (!where->isFound()) {
        const QString noDongle = QStringLiteral("no dongle found");
        output.error(noDongle);
        for (const QString &reason : reasons)
            output.error(QStringLiteral("Reason: %1").arg(reason));
        output.setReason(noDongle);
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

void CompanionSession::sayUpdateRefusal(const DongleDataFileLocation &where)
{
    // JSON has it in the result's reasons.
    if (output.isJson() || where.updateRefusal.isEmpty())
        return;
    output.line(QStringLiteral("An update would not take this dongle."));
    output.line(QStringLiteral("Reason: %1").arg(where.updateRefusal));
}

bool CompanionSession::loadDataFile(DongelBRVFile &file, const QString &path)
{
    if (file.loadFile(path))
        return true;
    // One line, as every error of the companion; the window's box breaks it after the path.
    output.error(QStringLiteral("Error accessing %1: %2.").arg(path, file.errorString));
    return false;
}

CompanionSession::ServiceProblem CompanionSession::fetchManifest()
{
    // The client sends nothing to such an address, so no reply would end the wait below.
    const NetworkFault addressFault = updater.serviceAddressFault();
    if (updater.updateFolderPath().isEmpty() && !addressFault.isNull()) {
        qCInfo(lcUpdate).noquote() << "Manifest not loaded:" << addressFault.reason();
        return ServiceProblem{addressFault.category(), addressFault.reason()};
    }
    QEventLoop loop;
    // Ends however the request ends: a reply, a refused signature or an update folder.
    QObject::connect(&updater, &onlineupdate::manifestSettled, &loop, &QEventLoop::quit);
    bool interrupted = false;
    if (interrupts) {
        QObject::connect(interrupts, &InterruptSignals::interrupted, &loop, [&] {
            interrupted = true;
            loop.quit();
        });
    }
    // One that came while nobody listened, a keyring's wait say, still counts.
    if (!interrupts || !interrupts->hasCome()) {
        updater.requestManifest();
        loop.exec();
    }
    if (interrupted || (interrupts && interrupts->hasCome())) {
        qCInfo(lcUpdate) << "Manifest request interrupted";
        return ServiceProblem{QStringLiteral("interrupted"), QStringLiteral("interrupted")};
    }
    const onlineupdate::ManifestProblem problem = updater.manifestProblem();
    return ServiceProblem{problem.category, problem.reason};
}

bool CompanionSession::useUpdateFolder(const QString &path)
{
    if (updater.useUpdateFolder(path))
        return true;
    output.error(updater.manifestProblem().reason);
    return false;
}
