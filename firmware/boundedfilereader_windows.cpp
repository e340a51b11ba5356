#include "boundedfilereader.h"

#include <QFile>
#include <QFileInfo>

// Windows has no FIFO or device that a folder's entry could name; a link (or a shortcut) is
// resolved by the look above, and anything but a plain file is refused.
bool BoundedFileReader::read(qint64 limit, QByteArray *body)
{
    error.clear();
    missing = false;
    const QString target = pathToOpen();
    if (target.isEmpty())
        return false;
    const QFileInfo info(target);
    if (linksWithin.isEmpty() && (info.isSymLink() || info.isShortcut())) {
        error = QStringLiteral("%1 is a symbolic link").arg(path);
        return false;
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        missing = !info.exists();
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    const QByteArray data = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *body = data;
    return true;
}
