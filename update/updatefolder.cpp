/*
 * Serves an update's manifest, signature and firmware from one local folder. The constructor makes
 * the path absolute, so a later change of the working directory does not move it. Firmware is
 * looked up by the last path part of its manifest url, directly in the folder, whatever host or
 * directories the url names.
 */
#include "updatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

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
    QFile file(QDir(folder).filePath(QLatin1String(signatureName)));
    if (!file.exists()) {
        // A folder without a signature file succeeds with an empty body, so the caller has to tell
        // unsigned from signed by that.
        body->clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // One byte past the limit is enough for the signature check to refuse the file.
    *body = file.read(limit + 1);
    return true;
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
    // Decoding comes before the checks, so an encoded separator is seen too: fw/a%20b.bin gives "a
    // b.bin", a%5Cb.bin is refused for its backslash, and a url ending in a slash gives no name.
    const QString name = QUrl(entryUrl, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return QString();
    return name;
}

bool UpdateFolder::read(const QString &name, qint64 limit, QByteArray *body,
                        QString *problem) const
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // One byte more than allowed tells a file that is too large from one that fits exactly.
    const QByteArray data = file.read(limit + 1);
    if (data.size() > limit) {
        *problem = QStringLiteral("%1 is larger than %2 bytes").arg(file.fileName()).arg(limit);
        return false;
    }
    // A read that breaks off returns less data, which passes the size check; only the error state
    // shows it. The body is set after both checks, so a failure leaves the caller's unchanged.
    if (file.error() != QFileDevice::NoError) {
        *problem = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    *body = data;
    return true;
}
