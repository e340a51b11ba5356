#pragma once

#include <QString>

// Status lines of the installation on a dongle of the main product line, as the technician
// reads them in the progress window.
inline const QString removingBrv =
    QStringLiteral("Trying to remove old Firmware [../firmware.brv]");
inline const QString removedBrv = QStringLiteral("Old Firmware removed [../firmware.brv]");
inline const QString saved = QStringLiteral("New Firmware saved. Trying Reboot.");
inline const QString notSaved = QStringLiteral("New Firmware cannot be saved!");
inline const QString goneSuccess =
    QStringLiteral("Update successfull. Please disconnect usb from device.");
inline const QString portSuccess = QStringLiteral("Update successfull. Done.");
inline const QString rebootFailed =
    QStringLiteral("Reboot failed. Please contact Brevant Support.");
