/*
 * Stores firmware images under the SHA-256 of their contents, so that the name a caller asks for
 * is also the check of what is read. A lookup hashes the file again and deletes it when it doesn't
 * match; the caller sees an ordinary miss. The modification time serves as the time of last use:
 * lookups renew it, and pruning after each store drops the images unused for longest.
 */
#include "firmwarecache.h"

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

// Only 64 hex digits get a path, so no other text can reach the file system as a name. Lower case
// matches what sha256Of() produces: a digest given in upper case finds the same file.
QString FirmwareCache::pathFor(const QString &sha256) const
{
    if (folder.isEmpty() || !isSha256(sha256))
        return QString();
    return folder + QLatin1Char('/') + sha256.toLower();
}

QByteArray FirmwareCache::find(const QString &sha256) const
{
    const QString path = pathFor(sha256);
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // No image larger than the whole cache was ever stored; such a file is not read at all.
    const QByteArray image = file.size() <= maxBytes ? file.readAll() : QByteArray();
    // Too large, unreadable, empty or altered: each ends as a miss and the file goes, so that a
    // later store can put a good image in its place.
    if (image.isEmpty() || sha256Of(image) != sha256.toLower()) {
        // Closed first, because Windows does not remove a file that is still open.
        file.close();
        QFile::remove(path);
        return QByteArray();
    }
    // An image in use counts as new: the article on the bench outlives the ones passing by.
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return image;
}

bool FirmwareCache::store(const QByteArray &image)
{
    error.clear();
    if (folder.isEmpty()) {
        error = QStringLiteral("no cache folder");
        return false;
    }
    // An empty image could not be told from a miss in find(), and one above maxBytes would be
    // deleted there unread.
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
    // Run after the commit so that the new image is counted. Files that can't be removed don't
    // change the result: the image is stored.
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
        // Files with other names are neither counted nor removed, which spares the temporary file
        // of a store still under way, as its name has a suffix after the digest.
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
        // Once one image doesn't fit, every older one goes too, even if it would. Were maxBytes
        // 100 and the sizes 60, 50 and 30 from newest to oldest, 60 stays, 50 would make 110 and
        // is removed, and 30 is removed with it although 90 would fit.
        full = full || kept == maxImages || keptBytes + image.size() > maxBytes;
        if (full) {
            QFile::remove(image.filePath());
            continue;
        }
        ++kept;
        keptBytes += image.size();
    }
}
