#pragma once

#include "donglelabellink.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <memory>

class QLockFile;
class QProcess;
class QTemporaryDir;

// A mounted stand-in for a dongle in update mode that misbehaves on command: a FUSE file
// system (flashmate-faultyfs) holding its files in memory, 512000 bytes, reported full while
// it holds a file, mounted with an unused /dev/loopN node as its source and found by its label
// through /dev/disk/by-label as QStorageInfo does for the real dongle. Needs root and FUSE;
// tests QSKIP with unavailableReason() where the machine can't do it.
//
// Faults hit "the new file": the first file created, or truncated to zero, after create().
// Later files, e.g. the old image written back after a failure, behave normally. Writes go
// through to the file system one by one, so a failing write fails in write() itself: a write
// reaching a fault stores and returns the bytes before it (a short count), and the write
// after that, or one starting at the fault, fails with the errno given below.
//
// Everything create() sets up is torn down by destroy() (also called by the destructor),
// and only what this object made itself is removed.
class FaultyDongleVolume
{
public:
    static constexpr qint64 VolumeBytes = 512000;

    struct Faults
    {
        // The write reaching byte vanishAt stores the bytes before it, then the volume vanishes
        // (see unplug()); later requests fail with EIO. When vanishAt is the file's final
        // length, the first flush or fsync after its last byte vanishes it and fails with EIO.
        qint64 vanishAt = -1;
        // The first successful fsync returns success, then the volume vanishes.
        bool vanishAfterSync = false;
        // Writes touching byte eioFrom or beyond fail with EIO; the bytes before it are stored.
        qint64 eioFrom = -1;
        // The first fsync fails with EIO.
        bool failFsync = false;
        // Every fsync of the volume's folder fails with EIO.
        bool failFsyncDir = false;
        // Every unlink fails with EPERM (on any file).
        bool refuseUnlink = false;
        // Byte alterByteAt is stored xor 0xFF. The page cache keeps what was written for every
        // page the writer filled whole, so only a read that bypasses it (posix_fadvise
        // DONTNEED after fsync, or O_DIRECT) sees the change; a partly written page, such as
        // the file's tail, is read from the device and shows it anyway.
        qint64 alterByteAt = -1;
        // After the first write, statfs reports the blocks left instead of none.
        bool freeSpaceAfterWrite = false;
        // Every write request waits this long first.
        int slowWriteMs = 0;
        // Where the file system holds the request that reaches it until the test answers
        // (see answerPause()), so that a test can kill the caller at that very step:
        //   "read-old"  a read from offset 0 of a file given to create() (each pass over it)
        //   "unlink"    an unlink, before the file goes; "unlinked" after it went
        //   "create"    a create, before the file is there
        //   "write:N"   the new file's write reaching byte N, once the bytes before N are in
        //   "fsync"     an fsync, before it; "synced" after it
        //   "read-new"  a read from offset 0 of the new file (its read-back)
        // Nothing on the volume answers meanwhile; the caller, killed there, ends only once
        // answered. Empty: no pause.
        QString pauseAt;
    };

    FaultyDongleVolume();
    ~FaultyDongleVolume();
    FaultyDongleVolume(const FaultyDongleVolume &) = delete;
    FaultyDongleVolume &operator=(const FaultyDongleVolume &) = delete;

    // Empty when this machine can make such volumes, otherwise why not (for QSKIP).
    static QString unavailableReason();

    // Mounts a new volume; files maps names ("firmware.brv") to their content. Takes the same
    // label claim as LoopDongleVolume (waits for other processes), and returns once the mount
    // is listed.
    bool create(const QString &label, const QMap<QString, QByteArray> &files,
                const Faults &faults);
    // Without faults. (A default argument can't be used: Faults is not complete in here.)
    bool create(const QString &label, const QMap<QString, QByteArray> &files)
    {
        return create(label, files, Faults());
    }
    // A second dongle of the same product line beside `first`: mounted from the same device
    // node, so that the system lists it with first's label as well (the one label link names
    // that node). It takes no label claim and makes no link or node of its own; destroy it
    // before first.
    bool createBeside(const FaultyDongleVolume &first, const QMap<QString, QByteArray> &files);
    QString errorString() const { return m_error; }

    QString label() const { return m_label; }
    QString mountPoint() const { return m_mountPoint; }
    QString devicePath() const { return m_device; }
    QString labelLinkPath() const;
    // Absolute path of a file on the volume ("firmware.brv" and "/firmware.brv" are the same).
    QString filePath(const QString &name) const;
    // Listed in /proc/self/mountinfo right now.
    bool isMounted() const;

    // Takes the volume away as a pulled stick: the mount is detached lazily, its mount point
    // and the label link go, and files still open fail with EIO from then on.
    bool unplug();
    // Puts the stick back in after unplug(): a new file system holding `files` (for example
    // what storedContent() kept of the pulled one), without faults, on the same device node,
    // label and mount point, as a dongle reconnected to the same port shows up again.
    bool replug(const QMap<QString, QByteArray> &files);
    // What the device held: stops the file system (which ends the volume) if it still runs,
    // and reads its dump. Empty when the device held no such file.
    QByteArray storedContent(const QString &name);
    // How often the file system has stopped at Faults::pauseAt so far (it says so on its
    // output; nothing waits here, so a test turns its event loop, e.g. with QTRY_, meanwhile).
    int pausesSeen();
    // Lets the request held at the pause point go on and stop there again next time (Again),
    // go on with the pause taken away (Go), or fail with EINTR, unless it is done already,
    // with the pause taken away (Drop).
    enum class PauseAnswer { Again, Go, Drop };
    bool answerPause(PauseAnswer answer);
    // Checks that QStorageInfo lists the volume with its label, size and device, ready, and
    // reporting nothing available while it holds a file (everything when it holds none).
    bool verifySeenByQt(QString *why) const;
    // Unmounts, stops the file system, removes the link, the node it made and the temporary
    // directory. Idempotent.
    void destroy();

private:
    bool mountOn(const QMap<QString, QByteArray> &files, const Faults &faults);
    bool pickDeviceNode();
    void releaseDeviceNode();
    bool startFileSystem(const QMap<QString, QByteArray> &files, const Faults &faults);
    bool waitUntilMounted();
    bool daemonReported(const QByteArray &line, int timeoutMs);
    bool stopFileSystem();
    bool detachMount();
    bool fail(const QString &message);

    DongleLabelLink m_labelLink;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QLockFile> m_nodeLock;
    std::unique_ptr<QProcess> m_daemon;
    QByteArray m_daemonOutput;
    QString m_label;
    QString m_mountPoint;
    QString m_dumpDir;
    QString m_device;
    bool m_madeNode = false;
    QString m_sharedDevice; // the first volume's node, for a volume made beside it
    QString m_error;
};
