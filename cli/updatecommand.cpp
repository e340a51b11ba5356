#include "updatecommand.h"

#include "companionsession.h"
#include "dongleidentity.h"
#include "terminal.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

ExitCode exitCodeOf(InstallationOutcome outcome)
{
    switch (outcome) {
    case InstallationOutcome::Installed:
        return ExitCode::Done;
    case InstallationOutcome::DongleNotFound:
        return ExitCode::NoDongle;
    case InstallationOutcome::OldFirmwareRestored:
        return ExitCode::OldFirmwareRestored;
    case InstallationOutcome::RebootNotSeen:
    case InstallationOutcome::DongleNeedsAttention:
        return ExitCode::NeedsAttention;
    case InstallationOutcome::NothingWritten:
    case InstallationOutcome::Cancelled:
        break;
    }
    return ExitCode::OtherError;
}

QString outcomeName(InstallationOutcome outcome)
{
    switch (outcome) {
    case InstallationOutcome::Installed:
        return QStringLiteral("installed");
    case InstallationOutcome::RebootNotSeen:
        return QStringLiteral("reboot not seen");
    case InstallationOutcome::DongleNotFound:
        return QStringLiteral("dongle not found");
    case InstallationOutcome::NothingWritten:
        return QStringLiteral("nothing written");
    case InstallationOutcome::OldFirmwareRestored:
        return QStringLiteral("old firmware restored");
    case InstallationOutcome::DongleNeedsAttention:
        return QStringLiteral("dongle needs attention");
    case InstallationOutcome::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

// Asks on the terminal; a script must say --yes instead.
bool confirm(CompanionOutput &output, const QString &offer, const QString &serialNumber)
{
    if (!Terminal::inputIsTerminal()) {
        output.error(QStringLiteral("not updating without --yes: standard input is not a "
                                    "terminal to ask on"));
        return false;
    }
    std::fputs(qPrintable(QStringLiteral("Install %1 on the dongle with serial number %2? [y/N] ")
                              .arg(offer, serialNumber)),
               stderr);
    const QString answer = Terminal::readLine().trimmed().toLower();
    if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
        return true;
    output.error(QStringLiteral("not confirmed; nothing was written"));
    return false;
}

} // namespace

ExitCode UpdateCommand::run(CompanionSession &session, bool confirmed)
{
    CompanionOutput &output = session.output;
    onlineupdate &updater = session.updater;
    DongelBRVFile dongle;
    DongleDataFileLocation location;
    ExitCode failure = ExitCode::OtherError;
    if (!session.openDongle(dongle, &location, &failure))
        return failure;
    const CompanionSession::ServiceProblem problem = session.fetchManifest();
    if (!problem.isNull()) {
        output.error(problem.reason);
        return ExitCode::ServiceError;
    }
    const QString article = dongle.articleNumberText();
    const QString offer = updater.availableUpdateText(article);
    if (offer.isEmpty() || quint32(updater.availableVersion) <= dongle.versionNumber) {
        output.line(QStringLiteral("No newer firmware."));
        return ExitCode::NothingToDo;
    }
    if (!confirmed && !confirm(output, offer, dongle.serialNumberText()))
        return ExitCode::OtherError;

    // Only this dongle may receive the firmware, whatever else is plugged in meanwhile.
    updater.bindDongle(DongleIdentity::of(dongle, location.volume.rootPath,
                                          location.volume.displayName));

    QEventLoop loop;
    bool finished = false;
    ExitCode code = ExitCode::OtherError;
    const auto finish = [&](ExitCode result, const QString &outcome) {
        code = result;
        finished = true;
        if (output.isJson())
            output.object({{QStringLiteral("event"), QStringLiteral("result")},
                           {QStringLiteral("outcome"), outcome},
                           {QStringLiteral("exitCode"), int(result)}});
        loop.quit();
    };
    QObject::connect(&updater, &onlineupdate::firmwareDownloadProgress, &loop,
                     [&](qint64 received, qint64 total) { output.progress(received, total); });
    QObject::connect(&updater, &onlineupdate::gotFirmware, &loop,
                     [&](downloadState_t state, const QString &text) {
                         output.line(text);
                         if (state == DOWNLOAD_FINISHED)
                             updater.startInstallation();
                         else
                             finish(ExitCode::ServiceError, QStringLiteral("download failed"));
                     });
    QObject::connect(&updater, &onlineupdate::installationEnded, &loop,
                     [&](InstallationOutcome outcome) {
                         finish(exitCodeOf(outcome), outcomeName(outcome));
                     });

    output.line(QStringLiteral("trying to download firmware..."));
    updater.startUpdate(article);
    const bool requestSent =
        !updater.firmwareManager->findChildren<QNetworkReply *>().isEmpty();
    if (!finished && !requestSent)
        finish(ExitCode::NothingToDo, QStringLiteral("no firmware"));
    if (!finished)
        loop.exec();
    return code;
}
