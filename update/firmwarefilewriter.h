#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Writes a firmware image so that "saved" means "on the device, and proven there": the whole
// image in one unbuffered write, flushed and synced through to the storage, then read back
// past the operating system's cache and compared byte for byte. A partly written file is
// removed, because a dongle that finds a truncated image would try to boot it.
class FirmwareFileWriter
{
public:
    bool write(const QString &path, const QByteArray &image);

    // The file system that every file opened from now on must live on: a dongle pulled
    // mid-update leaves its mount point behind as an empty folder of another file system,
    // and bytes meant for the dongle must never land there. 0 checks nothing.
    void requireDevice(quint64 deviceId) { requiredDevice = deviceId; }
    // The identity of the file system holding path, or 0 when it can't be told.
    static quint64 deviceIdOf(const QString &path);

    // Why the last write failed: the system's error text, or readBackDiffers() when the
    // device returned other bytes than were written.
    QString errorString() const { return error; }
    bool readBackDiffers() const { return differs; }

    // The file's bytes as the device holds them, not as the page cache remembers them.
    // Null on failure, with the reason in errorString().
    QByteArray readFromDevice(const QString &path);

private:
    bool fail(const QString &path, const QString &reason, bool removePartialFile);
    bool onRequiredDevice(const QFile &file);

    QString error;
    quint64 requiredDevice = 0;
    bool differs = false;
};
