/*
 * Works on single files in the root folder of one volume. open() must succeed first. Outside
 * Windows it keeps a folder descriptor and a device number, and later calls start from that
 * descriptor, while the Windows half joins each name to the stored root path. File names pass
 * through entryName(), which clears the last error and turns away a name that leads out of the
 * root folder or a call before open(). A failure shows in the return value (false, -1, Unknown or
 * an empty string), and its reason stays in error until the next step.
 */
#include "donglefolder.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QStorageInfo>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

const QString notMounted = QStringLiteral("the dongle volume is no longer mounted");

#ifndef Q_OS_WIN
// A descriptor that is not handed on is closed with its scope.
class Descriptor
{
public:
    // Takes ownership of fd. The -1 of a failed open may be passed in too; the destructor then
    // closes nothing.
    explicit Descriptor(int fd)
        : fd(fd)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in the meantime.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd; }
    // Hands ownership to the caller; the -1 left behind keeps the destructor from closing it.
    int release()
    {
        const int handed = fd;
        fd = -1;
        return handed;
    }

private:
    int fd;
};

// A signal can interrupt openat() before anything is opened, so only EINTR is tried again. Any
// other failure returns -1 with errno still set for the caller's message. The mode 0644 counts
// only when flags hold O_CREAT.
int openRetrying(int folder, const QByteArray &name, int flags)
{
    int fd = -1;
    do {
        fd = ::openat(folder, name.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
#endif

} // namespace

DongleFolder::~DongleFolder()
{
#ifndef Q_OS_WIN
    if (descriptor >= 0)
        ::close(descriptor);
#endif
}

bool DongleFolder::isOpen() const
{
#ifdef Q_OS_WIN
    return !root.isEmpty();
#else
    return descriptor >= 0;
#endif
}

// The false it returns lets bool methods end with "return fail(...)"; methods of other types call
// it for the message and return their own failure value.
bool DongleFolder::fail(const QString &reason)
{
    error = reason;
    return false;
}

// Drops one leading slash only: "/firmware.brv" becomes "firmware.brv", while "//a" becomes "/a"
// and is refused for the slash left in it. "." and ".." are refused because they name the folder
// itself and its parent.
QString DongleFolder::entryName(const QString &name)
{
    error.clear();
    const QString entry = name.startsWith(QLatin1Char('/')) ? name.mid(1) : name;
    if (entry.isEmpty() || entry.contains(QLatin1Char('/')) || entry == QLatin1String(".")
        || entry == QLatin1String("..")) {
        error = QStringLiteral("not a file in the dongle's root folder: %1").arg(name);
        return QString();
    }
    if (!isOpen()) {
        error = QStringLiteral("the dongle volume was not opened");
        return QString();
    }
    return entry;
}

#ifdef Q_OS_WIN

// Drive letters vanish with the stick, so nothing meant for it lands elsewhere; paths do.
bool DongleFolder::open(const MountedVolume &volume)
{
    error.clear();
    // A failed open also forgets the earlier root, so isOpen() turns false and later steps can't
    // go on with the previous volume.
    if (volume.rootPath.isEmpty() || !QFileInfo(volume.rootPath).isDir()) {
        root.clear();
        return fail(notMounted);
    }
    root = volume.rootPath;
    return true;
}

DongleFolder::Presence DongleFolder::presenceOf(const QString &name)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return Presence::Unknown;
    return QFileInfo::exists(QDir(root).filePath(entry)) ? Presence::Present : Presence::Absent;
}

qint64 DongleFolder::allocatedBytes(const QString &name)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return -1;
    // The size, not the clusters: it understates what a removal frees, never overstates it.
    const QFileInfo file(QDir(root).filePath(entry));
    return file.exists() ? file.size() : 0;
}

qint64 DongleFolder::availableBytes()
{
    error.clear();
    const QStorageInfo storage(root);
    if (!storage.isValid() || !storage.isReady()) {
        error = notMounted;
        return -1;
    }
    return storage.bytesAvailable();
}

bool DongleFolder::openFile(QFile &file, const QString &name, bool readWrite)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return false;
    file.setFileName(QDir(root).filePath(entry));
    if (!file.open((readWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly)
                   | QIODevice::Unbuffered))
        return fail(file.errorString());
    return true;
}

bool DongleFolder::remove(const QString &name)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return false;
    QFile file(QDir(root).filePath(entry));
    // fail() returns false, so the reason is stored only when the removal failed, and the result
    // is right either way.
    return file.remove() || fail(file.errorString());
}

#else

bool DongleFolder::open(const MountedVolume &volume)
{
    error.clear();
    if (descriptor >= 0) {
        ::close(descriptor);
        // Reset before the first step that can fail; otherwise an early return would leave a
        // closed number here for the destructor to close again.
        descriptor = -1;
    }
    root = volume.rootPath;
    const QByteArray path = QFile::encodeName(root);
    quint64 expected = volume.deviceId;
    struct stat info;
    // A deviceId of 0 means that no device was told. The path's present device then stands in, and
    // the comparison below can only notice a change between this stat() and the opening.
    if (expected == 0) {
        // What the finder saw there, as near to its look as this can get.
        if (::stat(path.constData(), &info) != 0)
            return fail(qt_error_string(errno));
        expected = quint64(info.st_dev);
    }
    Descriptor folder(openRetrying(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail(qt_error_string(errno));
    // Asks the opened descriptor, not the path, so the device compared is that of the very folder
    // that is kept.
    if (::fstat(folder.get(), &info) != 0)
        return fail(qt_error_string(errno));
    // A pulled stick leaves its mount point as a folder of the file system underneath.
    if (quint64(info.st_dev) != expected)
        return fail(notMounted);
    device = expected;
    // Handed over only after the checks; on each earlier return the local Descriptor closes the
    // folder and this object stays closed.
    descriptor = folder.release();
    return true;
}

DongleFolder::Presence DongleFolder::presenceOf(const QString &name)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return Presence::Unknown;
    struct stat info;
    if (::fstatat(descriptor, QFile::encodeName(entry).constData(), &info, AT_SYMLINK_NOFOLLOW)
        == 0)
        return Presence::Present;
    // Only ENOENT proves absence. Another error, such as a read error from a pulled stick, must
    // end as Unknown, or the file would pass for missing.
    if (errno == ENOENT)
        return Presence::Absent;
    fail(qt_error_string(errno));
    return Presence::Unknown;
}

qint64 DongleFolder::allocatedBytes(const QString &name)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return -1;
    struct stat info;
    // For example, a 3-byte file that takes one 4096-byte cluster has 8 blocks, giving 4096, where
    // st_size would give 3.
    if (::fstatat(descriptor, QFile::encodeName(entry).constData(), &info, AT_SYMLINK_NOFOLLOW)
        == 0)
        return qint64(info.st_blocks) * 512; // st_blocks counts 512-byte units everywhere
    if (errno == ENOENT)
        return 0;
    fail(qt_error_string(errno));
    return -1;
}

qint64 DongleFolder::availableBytes()
{
    error.clear();
    if (!isOpen()) {
        fail(QStringLiteral("the dongle volume was not opened"));
        return -1;
    }
    struct statvfs info;
    int status = 0;
    do {
        status = ::fstatvfs(descriptor, &info);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        fail(qt_error_string(errno));
        return -1;
    }
    // f_bavail counts units of f_frsize; f_bsize steps in where that is 0. With 100 units of 4096
    // bytes the result is 409600. The product is formed in 64 bits because the fields may be
    // narrower.
    const quint64 fragment = info.f_frsize ? info.f_frsize : info.f_bsize;
    return qint64(quint64(info.f_bavail) * fragment);
}

bool DongleFolder::openFile(QFile &file, const QString &name, bool readWrite)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return false;
    // A link is never followed to create or write: it could lead off the volume.
    const int flags = readWrite ? O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    // With O_NOFOLLOW a link in the last place makes this open fail; a read follows it and relies
    // on the device check below.
    Descriptor opened(openRetrying(descriptor, QFile::encodeName(entry), flags));
    if (opened.get() < 0)
        return fail(qt_error_string(errno));
    struct stat info;
    if (::fstat(opened.get(), &info) != 0)
        return fail(qt_error_string(errno));
    // An existing link that is read may lead elsewhere; what it leads to is not the dongle's.
    if (quint64(info.st_dev) != device)
        return fail(notMounted);
    const QIODevice::OpenMode mode =
        (readWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered;
    // QFile closes the descriptor itself once this succeeds, so release() must come after it and
    // not before: on failure the Descriptor still owns the number and closes it.
    if (!file.open(opened.get(), mode, QFileDevice::AutoCloseHandle))
        return fail(file.errorString());
    opened.release();
    return true;
}

bool DongleFolder::remove(const QString &name)
{
    const QString entry = entryName(name);
    if (entry.isEmpty())
        return false;
    // With flags 0 a folder is not removed, and a link is removed itself, not its target. A
    // missing file counts as a failure.
    if (::unlinkat(descriptor, QFile::encodeName(entry).constData(), 0) != 0)
        return fail(qt_error_string(errno));
    return true;
}

#endif

QString DongleFolder::filePath(const QString &name)
{
    const QString entry = entryName(name);
    return entry.isEmpty() ? QString() : QDir(root).filePath(entry);
}
