#pragma once

#include "devicescanner.h"

#include <QString>
#include <QStringList>

// Where File > Open takes the dongle's data file from: a mounted volume with the main product
// line's label that holds a dongle's data file (see DongleVolumes). With several such volumes
// the last one listed wins. Shared by every program that opens the dongle the way the window
// does.
struct DongleDataFileLocation
{
    MountedVolume volume;
    QString path; // empty when no volume qualifies
    // Why an update would not take the volume found (read-only, room left); empty when it
    // would, or when none was found.
    QString updateRefusal;
    // When none was found: why each volume with the label was passed over.
    QStringList passedOver;
    bool isFound() const { return !path.isEmpty(); }
};

DongleDataFileLocation locateDongleDataFile(const DeviceScanner &devices, const QString &label,
                                          const QString &fileName);
