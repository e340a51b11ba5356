#include "bounddonglevolumesearch.h"

#include "manufacturerdetails.h"

#include <QVector>

BoundDongleVolumeSearch::BoundDongleVolumeSearch(const DeviceScanner &devices,
                                                 manufacturerDetails &volumeTable)
    : devices(devices)
    , volumeTable(volumeTable)
{
}

BoundDongleVolumeSearch::Result BoundDongleVolumeSearch::forDongle(
    const DongleIdentity &dongle) const
{
    return search(dongle, false, QString(), QByteArray());
}

BoundDongleVolumeSearch::Result BoundDongleVolumeSearch::forRetry(
    const DongleIdentity &dongle, const QString &failedRoot, const QByteArray &image) const
{
    return search(dongle, true, failedRoot, image);
}

BoundDongleVolumeSearch::Result BoundDongleVolumeSearch::search(const DongleIdentity &dongle,
                                                                bool retry,
                                                                const QString &failedRoot,
                                                                const QByteArray &image) const
{
    Result result;
    const QVector<DongleVolumes::Candidate> candidates =
        DongleVolumes::list(devices, volumeTable.volumeLabels());
    for (const DongleVolumes::Candidate &candidate : candidates) {
        const MountedVolume &volume = candidate.volume;
        // The row of its product line names the data file looked at below.
        if (!volumeTable.findLabel(volume.displayName))
            continue;
        if (!candidate.holdsDataFile()) {
            result.reasons.append(candidate.reason());
            continue;
        }
        const QString dataFile = volume.rootPath + volumeTable.firmwareFileName();
        // Room left is what a torn write leaves; only a read-only volume cannot be written.
        const bool writable = retry ? candidate.verdict != DongleVolumes::Verdict::ReadOnly
                                    : candidate.verdict == DongleVolumes::Verdict::Taken;
        if (retry) {
            // After a torn write the volume may hold no file, or a piece of one, and so
            // report free space; only the volume the failed write used can be told to be
            // this dongle. Re-mounted elsewhere, it is reached by a restore or a new Open.
            if (volume.rootPath != failedRoot || volume.displayName != dongle.label
                || !dongle.mayHoldDataFile(dataFile, image))
                continue;
        } else if (!dongle.isNull()
                   && (volume.displayName != dongle.label
                       || !dongle.isNamedByDataFile(dataFile))) {
            // Any other dongle is passed over as if it were not there.
            continue;
        }
        if (!writable) {
            result.reasons.append(candidate.reason());
            if (!result.refused)
                result.refused = candidate;
            continue;
        }
        result.taken = volume;
        return result;
    }
    return result;
}
