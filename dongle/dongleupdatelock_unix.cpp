#include "dongleupdatelock.h"

#include "lockfolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// An open file description lock (Linux 3.15): it belongs to the open file, not to the process,
// so a second holder in the same process is refused, and a look through another descriptor
// closing again never drops it (as closing any descriptor drops a process's POSIX locks).
struct DongleUpdateLock::Held
{
    explicit Held(int fd)
        : fd(fd)
    {
    }
    ~Held() { ::close(fd); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    const int fd;
};

namespace {

constexpr int openFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// Every user's process takes the same file: its creator's umask must not keep the others out.
constexpr mode_t sharedMode = 0666;

QString noSharedFolder()
{
    return QStringLiteral("no folder that every user may lock in, neither /run/lock nor /tmp");
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The folder is shared with every user: whatever someone else left at the name is opened only
// when it is a plain file of one link, never followed, never written, never changed.
bool isPlainFile(int fd, QString *why)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        *why = systemError(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        *why = QStringLiteral("not a plain file");
        return false;
    }
    return true;
}

// The lock file, opened for writing (a write lock needs it); made when it is missing.
int openLockFile(const QByteArray &path, QString *why)
{
    int fd = ::open(path.constData(), O_RDWR | openFlags);
    // Made here only when missing: opening someone else's file with O_CREAT in a sticky folder
    // is refused where fs.protected_regular is set.
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | openFlags, sharedMode);
        if (fd >= 0 && ::fchmod(fd, sharedMode) != 0) {
            *why = systemError(errno);
            ::close(fd);
            return -1;
        }
        if (fd < 0 && errno == EEXIST) // another process made it meanwhile
            fd = ::open(path.constData(), O_RDWR | openFlags);
    }
    if (fd < 0) {
        *why = errno == ELOOP ? QStringLiteral("a symbolic link") : systemError(errno);
        return -1;
    }
    if (!isPlainFile(fd, why)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether path still names the file behind fd: a file removed and made anew between the open
// and the lock would be a second lock of the same dongle.
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

struct flock wholeFile(short type)
{
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0; // to the end, however long the file grows
    region.l_pid = 0; // must be 0 for an open file description lock
    return region;
}

} // namespace

DongleUpdateLock::DongleUpdateLock() = default;

DongleUpdateLock::~DongleUpdateLock() = default;

QString DongleUpdateLock::lockNameFor(const QString &serialNumber)
{
    const QString folder = LockFolder::machineWide();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + nameOf(serialNumber) + QStringLiteral(".lock");
}

bool DongleUpdateLock::tryLock(const QString &serialNumber)
{
    unlock();
    busy = false;
    error.clear();
#ifndef F_OFD_SETLK
    Q_UNUSED(serialNumber)
    error = QStringLiteral("this system has no lock that every process shares");
    return false;
#else
    const QString name = lockNameFor(serialNumber);
    if (name.isEmpty()) {
        error = noSharedFolder();
        return false;
    }
    const QByteArray path = QFile::encodeName(name);
    // A second round only when the file was replaced between the open and the lock.
    for (int round = 0; round < 2; ++round) {
        QString why;
        const int fd = openLockFile(path, &why);
        if (fd < 0) {
            error = QStringLiteral("the lock file %1 cannot be opened: %2").arg(name, why);
            return false;
        }
        struct flock region = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &region) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EAGAIN || code == EACCES) {
                busy = true;
                error = QStringLiteral("locked by another process");
            } else {
                error = QStringLiteral("the lock file %1 cannot be locked: %2")
                            .arg(name, systemError(code));
            }
            return false;
        }
        if (stillNamed(fd, path)) {
            held = std::make_unique<Held>(fd);
            return true;
        }
        ::close(fd);
    }
    error = QStringLiteral("the lock file %1 keeps being replaced").arg(name);
    return false;
#endif
}

void DongleUpdateLock::unlock()
{
    // Closing the only descriptor of the open file lets go of the lock. The file stays: removing
    // it would let the next taker lock a new file while a waiting one locks the old.
    held.reset();
}

bool DongleUpdateLock::isLocked() const
{
    return held != nullptr;
}

DongleUpdateLock::State DongleUpdateLock::probe(const QString &serialNumber, QString *why)
{
    QString reason;
    State found = State::Unknown;
#ifndef F_OFD_GETLK
    Q_UNUSED(serialNumber)
    reason = QStringLiteral("this system has no lock that every process shares");
#else
    const QString name = lockNameFor(serialNumber);
    const int fd = name.isEmpty() ? -1 : ::open(QFile::encodeName(name), O_RDONLY | openFlags);
    if (name.isEmpty()) {
        reason = noSharedFolder();
    } else if (fd < 0) {
        // No file: no update ever took this dongle's lock since the folder was emptied.
        if (errno == ENOENT)
            found = State::Free;
        else
            reason = systemError(errno);
    } else if (isPlainFile(fd, &reason)) {
        // Asks the kernel who would stand in the way of a write lock; takes nothing.
        struct flock region = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_GETLK, &region) != 0)
            reason = systemError(errno);
        else
            found = region.l_type == F_UNLCK ? State::Free : State::Held;
    }
    if (fd >= 0)
        ::close(fd);
#endif
    if (why)
        *why = reason;
    return found;
}
