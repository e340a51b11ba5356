#include "donglevolumesearch.h"

DongleDataFileLocation locateDongleDataFile(const DeviceScanner &devices, const QString &label,
                                          const QString &fileName, qint64 volumeBytes)
{
    DongleDataFileLocation location;
    const QVector<MountedVolume> volumes = devices.mountedVolumes();
    for (const MountedVolume &volume : volumes) {
        // Every qualifying volume overwrites the result: the last one listed wins.
        if (volume.displayName == label && volume.bytesTotal == volumeBytes && volume.ready) {
            location.volume = volume;
            location.path = volume.rootPath + fileName;
        }
    }
    return location;
}
