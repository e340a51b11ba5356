#pragma once

#include "devicescanner.h"

#include <QString>

// Where File > Open takes the dongle's data file from: a mounted volume with the main product
// line's label, the dongle's size and ready. With several such volumes the last one listed
// wins. Shared by every program that opens the dongle the way the window does.
struct DongleDataFileLocation
{
    MountedVolume volume;
    QString path; // empty when no volume qualifies
    bool isFound() const { return !path.isEmpty(); }
};

DongleDataFileLocation locateDongleDataFile(const DeviceScanner &devices, const QString &label,
                                          const QString &fileName, qint64 volumeBytes);
