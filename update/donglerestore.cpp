/*
 * Puts a kept copy of a data file back onto the dongle it came from. A restore by serial number
 * picks the newest copy and goes on as a restore by path, which reads and checks the copy before
 * the dongle's lock is taken and the volumes are searched. The first matching volume whose present
 * contents give no reason to refuse is written. Each restore finishes in end(), which sets the
 * closing line for its outcome. offer() is separate: it takes no lock and writes nothing, so its
 * answer is only a preview and a restore makes its own checks again.
 */
#include "donglerestore.h"

#include "dongelbrvfile.h"
#include "donglefolder.h"
#include "dongleupdatelock.h"
#include "firmwarefilewriter.h"
#include "manufacturerdetails.h"
#include "updatelogging.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString nothingWritten = QStringLiteral("Nothing was written.");

} // namespace

DongleRestore::DongleRestore(const DeviceScanner &devices, const FirmwareBackups &backups)
    : devices(devices)
    , backups(backups)
{
}

// Returning the outcome lets each exit of a restore set the status line, log it and return in one
// statement, so the line and the outcome can't drift apart.
DongleRestore::Outcome DongleRestore::end(Outcome outcome, const QString &text)
{
    line = text;
    qCInfo(lcUpdate).noquote() << "Status:" << text;
    return outcome;
}

DongleRestore::Outcome DongleRestore::restoreNewest(const QString &serialNumber)
{
    // Set before any check, so that serialNumber() names the dongle asked for even when the
    // restore is refused.
    serial = serialNumber;
    const QVector<FirmwareBackups::Copy> kept = backups.copies(serialNumber);
    // An empty serial number must stop here: copies() takes it to mean every dongle, and the
    // newest copy of some other dongle would be picked.
    if (serialNumber.isEmpty() || kept.isEmpty()) {
        return end(Outcome::NoCopy,
                   QStringLiteral("No copy of the data file of the dongle with serial number %1 "
                                  "is kept in %2. %3")
                       .arg(serialNumber, backups.directory(), nothingWritten));
    }
    return restoreFile(kept.first().path, serialNumber);
}

DongleRestore::Outcome DongleRestore::restoreFile(const QString &path,
                                                  const QString &serialNumber)
{
    serial = serialNumber;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return end(Outcome::NoCopy, QStringLiteral("The copy %1 cannot be read (%2). %3")
                                        .arg(path, file.errorString(), nothingWritten));
    }
    // No data file is larger than the dongle's whole volume; nor is read more than that.
    if (file.size() > manufacturerDetails::volumeBytes) {
        return end(Outcome::CopyRefused,
                   QStringLiteral("The copy %1 is larger than the dongle (%2 bytes). %3")
                       .arg(path)
                       .arg(file.size())
                       .arg(nothingWritten));
    }
    const QByteArray copy = file.read(manufacturerDetails::volumeBytes);
    // read() returns an empty array for a failure and for an empty file alike; only error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError) {
        return end(Outcome::NoCopy, QStringLiteral("The copy %1 cannot be read (%2). %3")
                                        .arg(path, file.errorString(), nothingWritten));
    }
    file.close();

    DongelBRVFile header;
    if (!header.loadFileQuietly(path)) {
        return end(Outcome::CopyRefused,
                   QStringLiteral("The copy %1 is not a dongle data file (%2). %3")
                       .arg(path, header.errorString, nothingWritten));
    }
    const QString named = header.serialNumberText();
    if (named.isEmpty()) {
        return end(Outcome::CopyRefused,
                   QStringLiteral("The copy %1 names no serial number. %2")
                       .arg(path, nothingWritten));
    }
    // Without a serial number from the caller, the copy's own decides which dongle is locked and
    // written, and the comparison below holds by itself. With one, the two must match exactly.
    if (serial.isEmpty())
        serial = named;
    if (named != serial) {
        return end(Outcome::WrongSerial,
                   QStringLiteral("The copy %1 is of the dongle with serial number %2, not %3. %4")
                       .arg(path, named, serial, nothingWritten));
    }
    return writeOnDongle(path, copy);
}

// The lock is taken before the volume is looked at, so that what is found there stays so
// until the copy is written: no other Flashmate process writes this dongle meanwhile.
DongleRestore::Outcome DongleRestore::writeOnDongle(const QString &path, const QByteArray &copy)
{
    // A local object, so that every return below releases the lock, after the write has ended. The
    // serial number can't be empty here: restoreFile() has refused a copy that names none.
    DongleUpdateLock lock;
    if (!lock.tryLock(serial)) {
        if (lock.isBusy())
            return end(Outcome::Busy, DongleUpdateLock::busyLine(serial));
        return end(Outcome::NotLocked,
                   QStringLiteral("Dongle with serial number %1 cannot be locked for the "
                                  "restore (%2). %3")
                       .arg(serial, lock.errorString(), nothingWritten));
    }

    manufacturerDetails table;
    const QVector<MountedVolume> volumes = devices.mountedVolumes(table.volumeLabels());
    QString firstRefusal;
    // A refused volume doesn't end the search, as the right dongle may be a later one. With
    // another dongle's volume first and the wanted one second, the first refusal is remembered,
    // the second volume is written and the refusal is never shown. Once a write has started, its
    // result is final and no further volume is tried.
    for (const MountedVolume &volume : volumes) {
        // Not the full-volume test of an update: a volume without its data file has room.
        if (!table.findLabel(volume.displayName)
            || volume.bytesTotal != manufacturerDetails::volumeBytes || !volume.ready)
            continue;
        const QString fileName = table.firmwareFileName();
        DongleFolder folder;
        if (!folder.open(volume)) {
            if (firstRefusal.isEmpty())
                firstRefusal = QStringLiteral("The dongle volume %1 cannot be opened (%2). %3")
                                   .arg(volume.rootPath, folder.errorString(), nothingWritten);
            continue;
        }
        const QString refusal = refusalOf(folder, volume, fileName, copy);
        if (!refusal.isEmpty()) {
            if (firstRefusal.isEmpty())
                firstRefusal = refusal;
            continue;
        }

        // Calling an empty std::function throws, and no receiver is set by default.
        if (report)
            report(QStringLiteral("Writing %1 onto the dongle with serial number %2 [..%3]")
                       .arg(path, serial, fileName));
        FirmwareFileWriter writer;
        if (!writer.write(folder, fileName, copy)) {
            const QString reason = writer.readBackDiffers()
                                       ? QStringLiteral("the dongle returned other bytes than "
                                                        "were written")
                                       : writer.errorString();
            // Unlike the refusals, this line does not say that nothing was written: the data file
            // may already have been changed.
            return end(Outcome::WriteFailed,
                       QStringLiteral("Old Firmware could not be restored [..%1]: %2")
                           .arg(fileName, reason));
        }
        return end(Outcome::Restored,
                   QStringLiteral("Old Firmware restored [..%1]").arg(fileName));
    }
    // No refusal means that no volume had a known label, the right size and was ready. Otherwise
    // every such volume was refused, which includes those that could not be opened or read.
    if (firstRefusal.isEmpty())
        return end(Outcome::NoDongle,
                   QStringLiteral("No dongle volume found. %1").arg(nothingWritten));
    return end(Outcome::OtherDongle, firstRefusal);
}

// Applies the same volume test as writeOnDongle() but settles on the first match, whatever that
// volume holds. Without a volume the list of copies stays empty too.
DongleRestore::Offer DongleRestore::offer() const
{
    Offer offer;
    manufacturerDetails table;
    for (const MountedVolume &candidate : devices.mountedVolumes(table.volumeLabels())) {
        if (table.findLabel(candidate.displayName)
            && candidate.bytesTotal == manufacturerDetails::volumeBytes && candidate.ready) {
            offer.volume = candidate;
            break;
        }
    }
    if (!offer.volume)
        return offer;

    // Joined without a separator, so rootPath has to end with one.
    const QString dataFile = offer.volume->rootPath + table.firmwareFileName();
    const bool present = QFileInfo::exists(dataFile);
    QString heldSerial;
    QByteArray held;
    if (present) {
        DongelBRVFile header;
        if (header.loadFileQuietly(dataFile))
            heldSerial = header.serialNumberText();
        QFile file(dataFile);
        if (file.open(QIODevice::ReadOnly))
            held = file.read(manufacturerDetails::volumeBytes);
    }
    for (const FirmwareBackups::Copy &copy : backups.copies()) {
        // The cheap test by serial number comes first; a copy's bytes are read only when it fails.
        // An empty held serial number must not count as a match, or it would pair with a copy
        // whose name gives none. A data file cut off after 300 bytes may name no serial number,
        // yet it still fits the copy that begins with those 300 bytes.
        bool fits = !present || (!heldSerial.isEmpty() && copy.serialNumber == heldSerial);
        if (!fits) {
            QFile file(copy.path);
            fits = file.open(QIODevice::ReadOnly)
                   && file.read(manufacturerDetails::volumeBytes).startsWith(held);
        }
        if (fits)
            offer.copies.append(copy);
    }
    return offer;
}

// Tests what the volume holds from the least to the most demanding: no file, a file that is a
// piece of the copy, a file with a readable header. The piece test must come before the header
// test, because a write that broke off early can leave too little for the header to load.
QString DongleRestore::refusalOf(DongleFolder &folder, const MountedVolume &volume,
                                 const QString &fileName, const QByteArray &copy)
{
    switch (folder.presenceOf(fileName)) {
    case DongleFolder::Presence::Absent:
        return QString();
    case DongleFolder::Presence::Unknown:
        return QStringLiteral("The dongle volume %1 cannot be read (%2). %3")
            .arg(volume.rootPath, folder.errorString(), nothingWritten);
    case DongleFolder::Presence::Present:
        break;
    }
    FirmwareFileWriter reader;
    const QByteArray held = reader.readFromDevice(folder, fileName);
    // Null stands for a failed read and refuses the volume. An empty array that is not null passes
    // on, and counts as a piece of any copy.
    if (held.isNull()) {
        return QStringLiteral("The data file on the dongle volume %1 cannot be read (%2). %3")
            .arg(volume.rootPath, reader.errorString(), nothingWritten);
    }
    // What a torn write of this very copy left behind.
    if (copy.startsWith(held))
        return QString();
    DongelBRVFile header;
    if (!header.loadFileQuietly(folder.filePath(fileName))) {
        return QStringLiteral("The dongle volume %1 holds a data file that is neither of serial "
                              "number %2 nor a piece of the copy. %3")
            .arg(volume.rootPath, serial, nothingWritten);
    }
    const QString named = header.serialNumberText();
    if (named == serial)
        return QString();
    // A header that loads but names no serial number is refused here as well, since the wanted one
    // is never empty.
    return QStringLiteral("The dongle volume %1 holds the data file of another dongle "
                          "(serial number %2, not %3). %4")
        .arg(volume.rootPath, named, serial, nothingWritten);
}
