#include "donglevolumesearch.h"

DongleDataFileLocation locateDongleDataFile(const DeviceScanner &devices, const QString &label,
                                          const QString &fileName, qint64 volumeBytes)
{
    DongleDataFileLocation location;
    // Only volumes of that label get their sizes read.
    const QVector<MountedVolume> volumes = devices.mountedVolumes(QStringList{label});
    for (const MountedVolume &volume : volumes) {
        // Every qualifying volume overwrites the result: the last one listed wins.
        if (volume.displayName == label && volume.bytesTotal == volumeBytes && volume.ready) {
            location.volume = volume;
            location.path = volume.rootPath + fileName;
        }
    }
    return location;
}
