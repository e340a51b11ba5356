#pragma once

#include "datafileheader.h"
#include "devicescanner.h"
#include "firmwarebackups.h"

#include <QString>
#include <QVector>

#include <functional>

class DongleFolder;

// Writes a kept copy of a dongle's old data file back onto the dongle, for a dongle that an
// update left without its coding. The copy must be a whole data file the loader accepts, of the
// serial number asked for, and no torn start of a longer copy kept for it. A dongle volume whose
// data file holds the whole header is written only when that header names the copy's serial
// and article number. A volume whose file is missing or shorter than the header can't tell
// which dongle it is: it is written only when the technician said it is the one
// (acceptUnidentified). The write is the one of an update (write, sync, read back past
// the cache), reached through the volume's checked root folder, under the dongle's update lock.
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
        Unidentified, // the dongle's data file is missing or torn within its header, and the
                      // technician did not say that this dongle is the one
    };

    using Report = std::function<void(const QString &line)>;

    explicit DongleRestore(const DeviceScanner &devices = DeviceScanner::system(),
                           const FirmwareBackups &backups = FirmwareBackups());

    // Receives the lines before the last one (what is written where); none by default.
    void setReport(Report report) { this->report = std::move(report); }

    // The technician said that the dongle on the volume at rootPath is the one to write,
    // although its data file can't tell (missing, or shorter than the header).
    void acceptUnidentified(const QString &rootPath) { acceptedRoot = rootPath; }

    // Writes the newest copy kept for serialNumber that may be restored (see
    // FirmwareBackups::restorable()).
    Outcome restoreNewest(const QString &serialNumber);
    // Writes the copy at path; an empty serialNumber takes the one the copy names.
    Outcome restoreFile(const QString &path, const QString &serialNumber = QString());

    // Says that the dongle on rootPath can't be identified from its data file of heldBytes.
    static QString unidentifiedLine(const QString &rootPath, qint64 heldBytes);

    // The last restore's closing line, in plain English: what was done, or why not.
    QString statusLine() const { return line; }
    // The serial number the last restore wrote, or was asked for.
    QString serialNumber() const { return serial; }

private:
    Outcome end(Outcome outcome, const QString &text);
    Outcome writeOnDongle(const QString &path, const QByteArray &copy);
    struct Refusal
    {
        Outcome outcome = Outcome::OtherDongle;
        QString line; // empty: the volume may be written
    };
    // Why the dongle volume's data file must not be replaced by `copy`; an empty line when it
    // may.
    Refusal refusalOf(DongleFolder &folder, const MountedVolume &volume, const QString &fileName,
                      const DataFileHeader &copy);

    const DeviceScanner &devices;
    FirmwareBackups backups;
    Report report;
    QString line;
    QString serial;
    QString acceptedRoot;
};
