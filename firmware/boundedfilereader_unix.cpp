#include "boundedfilereader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool BoundedFileReader::read(qint64 limit, QByteArray *body)
{
    error.clear();
    missing = false;
    const QString target = pathToOpen();
    if (target.isEmpty())
        return false;
    // Non-blocking, so that a FIFO opens at once and is then refused; no link followed at the
    // last step (a link inside linksWithin was resolved above).
    const int descriptor = ::open(QFile::encodeName(target).constData(),
                                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int cause = errno;
        missing = cause == ENOENT;
        error = cause == ELOOP
                    ? QStringLiteral("%1 is a symbolic link").arg(path)
                    : QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(cause));
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    // The size is only a hint: the file may grow while it is read, so the loop has its own end.
    QByteArray data;
    data.resize(int(std::min<qint64>(limit + 1, qMax<qint64>(status.st_size, 0) + 1)));
    qint64 filled = 0;
    while (filled <= limit) {
        if (filled == data.size())
            data.resize(int(std::min<qint64>(limit + 1, qint64(data.size()) * 2)));
        const ssize_t got = ::read(descriptor, data.data() + filled, size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int cause = errno;
            ::close(descriptor);
            error = QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(cause));
            return false;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(descriptor);
    data.resize(int(filled));
    *body = data;
    return true;
}
