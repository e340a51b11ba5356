/*
 * Serves the manifest, its signature and the firmware images from one local folder, each read
 * under a size limit set by the caller. The manifest and the images go through read(), which turns
 * an oversized file into an error, while readSignature() lets an absent or oversized file through.
 * For an image, fileNameFor() first reduces the entry's url to a bare name.
 */
#include "updatefolder.h"

#include "boundedfilereader.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

// Made absolute here, so a later change of the working directory does not move the folder.
UpdateFolder::UpdateFolder(const QString &path)
    : folder(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
{
}

bool UpdateFolder::readManifest(qint64 limit, QByteArray *body, QString *problem) const
{
    return read(QLatin1String(manifestName), limit, body, problem);
}

bool UpdateFolder::readSignature(qint64 limit, QByteArray *body, QString *problem) const
{
    BoundedFileReader file(QDir(folder).filePath(QLatin1String(signatureName)), folder);
    if (file.read(limit, body))
        return true; // one byte past the limit is enough for the signature check to refuse it
    // Only absence reads as an empty signature; a file that is there but cannot be read is a
    // failure.
    if (file.isMissing()) {
        body->clear();
        return true;
    }
    *problem = file.errorString();
    return false;
}

bool UpdateFolder::readFirmware(const QString &entryUrl, qint64 limit, QByteArray *body,
                                QString *problem) const
{
    const QString name = fileNameFor(entryUrl);
    if (name.isEmpty()) {
        *problem = QStringLiteral("the manifest entry's url names no file: %1").arg(entryUrl);
        return false;
    }
    return read(name, limit, body, problem);
}

QString UpdateFolder::fileNameFor(const QString &entryUrl)
{
    // Percent codes are decoded before the tests below and a query is dropped: fw/a.brv?x=1 gives
    // a.brv, while a%5Cb becomes a\b and is refused.
    const QString name = QUrl(entryUrl, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return QString();
    return name;
}

// *body is assigned only after both checks, so a failed read leaves the caller's buffer as it was.
bool UpdateFolder::read(const QString &name, qint64 limit, QByteArray *body,
                        QString *problem) const
{
    const QString path = QDir(folder).filePath(name);
    BoundedFileReader file(path, folder);
    QByteArray data;
    if (!file.read(limit, &data)) {
        *problem = file.errorString();
        return false;
    }
    // One byte more than allowed tells a file that is too large from one that fits exactly.
    if (data.size() > limit) {
        *problem = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
        return false;
    }
    *body = data;
    return true;
}
