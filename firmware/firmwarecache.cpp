#include "firmwarecache.h"

#include "boundedfilereader.h"
#include "sharedfolders.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QRegularExpression &sha256Pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return pattern;
}


} // namespace

FirmwareCache::FirmwareCache(const QString &directory)
    : folder(directory)
{
}

QString FirmwareCache::defaultDirectory()
{
    // The window's cache folder, whichever program asks: otherwise the window would download
    // every image the companion has already fetched.
    const QString shared = SharedFolders::windowFolder(QStandardPaths::GenericCacheLocation);
    return shared.isEmpty() ? QString() : shared + QStringLiteral("/firmware");
}

bool FirmwareCache::isSha256(const QString &hex)
{
    return sha256Pattern().match(hex).hasMatch();
}

QString FirmwareCache::sha256Of(const QByteArray &image)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
}

QString FirmwareCache::pathFor(const QString &sha256) const
{
    if (folder.isEmpty() || !isSha256(sha256))
        return QString();
    return folder + QLatin1Char('/') + sha256.toLower();
}

QByteArray FirmwareCache::find(const QString &sha256, QString *refusal) const
{
    const QString path = pathFor(sha256);
    if (path.isEmpty())
        return QByteArray();
    // Only a regular file of at most a dongle's size, never through a link: an entry that is
    // a FIFO or leads to a device would hang the update or fill the memory.
    BoundedFileReader file(path);
    QByteArray image;
    if (!file.read(maxImageBytes, &image)) {
        if (file.isMissing())
            return QByteArray();
        if (refusal)
            *refusal = file.errorString();
        QFile::remove(path); // the link or node itself, never what it names
        return QByteArray();
    }
    if (image.size() > maxImageBytes) {
        if (refusal)
            *refusal = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxImageBytes);
        image.clear();
    }
    if (image.isEmpty() || sha256Of(image) != sha256.toLower()) {
        QFile::remove(path);
        return QByteArray();
    }
    // An image in use counts as new: the article on the bench outlives the ones passing by.
    QFile touched(path);
    if (touched.open(QIODevice::ReadOnly))
        touched.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return image;
}

bool FirmwareCache::store(const QByteArray &image)
{
    error.clear();
    if (folder.isEmpty()) {
        error = QStringLiteral("no cache folder");
        return false;
    }
    if (image.isEmpty() || image.size() > maxBytes) {
        error = QStringLiteral("an image of %1 bytes is not kept").arg(image.size());
        return false;
    }
    if (!SharedFolders::makePrivate(folder, &error))
        return false;

    QSaveFile file(pathFor(sha256Of(image)));
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                             | QFile::WriteUser)) {
        error = QStringLiteral("cannot make the cached image private");
        file.cancelWriting();
        return false;
    }
    if (file.write(image) != image.size() || !file.flush()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Renamed into place whole: a lookup never sees half an image under its name.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    prune();
    return true;
}

void FirmwareCache::prune() const
{
    if (folder.isEmpty())
        return;
    QFileInfoList images;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (isSha256(entry.fileName()))
            images.append(entry);
    }
    std::sort(images.begin(), images.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() > b.lastModified();
    });

    qint64 keptBytes = 0;
    int kept = 0;
    bool full = false;
    for (const QFileInfo &image : std::as_const(images)) {
        full = full || kept == maxImages || keptBytes + image.size() > maxBytes;
        if (full) {
            QFile::remove(image.filePath());
            continue;
        }
        ++kept;
        keptBytes += image.size();
    }
}
