#include "donglevolumes.h"

#include "manufacturerdetails.h"

bool DongleVolumes::Candidate::holdsDataFile() const
{
    return verdict == Verdict::Taken || verdict == Verdict::ReadOnly
           || verdict == Verdict::FreeSpace;
}

// The texts are status line templates (see StatusLineTranslation): the window shows them in
// the user's language.
QString DongleVolumes::Candidate::reason() const
{
    switch (verdict) {
    case Verdict::Taken:
        break;
    case Verdict::NotReady:
        return QStringLiteral("the volume labelled %1 at %2 is not ready")
            .arg(volume.displayName, volume.rootPath);
    case Verdict::OtherSize:
        return QStringLiteral("the volume labelled %1 at %2 has %3 bytes, a dongle's has %4")
            .arg(volume.displayName, volume.rootPath)
            .arg(volume.bytesTotal)
            .arg(manufacturerDetails::volumeBytes);
    case Verdict::ReadOnly:
        return QStringLiteral("the dongle's volume at %1 is mounted read-only")
            .arg(volume.rootPath);
    case Verdict::FreeSpace:
        return QStringLiteral("the dongle's volume at %1 reports %2 bytes free; a dongle in "
                              "update mode reports its volume full")
            .arg(volume.rootPath)
            .arg(volume.bytesAvailable);
    }
    return QString();
}

QVector<DongleVolumes::Candidate> DongleVolumes::list(const DeviceScanner &devices,
                                                      const QStringList &labels)
{
    QVector<Candidate> candidates;
    const QVector<MountedVolume> volumes = devices.mountedVolumes(labels);
    for (const MountedVolume &volume : volumes) {
        if (labels.contains(volume.displayName))
            candidates.append({volume, verdictOf(volume)});
    }
    return candidates;
}

DongleVolumes::Verdict DongleVolumes::verdictOf(const MountedVolume &volume)
{
    if (!volume.ready)
        return Verdict::NotReady;
    if (volume.bytesTotal != manufacturerDetails::volumeBytes)
        return Verdict::OtherSize;
    // Root may write on a volume mounted read-write even where its files are read-only: only
    // the mount's flag tells that nothing can be written.
    if (volume.readOnly)
        return Verdict::ReadOnly;
    // A dongle in update mode reports a full volume; one with room left is something else.
    if (volume.bytesAvailable != 0)
        return Verdict::FreeSpace;
    return Verdict::Taken;
}
