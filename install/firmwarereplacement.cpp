/*
 * Swaps the data file in a fixed order: read the old file, check the room, let the caller keep a
 * copy, remove, write the new image, and write the old one back if that fails. Until the removal,
 * a failure returns before this code has changed the volume; after it, restore() depends on
 * keptOld in memory. Each way out of run() reports its status lines first, so the caller only has
 * to act on the Outcome, and may fetch oldImage() for a later attempt.
 */
#include "firmwarereplacement.h"

#include "donglefolder.h"
#include "firmwarefilewriter.h"

FirmwareReplacement::FirmwareReplacement(Report report, std::function<void()> oldRemoved)
    : report(std::move(report))
    , oldRemoved(std::move(oldRemoved))
{
}

FirmwareReplacement::Outcome FirmwareReplacement::run(const MountedVolume &volume,
                                                      const QString &fileName,
                                                      const QByteArray &newImage,
                                                      const QByteArray &fallbackOld)
{
    // Set before the first return, so oldImage() doesn't give the bytes of an earlier run.
    keptOld = fallbackOld;
    const auto notReadable = [&](const QString &reason) {
        report(QStringLiteral("Old Firmware cannot be read [..%1]: %2").arg(fileName, reason));
        return Outcome::OldNotReadable;
    };
    // Everything below reads and writes on the dongle's own file system, or not at all.
    DongleFolder folder;
    if (!folder.open(volume))
        return notReadable(folder.errorString());
    const DongleFolder::Presence presence = folder.presenceOf(fileName);
    // Unknown is not treated as absent: that would skip reading and keeping an old file that may
    // well be there.
    if (presence == DongleFolder::Presence::Unknown)
        return notReadable(folder.errorString());
    const bool holdsOld = presence == DongleFolder::Presence::Present;

    QByteArray old;
    if (holdsOld) {
        // Kept in memory first: once the file is gone, this copy is all there is.
        FirmwareFileWriter reader;
        // Null means only failure here; an empty old file comes back non-null and is handled like
        // any other.
        old = reader.readFromDevice(folder, fileName);
        if (old.isNull())
            return notReadable(reader.errorString());
        // An earlier attempt's old firmware wins: after a failed write the file here may be
        // a torn piece of either image.
        if (fallbackOld.isNull())
            keptOld = old;
    }

    // A dongle in update mode reports itself full, so the room is mostly what the old file
    // gives back; without that room the old file would go for nothing.
    const qint64 oldRoom = holdsOld ? folder.allocatedBytes(fileName) : 0;
    // Either size may be negative for "could not be determined". Skipping the second query after a
    // failed first one keeps the folder's error text about the first.
    const qint64 available = oldRoom < 0 ? -1 : folder.availableBytes();
    if (available < 0)
        return notReadable(folder.errorString());
    // With 0 bytes free and an old file occupying 4096, the room is 4096: an image of 4096 bytes
    // fits, one of 4097 is refused.
    const qint64 room = available + oldRoom;
    if (newImage.size() > room) {
        report(QStringLiteral("New Firmware does not fit on the dongle [..%1]: %2 bytes, room "
                              "for %3. Nothing was written.")
                   .arg(fileName)
                   .arg(newImage.size())
                   .arg(room));
        return Outcome::DoesNotFit;
    }

    if (holdsOld) {
        if (keepCopy) {
            // Gets the bytes now on the volume, not keptOld, which may be the fallback of an
            // earlier attempt.
            const QString reason = keepCopy(old);
            if (!reason.isEmpty()) {
                report(QStringLiteral("Old Firmware cannot be backed up [..%1]: %2")
                           .arg(fileName, reason));
                return Outcome::OldNotKept;
            }
        }
        report(QStringLiteral("Trying to remove old Firmware [..%1]").arg(fileName));
        const bool removed = folder.remove(fileName);
        // A successful remove() is checked by looking again. After a failed one the folder isn't
        // asked, so errorString() still gives the reason for the failed removal.
        const DongleFolder::Presence after =
            removed ? folder.presenceOf(fileName) : DongleFolder::Presence::Unknown;
        if (after != DongleFolder::Presence::Absent) {
            const QString reason = after == DongleFolder::Presence::Present
                                       ? QStringLiteral("the file is still there")
                                       : folder.errorString();
            report(QStringLiteral("Old Firmware cannot be removed [..%1]: %2")
                       .arg(fileName, reason));
            return Outcome::OldNotRemoved;
        }
    }
    // Also called when there was no old file, so the caller passes this point before every write.
    if (oldRemoved)
        oldRemoved();
    report(QStringLiteral("Old Firmware removed [..%1]").arg(fileName));

    FirmwareFileWriter writer;
    if (writer.write(folder, fileName, newImage)) {
        report(QStringLiteral("New Firmware saved. Trying Reboot."));
        return Outcome::Saved;
    }
    report(QStringLiteral("New Firmware cannot be saved!"));
    report(QStringLiteral("Reason: %1")
               .arg(writer.readBackDiffers()
                        ? QStringLiteral("the data read back differs from the download")
                        : writer.errorString()));

    // Uses the same writer as the new image, so "restored" also means synced, read back and equal.
    if (restore(folder, fileName)) {
        report(QStringLiteral("Old Firmware restored [..%1]").arg(fileName));
        return Outcome::FailedOldRestored;
    }
    report(QStringLiteral("Old Firmware could not be restored [..%1]. ").arg(fileName)
           + restoreFailedAdvice);
    return Outcome::FailedNotRestored;
}

bool FirmwareReplacement::restore(DongleFolder &folder, const QString &fileName)
{
    // Null means that neither the volume nor the caller supplied an old file, so there is nothing
    // to put back.
    if (keptOld.isNull())
        return false;
    FirmwareFileWriter writer;
    return writer.write(folder, fileName, keptOld);
}
