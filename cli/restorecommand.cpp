#include "restorecommand.h"

#include "companionsession.h"
#include "confirmation.h"
#include "donglerestore.h"

#include <QJsonObject>

namespace {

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
        break;
    }
    return ExitCode::OtherError;
}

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
    }
    return QString();
}

} // namespace

ExitCode RestoreCommand::run(CompanionSession &session, const Options &options)
{
    CompanionOutput &output = session.output;
    if (options.serialNumber.isEmpty() && options.file.isEmpty()) {
        output.error(QStringLiteral("restore needs --serial N or a FILE to write back"));
        output.addResult({{QStringLiteral("outcome"), QStringLiteral("usage error")}});
        return ExitCode::OtherError;
    }

    FirmwareBackups backups;
    QString copy = options.file;
    if (copy.isEmpty()) {
        const QVector<FirmwareBackups::Copy> kept = backups.copies(options.serialNumber);
        if (!kept.isEmpty())
            copy = kept.first().path;
    }
    // Asked before anything is checked on the dongle: the restore checks everything again
    // under the dongle's lock, after the answer.
    if (!copy.isEmpty() && !options.confirmed) {
        const QString whose = options.serialNumber.isEmpty()
                                  ? QStringLiteral("the dongle")
                                  : QStringLiteral("the dongle with serial number %1")
                                        .arg(options.serialNumber);
        if (!confirmOnTerminal(output, QStringLiteral("Write %1 back onto %2?").arg(copy, whose),
                               QStringLiteral("restoring"))) {
            output.addResult({{QStringLiteral("outcome"), QStringLiteral("not confirmed")}});
            return ExitCode::OtherError;
        }
    }

    DongleRestore restore(DeviceScanner::system(), backups);
    restore.setReport([&output](const QString &line) { output.line(line); });
    const DongleRestore::Outcome outcome = copy.isEmpty()
                                               ? restore.restoreNewest(options.serialNumber)
                                               : restore.restoreFile(copy, options.serialNumber);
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
