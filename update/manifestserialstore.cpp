/*
 * Stores one record per signing key in a small text file: the serial last accepted and the hash of
 * its manifest. The object itself holds just the path. accepted() parses the file anew, and
 * remember() parses it, changes one record and writes the whole set back, so the records of other
 * keys are carried over.
 */
#include "manifestserialstore.h"

#include "sharedfolders.h"
#include "updatelogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

// In bytes, so the file shows it as 64 hexadecimal digits.
constexpr int sha256Size = 32;

} // namespace

ManifestSerialStore::ManifestSerialStore(const QString &path)
    : file(path)
{
}

// With an empty path accepted() finds nothing and remember() fails with a reason.
QString ManifestSerialStore::defaultPath()
{
    const QString shared = SharedFolders::windowFolder(QStandardPaths::GenericDataLocation);
    return shared.isEmpty() ? QString() : shared + QStringLiteral("/manifest-serials");
}

std::optional<ManifestSerialStore::Accepted>
ManifestSerialStore::accepted(const QString &keyId) const
{
    const QHash<QString, Accepted> all = readAll();
    const auto found = all.constFind(keyId);
    if (found == all.constEnd())
        return std::nullopt;
    return *found;
}

bool ManifestSerialStore::remember(const QString &keyId, const Accepted &accepted,
                                   QString *error)
{
    if (file.isEmpty()) {
        *error = QStringLiteral("no folder for the accepted manifest serials");
        return false;
    }
    QHash<QString, Accepted> all = readAll();
    const auto known = all.constFind(keyId);
    // With serial 7 on record, a 6 changes nothing and still counts as success, while 7 and 8 go
    // on to be written.
    if (known != all.constEnd() && known->serial > accepted.serial)
        return true;
    all.insert(keyId, accepted);

    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // The bytes go to a temporary file that takes the real name only in commit(). A return before
    // that leaves the earlier records as they were.
    QSaveFile out(file);
    // A new file would get 0666 less the umask; set before the first byte is written.
    if (!out.open(QIODevice::WriteOnly)
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    // A hash has no fixed order; sorting gives the same records the same file contents each time.
    QStringList ids = all.keys();
    std::sort(ids.begin(), ids.end());
    for (const QString &id : ids) {
        const Accepted &entry = all.value(id);
        out.write(id.toLatin1() + ' ' + QByteArray::number(entry.serial) + ' '
                  + entry.manifestSha256.toHex() + '\n');
    }
    // A failed write() above is not lost: QSaveFile remembers it and commit() then returns false.
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

// A missing file and an unreadable one both give an empty set, but only the unreadable one is
// logged, since a missing file is normal before the first acceptance.
QHash<QString, ManifestSerialStore::Accepted> ManifestSerialStore::readAll() const
{
    QHash<QString, Accepted> all;
    QFile in(file);
    if (file.isEmpty() || !in.exists())
        return all;
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("Cannot read the accepted manifest "
                                                        "serials in %1: %2")
                                             .arg(file, in.errorString());
        return all;
    }
    for (const QByteArray &line : in.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The piece after the final line break is empty and has one field, so it drops out here as
        // well.
        if (fields.size() != 3)
            continue;
        bool ok = false;
        Accepted entry;
        entry.serial = fields.at(1).toULongLong(&ok, 10);
        entry.manifestSha256 = QByteArray::fromHex(fields.at(2));
        // fromHex() skips characters that are not hexadecimal instead of failing, so the length is
        // what is tested: 62 digits give 31 bytes, and the line is passed over.
        if (!ok || entry.manifestSha256.size() != sha256Size)
            continue;
        // If a key id occurs twice, the later line wins.
        all.insert(QString::fromLatin1(fields.at(0)), entry);
    }
    return all;
}
