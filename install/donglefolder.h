#pragma once

#include "devicescanner.h"

#include <QString>
#include <QtGlobal>

class QFile;

// The root folder of one dongle volume, opened once and checked to be the file system that
// the volume finder identified. Every later step names its file relative to this folder, not
// by a path: a stick pulled in between leaves its mount point behind as an empty folder of
// another file system, and a path would then reach that folder, while the opened one still
// leads to the stick and fails there. Where the platform has no such folder handles
// (Windows), paths are used; a drive letter vanishes with its stick.
//
// File names are taken as the volume table writes them ("/firmware.brv") or without the
// slash; a name of anything deeper than the root folder is refused.
class DongleFolder
{
public:
    DongleFolder() = default;
    ~DongleFolder();
    DongleFolder(const DongleFolder &) = delete;
    DongleFolder &operator=(const DongleFolder &) = delete;

    // Opens volume.rootPath and checks it against volume.deviceId, or, where the scanner
    // tells no device, against the file system found at rootPath right now.
    bool open(const MountedVolume &volume);
    bool isOpen() const;
    QString rootPath() const { return root; }

    enum class Presence { Absent, Present, Unknown };
    // Whether the folder holds `name` (a link counts as itself). Unknown: errorString().
    Presence presenceOf(const QString &name);
    // The bytes that removing `name` gives back (its allocated blocks), 0 when it is absent,
    // -1 when that can't be told.
    qint64 allocatedBytes(const QString &name);
    // The bytes the volume still takes for new data, -1 when that can't be told.
    qint64 availableBytes();

    // Opens `name` into `file`, unbuffered, after checking that it lives on this volume.
    // ReadWrite creates a missing file and truncates nothing, and never follows a link.
    bool openFile(QFile &file, const QString &name, bool readWrite);
    bool remove(const QString &name);
    // The file's path, for what only takes paths (Windows' unbuffered read); empty when
    // `name` is refused.
    QString filePath(const QString &name);

    // Why the last step failed.
    QString errorString() const { return error; }

private:
    bool fail(const QString &reason);
    // The name inside the folder, or empty (with the reason set) when it names no such file.
    QString entryName(const QString &name);

    QString root;
    QString error;
#ifndef Q_OS_WIN
    int descriptor = -1;
    quint64 device = 0;
#endif
};
