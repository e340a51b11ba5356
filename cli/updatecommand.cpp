/*
 * Brings one dongle up to the firmware the manifest offers. run() opens the dongle, fetches the
 * manifest and turns the result into JSON; updateDongle() compares versions, asks, and then drives
 * the download and the installation. Those two steps report through signals, so updateDongle()
 * connects handlers to them and waits in an event loop of its own until one of them calls finish.
 * The binding to the dongle must come before the download starts, and the connections before
 * startUpdate().
 */
#include "updatecommand.h"

#include "companionlogging.h"
#include "companionsession.h"
#include "confirmation.h"
#include "dongledataview.h"
#include "dongleidentity.h"
#include "interruptsignals.h"
#include "jsonvalues.h"

#include <QEventLoop>
#include <QJsonObject>

#include <optional>

namespace {

const QString cancelledLine = QStringLiteral("Update cancelled. Nothing was written.");
const QString cancelledReason = QStringLiteral("update cancelled; nothing was written");

// RebootNotSeen asks for attention even though logInstalled() records the firmware as installed:
// the data file was written, but nobody saw the dongle come back. NothingWritten has no code of
// its own and ends as OtherError.
ExitCode exitCodeOf(InstallationOutcome outcome)
{
    switch (outcome) {
    case InstallationOutcome::Installed:
        return ExitCode::Done;
    case InstallationOutcome::DongleNotFound:
        return ExitCode::NoDongle;
    case InstallationOutcome::OldFirmwareRestored:
    case InstallationOutcome::DoesNotFit:
    case InstallationOutcome::NotWritable: // it keeps its old firmware, as these do
        return ExitCode::OldFirmwareRestored;
    case InstallationOutcome::RebootNotSeen:
    case InstallationOutcome::DongleNeedsAttention:
        return ExitCode::NeedsAttention;
    case InstallationOutcome::DongleBusy:
        return ExitCode::Busy;
    case InstallationOutcome::Cancelled:
        return ExitCode::Interrupted;
    case InstallationOutcome::NothingWritten:
        break;
    }
    return ExitCode::OtherError;
}

// "failed, old firmware restored: Old Firmware restored [../firmware.brv]"
QString reasonOf(InstallationOutcome outcome, const QString &lastStatus)
{
    const QString text = installationOutcomeText(outcome);
    // Without a status line the outcome's text stands alone, with no colon trailing after it.
    return lastStatus.isEmpty() ? text : text + QStringLiteral(": ") + lastStatus;
}

// The support log keeps which firmware went onto which dongle.
void logInstalled(InstallationOutcome outcome, const QString &version,
                  const QString &serialNumber)
{
    // Both outcomes mean that the new firmware was written, so both belong in the log; the others
    // leave no entry.
    if (outcome != InstallationOutcome::Installed
        && outcome != InstallationOutcome::RebootNotSeen)
        return;
    QString line = QStringLiteral("Installed firmware %1 on the dongle with serial number %2")
                       .arg(version, serialNumber);
    if (outcome == InstallationOutcome::RebootNotSeen)
        line += QStringLiteral("; its reboot was not seen");
    qCInfo(lcCompanion).noquote() << line;
}

} // namespace

ExitCode UpdateCommand::run(CompanionSession &session, const Options &options)
{
    CompanionOutput &output = session.output;
    DongelBRVFile dongle;
    DongleDataFileLocation location;
    ExitCode failure = ExitCode::OtherError;
    // On failure openDongle() fills in the exit code, and only a missing dongle gets the
    // installation's own outcome name; other failures are called unreadable. No serial number is
    // added, as there is no opened dongle to take it from.
    if (!session.openDongle(dongle, &location, &failure)) {
        output.addResult({{QStringLiteral("outcome"),
                           failure == ExitCode::NoDongle
                               ? installationOutcomeName(InstallationOutcome::DongleNotFound)
                               : QStringLiteral("unreadable")}});
        return failure;
    }
    const CompanionSession::ServiceProblem problem = session.fetchManifest();
    // Tested before the general check, so that Ctrl+C during the fetch ends as a cancelled update
    // and not as a service error.
    if (problem.isInterrupted()) {
        output.line(cancelledLine);
        output.addResult({{QStringLiteral("serialNumber"), dongle.serialNumberText()},
                          {QStringLiteral("outcome"),
                           installationOutcomeName(InstallationOutcome::Cancelled)}});
        output.setReason(cancelledReason);
        return ExitCode::Interrupted;
    }
    if (!problem.isNull()) {
        output.error(problem.reason);
        output.addResult({{QStringLiteral("serialNumber"), dongle.serialNumberText()},
                          {QStringLiteral("outcome"), QStringLiteral("service error")},
                          {QStringLiteral("problem"), problem.kind}});
        return problem.exitCode();
    }
    // updateDongle() adds nothing to the JSON itself, so its caller decides how the result is
    // reported.
    const Result result = updateDongle(session, dongle, location, options, session.interrupts);
    output.addResult(fieldsOf(dongle.serialNumberText(), result));
    output.setReason(result.reason);
    return result.code;
}

QJsonObject UpdateCommand::fieldsOf(const QString &serialNumber, const Result &result)
{
    QJsonObject fields{{QStringLiteral("serialNumber"), serialNumber},
                       {QStringLiteral("outcome"), result.outcome}};
    // The version is added only where it describes what the dongle now holds: the new one after an
    // installation, its present one when it was up to date. After a failed or cancelled update,
    // result.version may name firmware that never reached the dongle.
    if (result.outcome == installationOutcomeName(InstallationOutcome::Installed)
        || result.outcome == QLatin1String("up to date"))
        fields.insert(QStringLiteral("version"), JsonValues::versionOfText(result.version));
    if (!result.problem.isEmpty())
        fields.insert(QStringLiteral("problem"), result.problem);
    return fields;
}

UpdateCommand::Result UpdateCommand::updateDongle(CompanionSession &session,
                                                  const DongelBRVFile &dongle,
                                                  const DongleDataFileLocation &location,
                                                  const Options &options,
                                                  InterruptSignals *interrupts)
{
    CompanionOutput &output = session.output;
    onlineupdate &updater = session.updater;
    Result result;
    const QString article = dongle.articleNumberText();
    const QString offer = updater.availableUpdateText(article);
    const quint32 online = quint32(updater.availableVersion());
    // Equal versions count only with the reinstall option, and an older offer never does: with
    // 1.05 on the dongle, 1.06 is wanted, 1.05 only on request, and 1.04 not at all.
    const bool wanted = online > dongle.versionNumber
                        || (options.reinstall && online == dongle.versionNumber);
    // An empty offer means that the manifest has nothing for this article, which gets a different
    // outcome and reason from firmware that is merely not newer. Both end with NothingToDo.
    if (offer.isEmpty() || !wanted) {
        output.line(QStringLiteral("No newer firmware."));
        result.code = ExitCode::NothingToDo;
        result.outcome = offer.isEmpty() ? QStringLiteral("no firmware")
                                         : QStringLiteral("up to date");
        result.reason =
            offer.isEmpty()
                ? QStringLiteral("no firmware for article %1 in the manifest").arg(article)
                : QStringLiteral("no newer firmware");
        // This is the version already on the dongle, not the one on offer.
        result.version = DongleDataView::softwareVersionText(dongle.headerBlock2.softwareVersion);
        return result;
    }
    if (!options.confirmed) {
        // Ctrl+C at the question ends the wait for the answer; nothing has been written.
        bool interrupted = false;
        if (!confirmOnTerminal(output,
                               QStringLiteral("Install %1 on the dongle with serial number %2?")
                                   .arg(offer, dongle.serialNumberText()),
                               QStringLiteral("updating"),
                               interrupts ? interrupts->descriptor() : -1, &interrupted)) {
            if (interrupted) {
                output.line(cancelledLine);
                // Set by hand because the event loop and its handlers don't exist yet at this
                // point.
                result.code = ExitCode::Interrupted;
                result.outcome = installationOutcomeName(InstallationOutcome::Cancelled);
                result.reason = cancelledReason;
                // A batch hears of it as of any other interrupt, and ends.
                interrupts->deliverPending();
                return result;
            }
            result.outcome = QStringLiteral("not confirmed");
            result.reason = output.lastError();
            return result;
        }
    }

    QEventLoop loop;
    bool finished = false;
    // The one way in which the steps below end the update. quit() has no effect on a loop that
    // isn't running yet, so the finished flag is needed as well: it keeps exec() from starting
    // after an early end and waiting for a signal that has already come.
    const auto finish = [&](ExitCode code, const QString &outcome, const QString &reason) {
        result.code = code;
        result.outcome = outcome;
        result.reason = reason;
        finished = true;
        loop.quit();
    };
    // Set before the dongle is bound, so an update that fails because the dongle is busy counts as
    // started too.
    result.started = true;
    // From an offer such as "58012 / 1.05" this keeps "1.05", for the log and the JSON result.
    result.version = offer.section(QStringLiteral(" / "), -1);

    // Only this dongle may receive the firmware, whatever else is plugged in meanwhile, and
    // no other Flashmate process may write it until this update ends.
    if (!updater.bindDongle(DongleIdentity::of(dongle, location.volume.rootPath,
                                               location.volume.displayName))) {
        output.error(updater.bindingProblem());
        finish(ExitCode::Busy, installationOutcomeName(InstallationOutcome::DongleBusy),
               updater.bindingProblem());
        return result;
    }
    // The companion can't be pressed again: a dongle left without its old data file is
    // repaired with the restore command and the copy kept on disk.
    updater.installationSequence().setRestoreFailedAdvice(
        QStringLiteral("Reconnect the dongle and run: brvflashmate-cli restore --serial %1")
            .arg(dongle.serialNumberText()));

    // An interrupt during the download or the wait for the dongle ends the update with
    // nothing written. Once the data file is being replaced, that step (write, sync, read
    // back, restore) runs within one poll, so the interrupt is seen only after it; the
    // sequence then ends on its own within the reboot time-out.
    std::optional<InterruptSignals> ownInterrupts;
    // A caller without a signal watcher gets one for the rest of this call. It is created only
    // when needed, and the optional removes it on return.
    if (!interrupts)
        interrupts = &ownInterrupts.emplace();
    bool interrupted = false;
    // The loop is the context object of this and the following connections. They end with it,
    // which matters because the handlers refer to local variables while the updater outlives this
    // call; otherwise the next dongle's update would call into variables that are gone.
    QObject::connect(interrupts, &InterruptSignals::interrupted, &loop, [&] {
        // Further presses of Ctrl+C change nothing: the first has either cancelled the update or
        // told the technician to wait.
        if (interrupted)
            return;
        interrupted = true;
        const int state = updater.installationSequence().state();
        // Only in these two states is the update cancelled; in every other one the sequence is
        // left to end by itself. The handler doesn't call finish: the loop goes on until the
        // download or the installation reports its end.
        if (state == 0 || state == 1) {
            updater.cancelUpdate();
        } else {
            output.line(QStringLiteral("Interrupted: the new firmware is written; waiting for "
                                       "the dongle to reboot."));
        }
    });
    QObject::connect(&updater, &onlineupdate::firmwareDownloadProgress, &loop,
                     [&](qint64 received, qint64 total) { output.progress(received, total); });
    QObject::connect(&updater, &onlineupdate::gotFirmware, &loop,
                     [&](downloadState_t state, const QString &text) {
                         output.line(text);
                         // The interrupted flag is asked even after a complete download, because
                         // Ctrl+C may come just before this signal; the installation must not
                         // start then. Any other state without an interrupt is a failed download.
                         if (state == DOWNLOAD_FINISHED && !interrupted) {
                             updater.startInstallation();
                         } else if (interrupted) {
                             output.line(cancelledLine);
                             finish(ExitCode::Interrupted,
                                    installationOutcomeName(InstallationOutcome::Cancelled),
                                    cancelledReason);
                         } else if (!updater.updateFolderPath().isEmpty()) {
                             // No service was asked: the folder lacks the file, or holds
                             // another one, which is the technician's to mend.
                             result.problem = QStringLiteral("folder");
                             finish(ExitCode::OtherError, QStringLiteral("download failed"),
                                    text);
                         } else {
                             // Without an update folder the file came from the service, so the
                             // failure gets the service's exit code.
                             finish(ExitCode::ServiceError, QStringLiteral("download failed"),
                                    text);
                         }
                     });
    // The sequence's last line tells what happened to the dongle, e.g. the restore advice.
    QString lastStatus;
    QObject::connect(&updater, &onlineupdate::MessageBroadcast, &loop,
                     [&lastStatus](const QString &line) { lastStatus = line; });
    // The reason needs the last message, so the sequence has to send its closing line before this
    // signal. A plain success carries no reason.
    QObject::connect(&updater, &onlineupdate::installationEnded, &loop,
                     [&](InstallationOutcome outcome) {
                         logInstalled(outcome, result.version, dongle.serialNumberText());
                         finish(exitCodeOf(outcome), installationOutcomeName(outcome),
                                outcome == InstallationOutcome::Installed
                                    ? QString()
                                    : reasonOf(outcome, lastStatus));
                     });

    output.line(QStringLiteral("trying to download firmware..."));
    updater.startUpdate(article);
    // If nothing was finished and nothing is pending, no signal would ever end the loop, so this
    // case is closed here.
    if (!finished && !updater.firmwarePending())
        finish(ExitCode::NothingToDo, QStringLiteral("no firmware"),
               QStringLiteral("no firmware for article %1 in the manifest").arg(article));
    // startUpdate() may already have led to an end through the handlers; the loop runs only if
    // something is still to come.
    if (!finished)
        loop.exec();
    return result;
}
