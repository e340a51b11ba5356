#pragma once

#include "devicescanner.h"

#include <QByteArray>
#include <QString>

class DongleFolder;

// Writes a firmware image so that "saved" means "on the device, and proven there": the whole
// image in one unbuffered write, flushed and synced through to the storage, then read back
// past the operating system's cache and compared byte for byte. A partly written file is
// removed, because a dongle that finds a truncated image would try to boot it. Every file is
// reached through the dongle's opened root folder (see DongleFolder), so bytes meant for the
// dongle land on it or nowhere.
class FirmwareFileWriter
{
public:
    // fileName as the volume table has it ("/firmware.brv").
    bool write(DongleFolder &folder, const QString &fileName, const QByteArray &image);
    // The same on the volume the finder identified: its folder is opened and checked first.
    // This is all a restore of a kept copy needs.
    bool writeOnto(const MountedVolume &volume, const QString &fileName, const QByteArray &image);

    // Why the last write or read failed: the system's error text, or readBackDiffers() when
    // the device returned other bytes than were written.
    QString errorString() const { return error; }
    bool readBackDiffers() const { return differs; }

    // The file's bytes as the device holds them, not as the page cache remembers them.
    // Null on failure, with the reason in errorString().
    QByteArray readFromDevice(DongleFolder &folder, const QString &fileName);
    QByteArray readFromDevice(const MountedVolume &volume, const QString &fileName);

private:
    bool fail(DongleFolder &folder, const QString &fileName, const QString &reason,
              bool removePartialFile);

    QString error;
    bool differs = false;
};
