#pragma once

#include "devicescanner.h"
#include "firmwarebackups.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class DongleFolder;

// Writes a kept copy of a dongle's old data file back onto the dongle, for a dongle that an
// update left without its coding. The copy must be a data file the loader accepts, of the
// serial number asked for. Only a dongle volume that holds no data file, a piece of the copy,
// or a data file of that serial number is written; every other dongle's volume stays as it
// is. The write is the one of an update (write, sync, read back past the cache), reached
// through the volume's checked root folder, under the dongle's update lock.
class DongleRestore
{
public:
    enum class Outcome {
        Restored,     // the copy is on the device, read back and equal
        NoDongle,     // no dongle volume is present
        WriteFailed,  // the write, the sync or the read-back failed; the dongle needs it again
        CopyRefused,  // the copy is not a data file the loader accepts
        WrongSerial,  // the copy is of another serial number than the one asked for
        OtherDongle,  // the dongle volumes present hold other dongles' data files
        Busy,         // another Flashmate process is updating the dongle
        NotLocked,    // the dongle's update lock can't be made (no shared lock folder)
        NoCopy,       // no copy is kept for the serial number, or the file can't be read
    };

    using Report = std::function<void(const QString &line)>;

    explicit DongleRestore(const DeviceScanner &devices = DeviceScanner::system(),
                           const FirmwareBackups &backups = FirmwareBackups());

    // Receives the lines before the last one (what is written where); none by default.
    void setReport(Report report) { this->report = std::move(report); }

    // Writes the newest copy kept for serialNumber.
    Outcome restoreNewest(const QString &serialNumber);
    // Writes the copy at path; an empty serialNumber takes the one the copy names.
    Outcome restoreFile(const QString &path, const QString &serialNumber = QString());

    // What may be restored on the dongle present: its volume (the first with a label of the
    // table, the dongle's size and ready; no full-volume test, as a volume without its data file
    // has room) and the kept copies that fit what it holds, newest first: every copy when it
    // holds no data file, else those of its serial number and those its file is a piece of.
    struct Offer
    {
        std::optional<MountedVolume> volume;
        QVector<FirmwareBackups::Copy> copies;
    };
    Offer offer() const;

    // The last restore's closing line, in plain English: what was done, or why not.
    QString statusLine() const { return line; }
    // The serial number the last restore wrote, or was asked for.
    QString serialNumber() const { return serial; }

private:
    Outcome end(Outcome outcome, const QString &text);
    Outcome writeOnDongle(const QString &path, const QByteArray &copy);
    // Why the dongle volume's data file must not be replaced by `copy`; empty when it may.
    QString refusalOf(DongleFolder &folder, const MountedVolume &volume, const QString &fileName,
                      const QByteArray &copy);

    const DeviceScanner &devices;
    FirmwareBackups backups;
    Report report;
    QString line;
    QString serial;
};
