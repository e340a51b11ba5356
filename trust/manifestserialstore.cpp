/*
 * Keeps the highest accepted serial and its manifest hash in a small text file. Reading reduces
 * the lines to the one with the highest serial and turns a failure into a problem text. Recording
 * starts with that same read, so a store that cannot be read is not overwritten and a lower serial
 * leaves the file as it is. The object holds only the path, so both work from the file's present
 * state.
 */
#include "manifestserialstore.h"

#include "sharedfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace {

constexpr int sha256Size = 32;

// One line of the file, either form; nothing for a line that is neither.
std::optional<ManifestSerialStore::Accepted> parseLine(const QByteArray &line)
{
    QList<QByteArray> fields = line.split(' ');
    // Dropping the first field brings both forms to SERIAL HASH, so one set of checks serves them.
    if (fields.size() == 3)
        fields.removeFirst(); // the signing key of the earlier per-key form
    if (fields.size() != 2)
        return std::nullopt;
    bool ok = false;
    ManifestSerialStore::Accepted entry;
    entry.serial = fields.at(0).toULongLong(&ok, 10);
    entry.manifestSha256 = QByteArray::fromHex(fields.at(1));
    // fromHex() skips characters that are not hex digits, so the size alone would let stray ones
    // through; encoding the bytes again and comparing exposes them. Upper-case digits pass.
    if (!ok || entry.manifestSha256.size() != sha256Size
        || entry.manifestSha256.toHex() != fields.at(1).toLower())
        return std::nullopt;
    return entry;
}

} // namespace

ManifestSerialStore::ManifestSerialStore(const QString &path)
    : file(path)
{
}

QString ManifestSerialStore::defaultPath()
{
    // An empty folder stays an empty path instead of becoming "/manifest-serials" at the root;
    // remember() then fails with a reason.
    const QString shared = SharedFolders::windowFolder(QStandardPaths::GenericDataLocation);
    return shared.isEmpty() ? QString() : shared + QStringLiteral("/manifest-serials");
}

ManifestSerialStore::Reading ManifestSerialStore::read() const
{
    Reading reading;
    const QFileInfo info(file);
    // A link to nowhere is a store that went missing on purpose, not a fresh start.
    if (file.isEmpty() || (!info.exists() && !info.isSymLink()))
        return reading;
    const auto unreadable = [&](const QString &reason) {
        reading.problem = QStringLiteral("the store of accepted serials %1 cannot be read: %2")
                              .arg(file, reason);
        return reading;
    };
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return unreadable(in.errorString());
    const QByteArray content = in.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a cut-off
    // read from a whole one.
    if (in.error() != QFileDevice::NoError)
        return unreadable(in.errorString());
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<Accepted> entry = parseLine(line);
        // Good lines before a damaged one leave `accepted` set as well, so callers must look at
        // `problem` first.
        if (!entry)
            return unreadable(QStringLiteral("it is damaged"));
        // Serials 7, 12 and 9 leave 12.
        if (!reading.accepted || entry->serial > reading.accepted->serial)
            reading.accepted = entry;
    }
    // The tool never writes an empty store.
    if (!reading.accepted)
        return unreadable(QStringLiteral("it is empty"));
    return reading;
}

bool ManifestSerialStore::remember(const Accepted &accepted, QString *error)
{
    if (file.isEmpty()) {
        *error = QStringLiteral("no folder for the accepted manifest serials");
        return false;
    }
    const Reading known = read();
    if (!known.problem.isEmpty()) {
        *error = known.problem;
        return false;
    }
    // With 12 stored, 11 counts as success without a write, while 12 or 13 replaces the whole file
    // with one line.
    if (known.accepted && known.accepted->serial > accepted.serial)
        return true;

    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // QSaveFile writes to a temporary file until commit(), so returning early keeps the old store
    // intact.
    QSaveFile out(file);
    // A new file would get 0666 less the umask; set before the first byte is written.
    if (!out.open(QIODevice::WriteOnly)
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    out.write(QByteArray::number(accepted.serial) + ' ' + accepted.manifestSha256.toHex()
              + '\n');
    // A failed write() above surfaces here, as commit() then returns false.
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}
