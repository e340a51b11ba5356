#pragma once

#include <QMetaType>
#include <QString>

// How an installation sequence ended.
enum class InstallationOutcome {
    Installed,            // the new firmware is on the device and the dongle rebooted
    RebootNotSeen,        // the new firmware is on the device, but no reboot was seen
    DongleNotFound,       // the bound dongle did not show up in time; nothing was written
    NothingWritten,       // the old file could not be kept or removed; nothing was written
    OldFirmwareRestored,  // the new firmware failed; the old one is back on the device
    DongleNeedsAttention, // the new firmware failed and the old one could not be put back
    Cancelled,            // stopped by the technician before anything was touched
    DoesNotFit,           // the new image is larger than the dongle's room; nothing was written
    DongleBusy,           // another process is updating this dongle; nothing was written
    NotWritable,          // the dongle's volume is mounted read-only; nothing was written
};
Q_DECLARE_METATYPE(InstallationOutcome)

// The outcome as the support log words it.
QString installationOutcomeText(InstallationOutcome outcome);
// The outcome's short name, as the companion's JSON and the update history store it; scripts
// rely on these.
QString installationOutcomeName(InstallationOutcome outcome);
