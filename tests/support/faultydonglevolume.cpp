/*
 * Runs a separate FUSE daemon that mounts a small in-memory volume with scripted faults, dressed
 * up with a loop device node and a by-label link so that QStorageInfo sees a labelled volume.
 * create() claims the label, then mountOn() picks the node, makes the link, starts the daemon and
 * waits for the mount; destroy() undoes this in an order that never deletes below a live mount.
 * Between them a test can pull the volume, plug it in again or read back what was stored. A set
 * m_dir marks a created volume, and failures leave their text in m_error.
 */
#include "faultydonglevolume.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <chrono>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Mounting an in-memory file system takes milliseconds; the limits only keep a wedged daemon
// from blocking a test run forever.
constexpr std::chrono::milliseconds StartTimeout = std::chrono::seconds(10);
constexpr std::chrono::milliseconds StopTimeout = std::chrono::seconds(10);
// Also the longest nap of waitUntilMounted() between two looks at the mount table.
constexpr std::chrono::milliseconds PollInterval{10};

constexpr int LoopMajor = 7;
// Nodes are taken from the top down, away from the ones losetup hands out first.
constexpr int HighestLoopNode = 200;
constexpr int LowestLoopNode = 100;

const QString DaemonPath = QStringLiteral(FLASHMATE_FAULTYFS_PATH);

// Loop node numbers used by volumes of this process; the lock file only guards other ones.
QList<int> &nodesInUse()
{
    static QList<int> nodes;
    return nodes;
}

int msecs(std::chrono::milliseconds interval)
{
    return static_cast<int>(interval.count());
}

// Strips leading slashes, so that "/a.bin" and "a.bin" mean the same file below the mount point,
// in the daemon's arguments and in the dump directory.
QString relativeName(const QString &name)
{
    QString relative = name;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return relative;
}

// The mount points of /proc/self/mountinfo (fifth field, with octal escapes for blanks).
QStringList mountPoints()
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return {};
    QStringList points;
    const QList<QByteArray> lines = mountInfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // The text ends in a newline, so the split leaves an empty last line, which has too few
        // fields.
        if (fields.size() < 5)
            continue;
        QByteArray point;
        const QByteArray &escaped = fields.at(4);
        for (int i = 0; i < escaped.size(); ++i) {
            // A blank in a path is listed as \040: the three digits read as octal give 32, and
            // skipping them leaves i on the last one. A backslash with fewer than three characters
            // after it is kept as it is.
            if (escaped.at(i) == '\\' && i + 3 < escaped.size()) {
                point += char(escaped.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                point += escaped.at(i);
            }
        }
        points << QFile::decodeName(point);
    }
    return points;
}

// Whether a mount lists node as its source (a volume left behind by a crashed test).
bool isMountSource(const QString &node)
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = " - ";
    const QList<QByteArray> lines = mountInfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The number of optional fields before the separator varies, so the source can't be found
        // by counting from the left. After " - " come the type, the source and the options, which
        // puts the source at index 1 of the tail.
        const int separator = line.indexOf(needle);
        if (separator < 0)
            continue;
        const QList<QByteArray> tail = line.mid(separator + needle.size()).split(' ');
        if (tail.size() > 1 && QFile::decodeName(tail.at(1)) == node)
            return true;
    }
    return false;
}

} // namespace

FaultyDongleVolume::FaultyDongleVolume() = default;

FaultyDongleVolume::~FaultyDongleVolume()
{
    destroy();
    // destroy() resets m_dir once everything is cleaned up, so a directory still set here means
    // that the mount could not be removed.
    if (!m_error.isEmpty() && m_dir)
        qWarning("FaultyDongleVolume: cleanup incomplete: %s", qPrintable(m_error));
}

// Reports the first obstacle found, or an empty string when there is none. create() asks again
// itself, so a test that didn't check beforehand fails with this reason and not halfway through
// mounting.
QString FaultyDongleVolume::unavailableReason()
{
    if (DaemonPath.isEmpty())
        return QStringLiteral("flashmate-faultyfs was not built (no fuse3 development files "
                              "when configured)");
    if (!QFileInfo(DaemonPath).isExecutable())
        return QStringLiteral("flashmate-faultyfs was not built (%1 missing)").arg(DaemonPath);
    if (::geteuid() != 0)
        return QStringLiteral("needs root (mounts a FUSE file system and makes a device node)");
    if (!hasCapSysAdmin())
        return QStringLiteral("needs CAP_SYS_ADMIN to mount the FUSE volume (root without it)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return QStringLiteral("no FUSE support (/dev/fuse missing or not usable)");
    return DongleLabelLink::unavailableReason();
}

QString FaultyDongleVolume::labelLinkPath() const
{
    return m_label.isEmpty() ? QString() : DongleLabelLink::pathFor(m_label);
}

QString FaultyDongleVolume::filePath(const QString &name) const
{
    return m_mountPoint + QLatin1Char('/') + relativeName(name);
}

// Asks the kernel's mount table each time and keeps no flag, because the daemon can end or unmount
// without this object taking part. The comparison is by text, so m_mountPoint has to be a
// canonical path.
bool FaultyDongleVolume::isMounted() const
{
    return !m_mountPoint.isEmpty() && mountPoints().contains(m_mountPoint);
}

bool FaultyDongleVolume::create(const QString &label, const QMap<QString, QByteArray> &files,
                                const Faults &faults)
{
    if (m_dir)
        return fail(QStringLiteral("volume already created at %1").arg(m_mountPoint));
    if (label.isEmpty())
        return fail(QStringLiteral("label must not be empty"));
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(reason);

    m_error.clear();
    QString error;
    // The claim comes before anything is made on disk and may wait for another process. Once it is
    // held, mountOn() gives it up again on failure.
    if (!m_labelLink.claim(label, &error))
        return fail(error);
    m_label = label;
    return mountOn(files, faults);
}

// Mounts a second volume with the label and device of the first. It claims no label and locks no
// node: both stay the property of the first volume, which should therefore outlive this one. The
// daemon gets no faults.
bool FaultyDongleVolume::createBeside(const FaultyDongleVolume &first,
                                      const QMap<QString, QByteArray> &files)
{
    if (m_dir)
        return fail(QStringLiteral("volume already created at %1").arg(m_mountPoint));
    if (first.m_device.isEmpty())
        return fail(QStringLiteral("the first volume is not mounted"));
    m_error.clear();
    m_label = first.m_label;
    // A filled m_sharedDevice is what tells mountOn(), startFileSystem() and replug() to leave the
    // node and the link to the first volume.
    m_sharedDevice = first.m_device;
    return mountOn(files, Faults());
}

// Mounts a new file system; the label and, beside another volume, its device are set.
bool FaultyDongleVolume::mountOn(const QMap<QString, QByteArray> &files, const Faults &faults)
{
    QString error;
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                            + QStringLiteral("/faultydongle-XXXXXX"));
    // Removed by hand in destroy(): a recursive removal must never run into a volume that is
    // still mounted.
    m_dir->setAutoRemove(false);
    // Cleans up by hand, because destroy() returns at once when m_dir is not set and would leave
    // the label claimed.
    if (!m_dir->isValid()) {
        error = QStringLiteral("temporary directory: %1").arg(m_dir->errorString());
        m_dir.reset();
        m_labelLink.release();
        m_label.clear();
        return fail(error);
    }
    // mountinfo lists resolved paths. With a temporary directory reached through a symbolic link,
    // the unresolved path would never match in isMounted() and the wait for the mount would time
    // out.
    const QString base = QFileInfo(m_dir->path()).canonicalFilePath();
    m_mountPoint = base + QStringLiteral("/mnt");
    m_dumpDir = base + QStringLiteral("/dump");

    bool ok = true;
    for (const QString &dir : {m_mountPoint, m_dumpDir, base + QStringLiteral("/content")}) {
        if (ok && !QDir().mkdir(dir))
            ok = fail(QStringLiteral("cannot create %1").arg(dir));
    }
    // The node comes first, since the link points at it, and both are in place before the daemon
    // is started with their paths. Once a step has failed, ok skips the ones after it.
    if (m_sharedDevice.isEmpty()) {
        ok = ok && pickDeviceNode();
        if (ok && !m_labelLink.create(m_device, &error))
            ok = fail(error);
    } else {
        m_device = m_sharedDevice;
    }
    ok = ok && startFileSystem(files, faults) && waitUntilMounted();
    if (!ok) {
        // destroy() clears m_error and may set a new one, so the cause is saved first. If both
        // fail, the text reads "cause; cleanup: second message".
        error = m_error;
        destroy();
        m_error = m_error.isEmpty() ? error : error + QStringLiteral("; cleanup: ") + m_error;
        return false;
    }
    return true;
}

// Walks from /dev/loop200 down to /dev/loop100 and takes the first number that is neither used by
// this process, attached, mounted nor locked by another process. Sets m_device and keeps the lock
// until releaseDeviceNode().
bool FaultyDongleVolume::pickDeviceNode()
{
    for (int number = HighestLoopNode; number >= LowestLoopNode; --number) {
        const QString node = QStringLiteral("/dev/loop%1").arg(number);
        // An attached loop device is a real volume's; only a bare node may stand in.
        if (nodesInUse().contains(number)
            || QFileInfo::exists(QStringLiteral("/sys/block/loop%1/loop/backing_file")
                                     .arg(number))
            || isMountSource(node)) {
            continue;
        }
        auto lock = std::make_unique<QLockFile>(
            QDir::tempPath() + QStringLiteral("/faultydongle-loop%1.lock").arg(number));
        // Age alone never makes the lock stale, so a long test keeps its node; a lock left by a
        // process that has died can still be taken over.
        lock->setStaleLockTime(0);
        // No waiting here: a busy node just means trying the next number. The lock is a local
        // until the node is settled, so leaving this round early gives it up again.
        if (!lock->tryLock(0))
            continue;

        const QByteArray path = QFile::encodeName(node);
        struct stat status;
        // lstat() doesn't follow links, so a symbolic link under this name fails the block device
        // test below instead of passing for its target.
        const bool exists = ::lstat(path.constData(), &status) == 0;
        if (exists
            && (!S_ISBLK(status.st_mode) || major(status.st_rdev) != LoopMajor
                || minor(status.st_rdev) != static_cast<unsigned>(number))) {
            continue; // something else under that name: not ours to use
        }
        if (!exists) {
            if (::mknod(path.constData(), S_IFBLK | 0660, makedev(LoopMajor, number)) != 0)
                return fail(QStringLiteral("cannot create %1: %2").arg(node, qt_error_string()));
            // Only a node made here is unlinked later; one that existed before is used and left in
            // place.
            m_madeNode = true;
        }
        m_device = node;
        m_nodeLock = std::move(lock);
        nodesInUse().append(number);
        return true;
    }
    return fail(QStringLiteral("no unused loop node between /dev/loop%1 and /dev/loop%2")
                    .arg(LowestLoopNode)
                    .arg(HighestLoopNode));
}

void FaultyDongleVolume::releaseDeviceNode()
{
    // The node is removed while its lock is still held. The other way round, another process could
    // pick the node and then lose it to this unlink.
    if (m_madeNode) {
        struct stat status;
        const QByteArray path = QFile::encodeName(m_device);
        if (::lstat(path.constData(), &status) == 0 && S_ISBLK(status.st_mode))
            ::unlink(path.constData());
        m_madeNode = false;
    }
    // Cuts the number out of the path, "/dev/loop200" giving 200, so m_device must not be cleared
    // before this. A volume on a shared device holds no lock and has no number to give back.
    if (m_nodeLock)
        nodesInUse().removeOne(m_device.mid(QStringLiteral("/dev/loop").size()).toInt());
    m_nodeLock.reset();
    m_device.clear();
    m_sharedDevice.clear();
}

bool FaultyDongleVolume::startFileSystem(const QMap<QString, QByteArray> &files,
                                         const Faults &faults)
{
    // The daemon stays in the foreground (-f), so that the QProcess is the file system itself: its
    // end means the volume's end, and signals sent to its process id reach it.
    QStringList arguments{m_mountPoint,
                          QStringLiteral("-f"),
                          QStringLiteral("-s"),
                          QStringLiteral("--device"),
                          m_device,
                          QStringLiteral("--dump-dir"),
                          m_dumpDir};
    // The link belongs to the first volume on a shared node; vanishing must leave it alone.
    if (m_sharedDevice.isEmpty())
        arguments << QStringLiteral("--label-link") << labelLinkPath();
    const QString contentDir = QFileInfo(m_mountPoint).path() + QStringLiteral("/content");
    int index = 0;
    // The first entry, say "/a.bin", is written to content/0 and passed as
    // "a.bin=<base>/content/0". After a replug the numbers start at 0 again and overwrite the old
    // files. Each file is closed at the end of its round, so its bytes are on disk before the
    // daemon starts.
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString name = relativeName(file.key());
        // Numbered, so that no name given by a test can point outside the directory.
        const QString hostPath = contentDir + QStringLiteral("/%1").arg(index++);
        QFile content(hostPath);
        if (!content.open(QIODevice::WriteOnly) || content.write(file.value()) != file->size())
            return fail(QStringLiteral("%1: %2").arg(hostPath, content.errorString()));
        arguments << QStringLiteral("--file") << name + QLatin1Char('=') + hostPath;
    }
    // Zero is a valid position, so only a negative value leaves an option out. For the write delay
    // zero means no delay, which is why it is turned into -1 here.
    const std::pair<qint64, QString> positions[] = {
        {faults.vanishAt, QStringLiteral("--vanish-at")},
        {faults.eioFrom, QStringLiteral("--eio-from")},
        {faults.alterByteAt, QStringLiteral("--alter-byte")},
        {faults.slowWriteMs > 0 ? faults.slowWriteMs : -1, QStringLiteral("--slow-write")}};
    for (const auto &position : positions) {
        if (position.first >= 0)
            arguments << position.second << QString::number(position.first);
    }
    const std::pair<bool, QString> switches[] = {
        {faults.vanishAfterSync, QStringLiteral("--vanish-after-sync")},
        {faults.failFsync, QStringLiteral("--fail-fsync")},
        {faults.failFsyncDir, QStringLiteral("--fail-fsyncdir")},
        {faults.refuseUnlink, QStringLiteral("--refuse-unlink")},
        {faults.freeSpaceAfterWrite, QStringLiteral("--free-after-write")}};
    for (const auto &option : switches) {
        if (option.first)
            arguments << option.second;
    }
    if (!faults.pauseAt.isEmpty())
        arguments << QStringLiteral("--pause-at") << faults.pauseAt;

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProgram(DaemonPath);
    m_daemon->setArguments(arguments);
    m_daemon->start();
    // Only a pause reads answers; otherwise an open stdin would only let it hang.
    if (faults.pauseAt.isEmpty())
        m_daemon->closeWriteChannel();
    if (!m_daemon->waitForStarted(msecs(StartTimeout)))
        return fail(QStringLiteral("%1: %2").arg(DaemonPath, m_daemon->errorString()));
    return true;
}

bool FaultyDongleVolume::waitUntilMounted()
{
    const QDeadlineTimer deadline(StartTimeout);
    while (!isMounted()) {
        // waitForFinished() serves as the pause between two looks and also notices a daemon that
        // dies meanwhile. It returns false for a process that has already ended, hence the
        // separate state check before it.
        if (m_daemon->state() == QProcess::NotRunning
            || m_daemon->waitForFinished(msecs(PollInterval))) {
            return fail(QStringLiteral("flashmate-faultyfs ended (exit %1): %2")
                            .arg(m_daemon->exitCode())
                            .arg(QString::fromLocal8Bit(m_daemon->readAllStandardError())
                                     .trimmed()));
        }
        if (deadline.hasExpired())
            return fail(QStringLiteral("%1 was not mounted in time").arg(m_mountPoint));
    }
    return true;
}

// Whether the daemon has printed line (it says "vanished" once its volume is gone), waiting
// up to timeoutMs for it.
bool FaultyDongleVolume::daemonReported(const QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Output is added to m_daemonOutput and never taken out while the daemon lives, because
        // pausesSeen() reads the same stream: a line fetched by one method must still be found by
        // the other.
        m_daemonOutput += m_daemon->readAllStandardOutput();
        // Compares whole lines, so a word that has arrived only in part doesn't match yet. The
        // output is searched before the state is checked, which lets a daemon's last line count
        // after it has exited.
        if (m_daemonOutput.split('\n').contains(line))
            return true;
        if (m_daemon->state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        m_daemon->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
}

// Counts the pauses since the daemon started, answered ones included, so a test waits for the
// number to grow. It doesn't wait itself and sees only what QProcess has already taken in, through
// the event loop or a waiting call.
int FaultyDongleVolume::pausesSeen()
{
    if (!m_daemon)
        return 0;
    m_daemonOutput += m_daemon->readAllStandardOutput();
    int count = 0;
    for (const QByteArray &line : m_daemonOutput.split('\n'))
        count += line.startsWith("paused ") ? 1 : 0;
    return count;
}

// Sends one answer line to the daemon's stdin. That is open only when the volume was created with
// a pauseAt fault; startFileSystem() closes it otherwise.
bool FaultyDongleVolume::answerPause(PauseAnswer answer)
{
    if (!m_daemon || m_daemon->state() != QProcess::Running)
        return fail(QStringLiteral("flashmate-faultyfs is not running"));
    const QByteArray line = answer == PauseAnswer::Again ? "again\n"
                            : answer == PauseAnswer::Go  ? "go\n"
                                                         : "drop\n";
    // write() may only fill QProcess's buffer, so the line is pushed out here.
    // waitForBytesWritten() returns false when nothing is pending, which is why bytesToWrite() is
    // asked first.
    if (m_daemon->write(line) != line.size()
        || (m_daemon->bytesToWrite() > 0 && !m_daemon->waitForBytesWritten(msecs(StopTimeout))))
        return fail(QStringLiteral("cannot answer flashmate-faultyfs: %1")
                        .arg(m_daemon->errorString()));
    return true;
}

// Takes the volume away but keeps the directory, the node, the label claim and the daemon process,
// so that replug() and storedContent() still work afterwards.
bool FaultyDongleVolume::unplug()
{
    if (!m_dir)
        return fail(QStringLiteral("volume was not created"));
    m_error.clear();
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        // The daemon vanishes itself, so that files still open fail as on a pulled stick.
        ::kill(static_cast<pid_t>(m_daemon->processId()), SIGUSR1);
        // A timeout doesn't return early: the message stays in m_error and makes the result false,
        // while the steps below still take the volume away.
        if (!daemonReported("vanished", msecs(StopTimeout)))
            fail(QStringLiteral("flashmate-faultyfs did not vanish in time"));
    }
    // Whatever the daemon could not do (or did not live to do) is done here.
    const bool detached = detachMount();
    m_labelLink.remove();
    // Succeeds only on an empty directory, so it can't harm a volume that is still mounted.
    // replug() makes the directory again.
    QDir().rmdir(m_mountPoint);
    return detached && m_error.isEmpty();
}

bool FaultyDongleVolume::replug(const QMap<QString, QByteArray> &files)
{
    if (!m_dir)
        return fail(QStringLiteral("volume was not created"));
    m_error.clear();
    // The old daemon has to be gone before the new one mounts at the same place and writes to the
    // same dump directory.
    if (!stopFileSystem())
        return false;
    QString error;
    if (!QDir().mkpath(m_mountPoint))
        return fail(QStringLiteral("cannot create %1").arg(m_mountPoint));
    // The label is still claimed from create(). If the volume was not unplugged first, the link is
    // still there and counts as made, since it leads to the same device.
    if (m_sharedDevice.isEmpty() && !m_labelLink.create(m_device, &error))
        return fail(error);
    // The pulled file system's dump stays where storedContent() reads it only until now.
    QDir(m_dumpDir).removeRecursively();
    QDir().mkpath(m_dumpDir);
    return startFileSystem(files, Faults()) && waitUntilMounted();
}

bool FaultyDongleVolume::detachMount()
{
    if (!isMounted())
        return true;
    // MNT_DETACH takes the mount out of the directory tree at once even when a test still has
    // files open on it; a plain unmount would fail as busy.
    if (::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH) != 0)
        return fail(QStringLiteral("umount %1: %2").arg(m_mountPoint, qt_error_string()));
    return true;
}

// Ends the daemon and makes sure that its mount is gone. Returns true when there is no daemon, and
// otherwise false if it had to be killed, exited with an error or left a mount that can't be
// detached.
bool FaultyDongleVolume::stopFileSystem()
{
    if (!m_daemon)
        return true;
    bool ok = true;
    if (m_daemon->state() != QProcess::NotRunning) {
        // On SIGTERM it unmounts (unless vanished) and dumps what it holds before it exits.
        ::kill(static_cast<pid_t>(m_daemon->processId()), SIGTERM);
        if (!m_daemon->waitForFinished(msecs(StopTimeout))) {
            m_daemon->kill();
            m_daemon->waitForFinished(msecs(StopTimeout));
            ok = fail(QStringLiteral("flashmate-faultyfs did not stop; killed it"));
        }
    }
    // Skipped after a kill: that counts as a crash too, and its message would replace the one
    // saying that the daemon didn't stop. A daemon that ended earlier by itself is judged here as
    // well.
    if (ok && (m_daemon->exitStatus() != QProcess::NormalExit || m_daemon->exitCode() != 0)) {
        ok = fail(QStringLiteral("flashmate-faultyfs failed (exit %1): %2")
                      .arg(m_daemon->exitCode())
                      .arg(QString::fromLocal8Bit(m_daemon->readAllStandardError()).trimmed()));
    }
    m_daemon.reset();
    m_daemonOutput.clear();
    // detachMount() stands first so that it runs even when ok is already false.
    return detachMount() && ok;
}

// Reading ends the volume, because the daemon writes its dump only on the way out. Later calls
// find no daemon and just read the dump, so several files can be checked in turn. An empty result
// may mean an empty file, a missing one or a failed dump.
QByteArray FaultyDongleVolume::storedContent(const QString &name)
{
    if (!m_dir) {
        fail(QStringLiteral("volume was not created"));
        return {};
    }
    if (m_daemon) {
        stopFileSystem();
        m_labelLink.remove(); // the volume is gone with its file system
    }
    QFile dump(m_dumpDir + QLatin1Char('/') + relativeName(name));
    return dump.open(QIODevice::ReadOnly) ? dump.readAll() : QByteArray();
}

void FaultyDongleVolume::destroy()
{
    if (!m_dir)
        return;
    m_error.clear();
    stopFileSystem();
    // Leaving m_dir set also makes a later create() refuse, so the surviving mount's paths are not
    // overwritten.
    if (isMounted())
        return; // keep the directory: something still holds the mount; m_error says what
    // From here on nothing is mounted. The link goes before the node it points at, and the
    // recursive removal can only meet plain files of this object.
    m_labelLink.release();
    releaseDeviceNode();
    QDir(m_dir->path()).removeRecursively();
    m_dir.reset();
    m_label.clear();
    m_mountPoint.clear();
    m_dumpDir.clear();
}

// Compares what QStorageInfo lists at the mount point with this volume's label, device and sizes.
// The read-only state is left unset in the expectation and so isn't checked.
bool FaultyDongleVolume::verifySeenByQt(QString *why) const
{
    if (!isMounted()) {
        if (why)
            *why = QStringLiteral("volume is not mounted");
        return false;
    }
    DongleVolumeExpectation expected;
    expected.mountPoint = m_mountPoint;
    expected.label = m_label;
    expected.device = m_device;
    expected.bytesTotal = VolumeBytes;
    // A dongle in update mode reports a full volume while it holds a file.
    const bool holdsFiles = !QDir(m_mountPoint).entryList(QDir::Files).isEmpty();
    // With one file in the top directory the expected free space is 0, however small the file;
    // with none it is VolumeBytes.
    expected.bytesAvailable = holdsFiles ? 0 : VolumeBytes;
    return dongleVolumeSeenByQt(expected, why);
}

// Returns false so that callers can record and return in one statement. Only the latest message is
// kept, so one that must survive a further failure has to be saved first, as mountOn() does.
bool FaultyDongleVolume::fail(const QString &message)
{
    m_error = message;
    return false;
}
