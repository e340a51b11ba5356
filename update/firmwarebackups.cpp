/*
 * Keeps copies of dongle data files in one folder and finds them again by file name alone, with no
 * index beside them. A name is built from serial number, article number and UTC time, and listing
 * takes it apart the same way, so the encoding, the separator and the time format must change
 * together or older copies drop out of the list. Listing sorts newest first, and pruning relies on
 * that order.
 */
#include "firmwarebackups.h"

#include "sharedfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>


namespace {

const QString copySuffix = QStringLiteral(".brv");
const QString timeFormat = QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'");
const QChar separator = QLatin1Char('_');

// Texts of the dongle's header become one file name part: every byte that could name another
// folder, or the separator, is percent-encoded.
QString namePart(const QString &text)
{
    // The last argument forces the underscore to be encoded, which otherwise stays as it is:
    // "AB_12" becomes "AB%5F12", so a name splits into exactly three parts.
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
    if (!SharedFolders::makePrivate(folder, &error))
        return QString();

    const QString path = folder + QLatin1Char('/') + namePart(serialNumber) + separator
                         + namePart(articleNumber) + separator
                         + takenUtc.toUTC().toString(timeFormat) + copySuffix;
    // Nothing appears under the final name until commit(); a return before that leaves no partial
    // copy for copies() to find.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return QString();
    }
    // Private from the first byte: the copy holds the dongle's coding.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                             | QFile::WriteUser)) {
        error = QStringLiteral("cannot make the copy private");
        file.cancelWriting();
        return QString();
    }
    if (file.write(dataFile) != dataFile.size() || !file.flush()) {
        // Read before cancelWriting(), which sets an error text of its own.
        error = file.errorString();
        file.cancelWriting();
        return QString();
    }
    // QSaveFile renames a synced file into place (fsync before commit on Unix).
    if (!file.commit()) {
        error = file.errorString();
        return QString();
    }
    return path;
}

QVector<FirmwareBackups::Copy> FirmwareBackups::copies(const QString &serialNumber) const
{
    QVector<Copy> found;
    // QDir takes an empty path as the current directory, whose files would then be listed as
    // copies.
    if (folder.isEmpty())
        return found;
    const QStringList names =
        QDir(folder).entryList({QLatin1Char('*') + copySuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QStringList parts = name.chopped(copySuffix.size()).split(separator);
        if (parts.size() != 3)
            continue;
        Copy copy;
        copy.path = folder + QLatin1Char('/') + name;
        copy.serialNumber = fromNamePart(parts.at(0));
        copy.articleNumber = fromNamePart(parts.at(1));
        copy.taken = QDateTime::fromString(parts.at(2), timeFormat);
        // The quoted Z in the format is plain text to the parser, which reads the value as local
        // time. This relabels the same clock reading as UTC without shifting it; toUTC() would
        // move it by the local offset.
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
    // With 12 copies, indexes 10 and 11, the two oldest, are removed. The count spans all article
    // numbers of the dongle. An empty serial number would count every dongle's copies as one list
    // and leave ten in total.
    const QVector<Copy> kept = copies(serialNumber);
    for (int i = keptPerDongle; i < kept.size(); ++i)
        QFile::remove(kept.at(i).path);
}
