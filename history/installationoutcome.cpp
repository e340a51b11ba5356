/*
 * Turns an installation's outcome into fixed English words, with one wording for the support log
 * and a shorter one for storage and scripts. Both functions are plain lookups without state, so
 * the same outcome gives the same text in every program that asks. An outcome added to the enum
 * needs a case in both.
 */
#include "installationoutcome.h"

QString installationOutcomeText(InstallationOutcome outcome)
{
    // There is no default label, so a compiler that checks switches over enums can point out an
    // outcome left without a text.
    switch (outcome) {
    case InstallationOutcome::Installed:
        return QStringLiteral("installed, the dongle rebooted");
    case InstallationOutcome::RebootNotSeen:
        return QStringLiteral("new firmware written, no reboot seen");
    case InstallationOutcome::DongleNotFound:
        return QStringLiteral("dongle not found, nothing written");
    case InstallationOutcome::NothingWritten:
        return QStringLiteral("nothing written");
    case InstallationOutcome::OldFirmwareRestored:
        return QStringLiteral("failed, old firmware restored");
    case InstallationOutcome::DongleNeedsAttention:
        return QStringLiteral("failed, old firmware not restored; the dongle needs attention");
    case InstallationOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case InstallationOutcome::DoesNotFit:
        return QStringLiteral("new firmware does not fit, nothing written");
    case InstallationOutcome::DongleBusy:
        return QStringLiteral("dongle busy with another process, nothing written");
    case InstallationOutcome::NotWritable:
        return QStringLiteral("dongle not writable, nothing written");
    }
    // Reached only by a value outside the enum, such as a number cast to it.
    return QStringLiteral("unknown");
}

// UpdateHistory::didNotComplete() compares stored rows with the name for DongleNeedsAttention, so
// rewording that one would leave rows already written unrecognised. OutcomeTranslation looks names
// up by their exact text: one changed only here would be shown untranslated.
QString installationOutcomeName(InstallationOutcome outcome)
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
    case InstallationOutcome::DoesNotFit:
        return QStringLiteral("does not fit");
    case InstallationOutcome::DongleBusy:
        return QStringLiteral("busy");
    case InstallationOutcome::NotWritable:
        return QStringLiteral("not writable");
    }
    return QStringLiteral("unknown");
}
