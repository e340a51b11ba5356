/*
 * Writes a kept copy of a data file back onto a dongle. run() first finds out whose dongle it is,
 * from the options or from the dongle's own file, then picks the copy, asks, and leaves the write
 * to DongleRestore. Each way out reports twice: a line for the technician and an outcome in the
 * JSON result, with an exit code that matches. Until the call of restoreNewest() or restoreFile()
 * the command only looks and asks, so an interrupt before it can still cancel.
 */
#include "restorecommand.h"

#include "companionsession.h"
#include "confirmation.h"
#include "donglerestore.h"
#include "interruptsignals.h"
#include "restoreoffer.h"

#include <QJsonObject>

namespace {

// Refusals share OtherError; scripts tell them apart by the outcome name and the reason. The
// switch has no default, so a compiler that checks enum switches can point out an outcome added
// later.
ExitCode exitCodeOf(DongleRestore::Outcome outcome)
{
    switch (outcome) {
    case DongleRestore::Outcome::Restored:
        return ExitCode::Done;
    case DongleRestore::Outcome::NoDongle:
        return ExitCode::NoDongle;
    case DongleRestore::Outcome::WriteFailed:
        return ExitCode::NeedsAttention;
    case DongleRestore::Outcome::Busy:
        return ExitCode::Busy;
    case DongleRestore::Outcome::CopyRefused:
    case DongleRestore::Outcome::WrongSerial:
    case DongleRestore::Outcome::OtherDongle:
    case DongleRestore::Outcome::NotLocked:
    case DongleRestore::Outcome::NoCopy:
    case DongleRestore::Outcome::Unidentified:
        break;
    }
    return ExitCode::OtherError;
}

// These names go into the JSON result, where scripts compare them, so changing one changes the
// command's interface. Four different refusals share one name; the status line tells which it was.
QString outcomeName(DongleRestore::Outcome outcome)
{
    switch (outcome) {
    case DongleRestore::Outcome::Restored:
        return QStringLiteral("restored");
    case DongleRestore::Outcome::NoDongle:
        return QStringLiteral("dongle not found");
    case DongleRestore::Outcome::WriteFailed:
        return QStringLiteral("write failed");
    case DongleRestore::Outcome::Busy:
        return QStringLiteral("busy");
    case DongleRestore::Outcome::CopyRefused:
    case DongleRestore::Outcome::WrongSerial:
    case DongleRestore::Outcome::OtherDongle:
    case DongleRestore::Outcome::NotLocked:
        return QStringLiteral("refused");
    case DongleRestore::Outcome::NoCopy:
        return QStringLiteral("no copy");
    case DongleRestore::Outcome::Unidentified:
        return QStringLiteral("not confirmed");
    }
    return QString();
}

// Without --serial or FILE the dongle's own file must say whose it is.
QString whyUnnamed(const RestoreOffer &offer)
{
    // offer.volume must be set here; run() has already returned when there is no volume.
    QString line = QStringLiteral("The data file on the dongle volume %1 does not tell which "
                                  "dongle it is (%2 bytes). Nothing was written. Name it: "
                                  "brvflashmate-cli restore --serial N")
                       .arg(offer.volume->rootPath)
                       .arg(offer.held.size);
    // An update that was interrupted at this volume is the best hint at the serial number the
    // technician has to type, so it is added in brackets, with the copy's path if one is known.
    if (offer.unfinished) {
        line += QStringLiteral(" (the update interrupted at this volume was of serial number %1")
                    .arg(offer.unfinished->serialNumber);
        if (!offer.unfinished->copyPath.isEmpty())
            line += QStringLiteral(", its copy %1").arg(offer.unfinished->copyPath);
        line += QLatin1Char(')');
    }
    return line;
}

// Puts the same line on the error output and in the JSON reason, and hands the code back so that a
// caller can refuse and return in one statement.
ExitCode refuse(CompanionOutput &output, const QString &line, const QString &outcome,
                ExitCode code)
{
    output.error(line);
    output.setReason(line);
    output.addResult({{QStringLiteral("outcome"), outcome}});
    return code;
}

// Uses a normal line instead of an error, since stopping was the technician's own choice; the exit
// code still tells a script that nothing was restored.
ExitCode cancelled(CompanionOutput &output)
{
    const QString line = QStringLiteral("Restore cancelled. Nothing was written.");
    output.line(line);
    output.setReason(line);
    output.addResult({{QStringLiteral("outcome"), QStringLiteral("cancelled")}});
    return ExitCode::Interrupted;
}

} // namespace

ExitCode RestoreCommand::run(CompanionSession &session, const Options &options)
{
    CompanionOutput &output = session.output;
    InterruptSignals *const interrupts = session.interrupts;
    FirmwareBackups backups;
    DongleRestore restore(DeviceScanner::system(), backups);
    // What the dongle's file tells, looked at before asking; the restore looks again under the
    // dongle's lock, after the answer.
    const RestoreOffer offer = RestoreOffer::lookAt(DeviceScanner::system(), backups);
    QString serialNumber = options.serialNumber;
    // Only when neither a serial number nor a file was given must the dongle identify itself. The
    // checks go from no volume, to a file that cannot be read, to one that was read but names no
    // dongle, so each gets its own message.
    if (serialNumber.isEmpty() && options.file.isEmpty()) {
        // No dongle to look at: nothing names the copy.
        if (!offer.volume) {
            return refuse(output, QStringLiteral("restore needs --serial N or a FILE to write "
                                                 "back"),
                          QStringLiteral("usage error"), ExitCode::OtherError);
        }
        if (!offer.unreadable.isEmpty()) {
            return refuse(output,
                          QStringLiteral("The data file on the dongle volume %1 cannot be read "
                                         "(%2). Nothing was written.")
                              .arg(offer.volume->rootPath, offer.unreadable),
                          QStringLiteral("refused"), ExitCode::OtherError);
        }
        if (!offer.identified())
            return refuse(output, whyUnnamed(offer), QStringLiteral("refused"),
                          ExitCode::OtherError);
        // From here on the dongle's own number is treated as if it had been given with --serial.
        serialNumber = offer.held.serialNumber;
    }

    QString copy = options.file;
    // Without a FILE, this path is only for the question below; restoreNewest() gets the serial
    // number and not the path. If no copy is kept, copy stays empty, no question is asked, and the
    // restore itself reports how it ended.
    if (copy.isEmpty()) {
        const QVector<FirmwareBackups::Copy> kept = backups.restorable(serialNumber);
        if (!kept.isEmpty())
            copy = kept.first().path;
    }
    // True only for a volume whose file was read but names no dongle. That gets this far only with
    // --serial or a FILE, as the checks above refuse it otherwise.
    const bool unidentified = offer.volume && offer.unreadable.isEmpty() && !offer.identified();
    if (!copy.isEmpty() && unidentified) {
        // This is shown even with --yes, which skips the question but not the notice. The
        // acceptance names this one volume.
        output.line(DongleRestore::unidentifiedLine(offer.volume->rootPath, offer.held.size));
        restore.acceptUnidentified(offer.volume->rootPath);
    }
    if (!copy.isEmpty() && !options.confirmed) {
        // The wording follows what is known: the volume for an unidentified dongle, plain "the
        // dongle" when a FILE came without any serial number, otherwise the number.
        const QString whose = unidentified ? QStringLiteral("the dongle on %1 all the same")
                                                 .arg(offer.volume->rootPath)
                              : serialNumber.isEmpty()
                                  ? QStringLiteral("the dongle")
                                  : QStringLiteral("the dongle with serial number %1")
                                        .arg(serialNumber);
        // Ctrl+C at the question ends the wait for the answer; nothing has been written.
        bool interrupted = false;
        // -1 stands for no descriptor to watch, so without a signal watcher the question simply
        // waits for its answer.
        if (!confirmOnTerminal(output, QStringLiteral("Write %1 back onto %2?").arg(copy, whose),
                               QStringLiteral("restoring"),
                               interrupts ? interrupts->descriptor() : -1, &interrupted)) {
            // An interrupt ends with Interrupted, a missing or negative answer with OtherError, so
            // a script can tell the two apart.
            if (interrupted)
                return cancelled(output);
            output.addResult({{QStringLiteral("outcome"), QStringLiteral("not confirmed")}});
            return ExitCode::OtherError;
        }
    }
    // An interrupt that came before the write cancels it. From here on the restore writes the
    // dongle: an interrupt waits until it has ended, and the command ends with what it did.
    if (interrupts) {
        // Signals that have arrived but were not yet handled are delivered first; otherwise
        // hasCome() could miss a Ctrl+C pressed just before the write.
        interrupts->deliverPending();
        if (interrupts->hasCome())
            return cancelled(output);
    }

    // Has to be set before the restore starts, or the lines it reports on the way would not reach
    // the output.
    restore.setReport([&output](const QString &line) { output.line(line); });
    // The option decides, not copy, which may have been filled in from the kept copies. With a
    // FILE the serial number may still be empty.
    const DongleRestore::Outcome outcome = options.file.isEmpty()
                                               ? restore.restoreNewest(serialNumber)
                                               : restore.restoreFile(copy, serialNumber);
    const ExitCode code = exitCodeOf(outcome);
    // The write's own lines are status lines, as in an update; a refusal wrote nothing.
    if (outcome == DongleRestore::Outcome::Restored
        || outcome == DongleRestore::Outcome::WriteFailed)
        output.line(restore.statusLine());
    else
        output.error(restore.statusLine());
    output.setReason(restore.statusLine());
    output.addResult({{QStringLiteral("outcome"), outcomeName(outcome)}});
    return code;
}
