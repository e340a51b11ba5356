/*
 * Stores old data files as single files in one folder and finds them again by their names alone;
 * there is no index. keep() checks the bytes, looks for an earlier copy that already contains
 * them, and only then writes a new file. copies() parses the names back into a newest-first list,
 * on which restorable(), isPrefixOfAnother() and prune() build. Serial number, article number and
 * time live only in the name, so the way keep() builds it and the way copies() splits it must
 * change together.
 */
#include "firmwarebackups.h"

#include "datafileheader.h"
#include "manufacturerdetails.h"
#include "sharedfolders.h"
#include "syncedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>


namespace {

const QString copySuffix = QStringLiteral(".brv");
// Down to milliseconds: 13:05:09.007 becomes T130509007Z. T and Z are quoted literals, so parsing
// a name doesn't learn the time zone from the Z; copies() sets it.
const QString timeFormat = QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'");
const QChar separator = QLatin1Char('_');

// Texts of the dongle's header become one file name part: every byte that could name another
// folder, or the separator, is percent-encoded.
QString namePart(const QString &text)
{
    // The underscore normally passes through unencoded, so it has to be listed. "A_1/2" becomes
    // "A%5F1%2F2", and splitting a name at the separator stays unambiguous.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "_"));
}

QString fromNamePart(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toLatin1());
}


} // namespace

FirmwareBackups::FirmwareBackups(const QString &directory)
    : folder(directory)
{
}

QString FirmwareBackups::defaultDirectory()
{
    // Beside the window's log: whichever program kept a copy, the other finds it.
    const QString shared = SharedFolders::windowFolder(QStandardPaths::GenericDataLocation);
    return shared.isEmpty() ? QString() : shared + QStringLiteral("/backups");
}

QString FirmwareBackups::keep(const QString &serialNumber, const QString &articleNumber,
                              const QByteArray &dataFile, const QDateTime &takenUtc)
{
    error.clear();
    if (folder.isEmpty()) {
        error = QStringLiteral("no folder for the copies");
        return QString();
    }
    // Checked before the search below: an empty or very short piece would match the start of
    // almost any copy.
    const QString unfit = unfitReason(dataFile);
    if (!unfit.isEmpty()) {
        error = unfit;
        return QString();
    }
    // A torn file of this dongle that an earlier copy holds whole is not kept again: that
    // copy is the one to restore.
    for (const Copy &kept : copies(serialNumber)) {
        // An identical file counts as a prefix too, so repeating an update returns the existing
        // path. A kept copy shorter than dataFile doesn't match, and the longer file is written
        // beside it.
        const QByteArray bytes = read(kept.path);
        if (!bytes.isNull() && bytes.startsWith(dataFile))
            return kept.path;
    }
    if (!SharedFolders::makePrivate(folder, &error))
        return QString();

    const QString name = namePart(serialNumber) + separator + namePart(articleNumber)
                         + separator + takenUtc.toUTC().toString(timeFormat) + copySuffix;
    if (!SyncedFile::write(folder, name, dataFile, &error))
        return QString();
    return folder + QLatin1Char('/') + name;
}

QString FirmwareBackups::unfitReason(const QByteArray &dataFile)
{
    switch (DataFileHeader::of(dataFile).kind) {
    case DataFileHeader::Kind::Whole:
        return QString();
    case DataFileHeader::Kind::Short:
        return QStringLiteral("it is shorter than the header of a data file (%1 bytes)")
            .arg(dataFile.size());
    case DataFileHeader::Kind::Refused:
        break;
    }
    return QStringLiteral("it is not a dongle data file");
}

QByteArray FirmwareBackups::read(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return QByteArray();
    }
    // No data file is larger than the dongle's whole volume.
    if (file.size() > manufacturerDetails::volumeBytes) {
        if (why)
            *why = QStringLiteral("larger than the dongle, %1 bytes").arg(file.size());
        return QByteArray();
    }
    // The cap equals the limit checked above, so a file that passed is not cut short here; without
    // that check a larger one would come back truncated and without an error.
    QByteArray bytes = file.read(manufacturerDetails::volumeBytes);
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString();
        return QByteArray();
    }
    // Callers take null for a failed read, so an empty file must come back empty but not null.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

bool FirmwareBackups::isPrefixOfAnother(const QString &path, const QByteArray &bytes,
                                        const QString &serialNumber) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const Copy &other : copies(serialNumber)) {
        if (QFileInfo(other.path).canonicalFilePath() == canonical)
            continue;
        // An unreadable copy has size 0 and can't count as longer. The length must differ, or two
        // identical copies would rule each other out.
        const QByteArray longer = read(other.path);
        if (longer.size() > bytes.size() && longer.startsWith(bytes))
            return true;
    }
    return false;
}

QVector<FirmwareBackups::Copy> FirmwareBackups::restorable(const QString &serialNumber) const
{
    QVector<Copy> fit;
    for (const Copy &copy : copies(serialNumber)) {
        const QByteArray bytes = read(copy.path);
        if (!bytes.isNull() && unfitReason(bytes).isEmpty()
            && !isPrefixOfAnother(copy.path, bytes, copy.serialNumber))
            fit.append(copy);
    }
    return fit;
}

QVector<FirmwareBackups::Copy> FirmwareBackups::copies(const QString &serialNumber) const
{
    QVector<Copy> found;
    if (folder.isEmpty())
        return found;
    const QStringList names =
        QDir(folder).entryList({QLatin1Char('*') + copySuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        // Encoded parts hold no separator, so a name from keep() gives exactly three; other names
        // are skipped.
        const QStringList parts = name.chopped(copySuffix.size()).split(separator);
        if (parts.size() != 3)
            continue;
        Copy copy;
        copy.path = folder + QLatin1Char('/') + name;
        copy.serialNumber = fromNamePart(parts.at(0));
        copy.articleNumber = fromNamePart(parts.at(1));
        copy.taken = QDateTime::fromString(parts.at(2), timeFormat);
        // Relabels the parsed local time as UTC without converting it: 13:05 stays 13:05.
        copy.taken.setTimeSpec(Qt::UTC);
        if (!copy.taken.isValid())
            continue;
        if (serialNumber.isEmpty() || copy.serialNumber == serialNumber)
            found.append(copy);
    }
    std::sort(found.begin(), found.end(),
              [](const Copy &a, const Copy &b) { return a.taken > b.taken; });
    return found;
}

void FirmwareBackups::prune(const QString &serialNumber) const
{
    const QVector<Copy> kept = copies(serialNumber);
    // The list is newest first, so with 12 copies the indexes 10 and 11 go, and with 10 or fewer
    // none. An empty serialNumber would count the copies of all dongles together.
    for (int i = keptPerDongle; i < kept.size(); ++i)
        QFile::remove(kept.at(i).path);
}
