/*
 * Puts a kept copy of a data file back onto a dongle volume and ends each attempt with an outcome
 * and a status line. restoreNewest() picks a copy and passes it to restoreFile(), which checks its
 * content and serial number before writeOnDongle() takes the lock and goes through the volumes.
 * refusalOf() judges each opened volume by the data file it holds now, and the first one not
 * refused is written. The serial set at the start serves the lock and the messages of the later
 * steps. acceptUnidentified() has to be called before the restore it is meant for.
 */
#include "donglerestore.h"

#include "dongelbrvfile.h"
#include "donglefolder.h"
#include "dongleupdatelock.h"
#include "donglevolumes.h"
#include "firmwarefilewriter.h"
#include "manufacturerdetails.h"
#include "updatelogging.h"

#include <QFile>

namespace {

// Closes the messages of restores that end before the writer runs. The WriteFailed line leaves it
// out, since bytes may have reached the dongle by then.
const QString nothingWritten = QStringLiteral("Nothing was written.");

} // namespace

// The scanner is kept by reference and must outlive this object; the backups are kept as a copy.
DongleRestore::DongleRestore(const DeviceScanner &devices, const FirmwareBackups &backups)
    : devices(devices)
    , backups(backups)
{
}

// Each restore ends through here, so the stored line, the log and the returned outcome belong
// together. noquote() keeps the log from putting the text in quotation marks.
DongleRestore::Outcome DongleRestore::end(Outcome outcome, const QString &text)
{
    line = text;
    qCInfo(lcUpdate).noquote() << "Status:" << text;
    return outcome;
}

DongleRestore::Outcome DongleRestore::restoreNewest(const QString &serialNumber)
{
    serial = serialNumber;
    // Asked for apart from the restorable copies below, so that the message can tell "no copy at
    // all" from "only torn copies".
    const QVector<FirmwareBackups::Copy> kept = backups.copies(serialNumber);
    if (serialNumber.isEmpty() || kept.isEmpty()) {
        return end(Outcome::NoCopy,
                   QStringLiteral("No copy of the data file of the dongle with serial number %1 "
                                  "is kept in %2. %3")
                       .arg(serialNumber, backups.directory(), nothingWritten));
    }
    // A torn copy, or the start of a longer one, is passed over for the next whole one.
    const QVector<FirmwareBackups::Copy> whole = backups.restorable(serialNumber);
    // kept is not empty at this point, which is what makes kept.first() in the message valid.
    if (whole.isEmpty()) {
        return end(Outcome::NoCopy,
                   QStringLiteral("No whole copy of the data file of the dongle with serial "
                                  "number %1 is kept in %2 (the newest, %3, is torn). %4")
                       .arg(serialNumber, backups.directory(), kept.first().path,
                            nothingWritten));
    }
    // restoreFile() reads the file anew and repeats the checks on its content, so being on the
    // list is not enough to get a copy written.
    return restoreFile(whole.first().path, serialNumber);
}

DongleRestore::Outcome DongleRestore::restoreFile(const QString &path,
                                                  const QString &serialNumber)
{
    serial = serialNumber;
    QString why;
    const QByteArray copy = FirmwareBackups::read(path, &why);
    // Tests for null, not for empty: a result that is empty but not null goes on to unfitReason().
    if (copy.isNull()) {
        return end(Outcome::NoCopy, QStringLiteral("The copy %1 cannot be read (%2). %3")
                                        .arg(path, why, nothingWritten));
    }
    const QString unfit = FirmwareBackups::unfitReason(copy);
    DongelBRVFile loaded;
    // The loader runs only when unfitReason() found nothing, so the message takes the loader's
    // error just when unfit is empty.
    if (!unfit.isEmpty() || !loaded.loadFileQuietly(path)) {
        return end(Outcome::CopyRefused,
                   QStringLiteral("The copy %1 is not a dongle data file (%2). %3")
                       .arg(path, unfit.isEmpty() ? loaded.errorString : unfit,
                            nothingWritten));
    }
    const DataFileHeader header = DataFileHeader::of(copy);
    const QString named = header.serialNumber;
    if (named.isEmpty()) {
        return end(Outcome::CopyRefused,
                   QStringLiteral("The copy %1 names no serial number. %2")
                       .arg(path, nothingWritten));
    }
    // Must come before the comparison and the lock. Without a serial number asked for, the copy's
    // own is taken, the comparison then holds, and the lock is made for the dongle the copy names.
    if (serial.isEmpty())
        serial = named;
    if (named != serial) {
        return end(Outcome::WrongSerial,
                   QStringLiteral("The copy %1 is of the dongle with serial number %2, not %3. %4")
                       .arg(path, named, serial, nothingWritten));
    }
    // A path given directly has not gone through restorable(), so a copy cut off after its header,
    // which still names its serial number, has to be caught here.
    if (backups.isPrefixOfAnother(path, copy, named)) {
        return end(Outcome::CopyRefused,
                   QStringLiteral("The copy %1 is torn: a longer copy of serial number %2 kept "
                                  "in %3 starts with it. %4")
                       .arg(path, named, backups.directory(), nothingWritten));
    }
    return writeOnDongle(path, copy);
}

// The lock is taken before the volume is looked at, so that what is found there stays so
// until the copy is written: no other Flashmate process writes this dongle meanwhile.
DongleRestore::Outcome DongleRestore::writeOnDongle(const QString &path, const QByteArray &copy)
{
    // A local of the whole function, so it lives through the look at the volumes, the write and
    // the read-back.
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
    // Keeps the first refusal only, and it is reported only if no later volume gets written. If
    // the first volume holds another dongle's file and the second the right one, the second is
    // written and the first one's line is dropped.
    QString firstRefusal;
    Outcome firstRefusalOutcome = Outcome::OtherDongle;
    for (const DongleVolumes::Candidate &candidate :
         DongleVolumes::list(devices, table.volumeLabels())) {
        // Not the full-volume test of an update: a volume without its data file has room.
        if (!candidate.holdsDataFile())
            continue;
        const MountedVolume &volume = candidate.volume;
        const QString fileName = table.firmwareFileName();
        // A new folder for each candidate, so the descriptor of a volume passed over is closed
        // before the next one is opened.
        DongleFolder folder;
        if (!folder.open(volume)) {
            if (firstRefusal.isEmpty())
                firstRefusal = QStringLiteral("The dongle volume %1 cannot be opened (%2). %3")
                                   .arg(volume.rootPath, folder.errorString(), nothingWritten);
            continue;
        }
        const Refusal refusal = refusalOf(folder, volume, fileName, DataFileHeader::of(copy));
        if (!refusal.line.isEmpty()) {
            if (firstRefusal.isEmpty()) {
                firstRefusal = refusal.line;
                firstRefusalOutcome = refusal.outcome;
            }
            continue;
        }

        // Calling an empty std::function would throw, and no report is set by default.
        if (report)
            report(QStringLiteral("Writing %1 onto the dongle with serial number %2 [..%3]")
                       .arg(path, serial, fileName));
        FirmwareFileWriter writer;
        // Writes through the same opened folder that refusalOf() examined, so the file lands on
        // the volume that was judged. Whether the write works or fails, the function returns and
        // tries no other volume.
        if (!writer.write(folder, fileName, copy)) {
            const QString reason = writer.readBackDiffers()
                                       ? QStringLiteral("the dongle returned other bytes than "
                                                        "were written")
                                       : writer.errorString();
            return end(Outcome::WriteFailed,
                       QStringLiteral("Old Firmware could not be restored [..%1]: %2")
                           .arg(fileName, reason));
        }
        return end(Outcome::Restored,
                   QStringLiteral("Old Firmware restored [..%1]").arg(fileName));
    }
    // A volume that got as far as folder.open() was either written or left a line here. An empty
    // line therefore means that no candidate passed holdsDataFile().
    if (firstRefusal.isEmpty())
        return end(Outcome::NoDongle,
                   QStringLiteral("No dongle volume found. %1").arg(nothingWritten));
    return end(firstRefusalOutcome, firstRefusal);
}

// Returns an empty line when the volume may be written. The outcome starts as OtherDongle, so the
// branches below set only the line, and just the last check changes the outcome.
DongleRestore::Refusal DongleRestore::refusalOf(DongleFolder &folder,
                                                const MountedVolume &volume,
                                                const QString &fileName,
                                                const DataFileHeader &copy)
{
    Refusal refusal;
    qint64 heldBytes = 0;
    switch (folder.presenceOf(fileName)) {
    case DongleFolder::Presence::Absent:
        break;
    // Not treated like a missing file: the technician's word can't admit a volume that could not
    // be looked at.
    case DongleFolder::Presence::Unknown:
        refusal.line = QStringLiteral("The dongle volume %1 cannot be read (%2). %3")
                           .arg(volume.rootPath, folder.errorString(), nothingWritten);
        return refusal;
    case DongleFolder::Presence::Present: {
        FirmwareFileWriter reader;
        const QByteArray held = reader.readFromDevice(folder, fileName);
        if (held.isNull()) {
            refusal.line =
                QStringLiteral("The data file on the dongle volume %1 cannot be read (%2). %3")
                    .arg(volume.rootPath, reader.errorString(), nothingWritten);
            return refusal;
        }
        const DataFileHeader header = DataFileHeader::of(held);
        // This return comes before the look at acceptedRoot, so a foreign file is not replaced
        // even when the technician named this volume.
        if (header.kind == DataFileHeader::Kind::Refused) {
            refusal.line = QStringLiteral("The dongle volume %1 holds a data file that is no "
                                          "dongle's, not of serial number %2. %3")
                               .arg(volume.rootPath, serial, nothingWritten);
            return refusal;
        }
        // A header that names a dongle decides alone. When both numbers match, the line stays
        // empty and the volume may be written without the technician's word; when either differs,
        // that word is not asked for. The article numbers are compared only once the serial
        // numbers agree.
        if (header.namesADongle()) {
            if (header.serialNumber != copy.serialNumber) {
                refusal.line = QStringLiteral("The dongle volume %1 holds the data file of "
                                              "another dongle (serial number %2, not %3). %4")
                                   .arg(volume.rootPath, header.serialNumber, serial,
                                        nothingWritten);
            } else if (header.articleNumber != copy.articleNumber) {
                refusal.line = QStringLiteral("The dongle volume %1 holds the data file of "
                                              "another dongle (article %2, not %3). %4")
                                   .arg(volume.rootPath, header.articleNumber,
                                        copy.articleNumber, nothingWritten);
            }
            return refusal;
        }
        // Reached only by a file whose header was neither refused nor names a dongle; its size
        // goes into the message, while a missing file leaves 0.
        heldBytes = held.size();
        break;
    }
    }
    // A missing file or a piece torn within the header: whose it was, only the technician
    // can say.
    if (acceptedRoot.isEmpty() || volume.rootPath != acceptedRoot) {
        // The root path must equal the accepted one exactly, so a word given for one volume admits
        // no other. When it does match, this block is skipped and the line stays empty, which lets
        // the write go ahead.
        refusal.outcome = Outcome::Unidentified;
        refusal.line = unidentifiedLine(volume.rootPath, heldBytes) + QLatin1Char(' ')
                       + nothingWritten;
    }
    return refusal;
}

// A missing file reads as "(0 bytes)", a piece of 12 bytes as "(12 bytes)". The text leaves out
// whether anything was written; refusalOf() adds that itself.
QString DongleRestore::unidentifiedLine(const QString &rootPath, qint64 heldBytes)
{
    return QStringLiteral("The dongle on the volume %1 cannot be identified from its data file "
                          "(%2 bytes).")
        .arg(rootPath)
        .arg(heldBytes);
}
