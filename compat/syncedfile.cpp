#include "syncedfile.h"

#include <QCoreApplication>
#include <QFile>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

bool SyncedFile::write(const QString &folder, const QString &name, const QByteArray &bytes,
                       QString *error)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (QFile::exists(path)) {
        *error = QStringLiteral("%1 exists already").arg(path);
        return false;
    }
    // Windows flushes the file on commit and has no folder to sync.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

#else

namespace {

QString systemError(const char *step)
{
    return QStringLiteral("cannot %1 the copy (%2)")
        .arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool SyncedFile::write(const QString &folder, const QString &name, const QByteArray &bytes,
                       QString *error)
{
    Descriptor directory;
    directory.fd = ::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0) {
        *error = systemError("open the folder for");
        return false;
    }
    // Not a name the copies are listed by, so a half-written file is never taken for one.
    const QByteArray partName =
        QFile::encodeName(QStringLiteral(".%1.%2.part")
                              .arg(name)
                              .arg(QCoreApplication::applicationPid()));
    const QByteArray finalName = QFile::encodeName(name);
    Descriptor file;
    file.fd = ::openat(directory.fd, partName.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        *error = systemError("create");
        return false;
    }
    const auto dropPart = [&](const char *step) {
        *error = systemError(step);
        ::unlinkat(directory.fd, partName.constData(), 0);
        return false;
    };
    if (!writeAll(file.fd, bytes))
        return dropPart("write");
    // A failed sync may have lost bytes: the copy is not on disk.
    if (::fsync(file.fd) != 0)
        return dropPart("sync");
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (closed != 0)
        return dropPart("close");
    // A link never replaces a file of the same name, as a rename would.
    if (::linkat(directory.fd, partName.constData(), directory.fd, finalName.constData(), 0)
        != 0)
        return dropPart("name");
    ::unlinkat(directory.fd, partName.constData(), 0);
    // The new name is on disk only once its folder is.
    if (::fsync(directory.fd) != 0) {
        *error = systemError("sync the folder of");
        ::unlinkat(directory.fd, finalName.constData(), 0);
        return false;
    }
    return true;
}

#endif
