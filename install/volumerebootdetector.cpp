#include "volumerebootdetector.h"

#include "devicescanner.h"

#include <QStringList>
#include <QVector>

VolumeRebootDetector::VolumeRebootDetector(const DeviceScanner &devices)
    : devices(devices)
{
}

bool VolumeRebootDetector::sawReboot() const
{
    // Only where volumes are mounted matters here, not their sizes.
    const QVector<MountedVolume> volumes = devices.mountedVolumes(QStringList());
    for (const MountedVolume &volume : volumes) {
        if (volume.rootPath == rootPath)
            return false;
    }
    return true;
}
