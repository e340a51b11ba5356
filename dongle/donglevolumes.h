#pragma once

#include "devicescanner.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The one rule for which mounted volume is a dongle's. A volume with a product line's label,
// the dongle's size and ready holds a dongle's data file, which Open reads; an update writes
// it only when it is also writable and full, as a dongle in update mode reports its volume.
// Every other volume with such a label is passed over, with a reason a technician can check.
class DongleVolumes
{
public:
    enum class Verdict {
        Taken,     // a dongle in update mode: Open reads it, an update writes it
        NotReady,  // its size cannot be read
        OtherSize, // not the size of a dongle's volume
        ReadOnly,  // a dongle's size, but mounted read-only: an update cannot write it
        FreeSpace, // a dongle's size, but with room left: not a dongle in update mode
    };

    struct Candidate
    {
        MountedVolume volume;
        Verdict verdict = Verdict::Taken;

        // Open reads the data file of such a volume.
        bool holdsDataFile() const;
        // Why the volume is passed over, for a "Reason: %1" line; empty when it is taken.
        QString reason() const;
    };

    // The volumes with one of `labels`, in the listing's order, each with its verdict. Only
    // volumes of these labels get their sizes read.
    static QVector<Candidate> list(const DeviceScanner &devices, const QStringList &labels);
    static Verdict verdictOf(const MountedVolume &volume);
};
