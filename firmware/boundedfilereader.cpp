/*
 * Picks the path that read() opens; when a link leads outside, the empty result makes read() fail
 * with the error set here.
 */
#include "boundedfilereader.h"

#include <QFileInfo>

BoundedFileReader::BoundedFileReader(const QString &path, const QString &linksWithin)
    : path(path)
    , linksWithin(linksWithin)
{
}

QString BoundedFileReader::pathToOpen()
{
    if (linksWithin.isEmpty())
        return path;
    const QFileInfo file(path);
    const QString target = file.canonicalFilePath();
    // Nothing there (or a dangling link): opening the path itself says so.
    if (target.isEmpty())
        return path;
    QString folder = QFileInfo(linksWithin).canonicalFilePath();
    // Without the closing slash, the folder /a/up would also accept the target /a/upper/x.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (folder.isEmpty() || !target.startsWith(folder)) {
        error = QStringLiteral("%1 leads outside %2").arg(path, linksWithin);
        return QString();
    }
    return target;
}
