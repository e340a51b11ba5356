#pragma once

#include "devicescanner.h"
#include "dongleidentity.h"
#include "donglevolumes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class manufacturerDetails;

// Which labelled volume an installation may write for the dongle it is bound to, and why the
// others were passed over. The table's row is left at the product line of the volume taken.
class BoundDongleVolumeSearch
{
public:
    struct Result
    {
        std::optional<MountedVolume> taken;
        // The bound dongle's volume, passed over because an update cannot write it.
        std::optional<DongleVolumes::Candidate> refused;
        // Why each labelled volume was passed over; another dongle's is passed over silently.
        QStringList reasons;
    };

    BoundDongleVolumeSearch(const DeviceScanner &devices, manufacturerDetails &volumeTable);

    // A first attempt: the volume whose data file names the dongle (any, for a null one).
    Result forDongle(const DongleIdentity &dongle) const;
    // A retry after a torn write: only the volume that write used, if it still may be this
    // dongle's, holding no file, a piece of `image`, or the dongle's own.
    Result forRetry(const DongleIdentity &dongle, const QString &failedRoot,
                    const QByteArray &image) const;

private:
    Result search(const DongleIdentity &dongle, bool retry, const QString &failedRoot,
                  const QByteArray &image) const;

    const DeviceScanner &devices;
    manufacturerDetails &volumeTable;
};
