/*
 * Puts together the notice for an opened data file from the file's size and the local update
 * history. text() first lets namesTheDongle() decide whether the file can be believed about its
 * dongle; that picks the history row to look at, by serial number or by volume. elsewhereText()
 * uses neither file nor database: it judges rows handed to it, and its answer can take the place
 * of text()'s.
 */
#include "lastupdatenotice.h"

#include "dongelbrvfile.h"
#include "historydatabase.h"
#include "updatehistory.h"
#include "workshophistory.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <optional>

QString LastUpdateNotice::text(const QString &path, bool loaded, const QString &serialNumber,
                               const QString &volumeRoot)
{
    QStringList notice;
    // Only a whole header that was loaded names the dongle; a file that is gone, torn or
    // refused names nobody, and the volume it sits on tells which update was cut off there.
    const QFileInfo file(path);
    const bool wholeHeader = namesTheDongle(path, loaded);
    // A file that did not load gets no remark on its size.
    if (loaded && !wholeHeader) {
        notice << tr("Its data file is shorter than its header (%1 of %2 bytes): possibly torn; "
                     "see restore.")
                      .arg(file.size())
                      .arg(DongelBRVFile::headerSize);
    }
    // A history that is missing or cannot be opened adds no sentence and reports no error.
    HistoryDatabase database;
    if (database.open(HistoryDatabase::Mode::ExistingOnly)) {
        UpdateHistory history(database);
        const std::optional<HistoryRow> last = wholeHeader ? history.lastRow(serialNumber)
                                                           : history.unfinishedAt(volumeRoot);
        if (last && UpdateHistory::didNotComplete(*last)) {
            const QString when =
                last->startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            // A recorded path is not enough, as the copy may have been deleted since.
            const bool copyKept = !last->copyPath.isEmpty() && QFileInfo::exists(last->copyPath);
            const QString copy = copyKept ? tr("A copy of its old data file is kept.")
                                          : tr("No copy of its old data file is kept.");
            // Goes in front of the remark on the file's size, so the failed update is read first.
            notice.prepend(wholeHeader
                               ? tr("The last update of this dongle on %1 did not complete. %2")
                                     .arg(when, copy)
                               : tr("The last update on this volume, of serial number %1 on %2, "
                                    "did not complete. %3")
                                     .arg(last->serialNumber, when, copy));
        }
    }
    // With nothing collected this is an empty string, which the caller takes as no notice.
    return notice.join(QLatin1Char(' '));
}

bool LastUpdateNotice::namesTheDongle(const QString &path, bool loaded)
{
    // The size is read from the disk now, not remembered from loading. A file of exactly
    // headerSize bytes is whole, and one that vanished after loading does not count as torn.
    const QFileInfo file(path);
    const bool torn = file.exists() && file.size() < DongelBRVFile::headerSize;
    return loaded && !torn;
}

// Has three answers: nullopt leaves the local notice standing, an empty string withdraws it, and a
// text replaces it. Only the first row is judged, so the rows must come newest first.
std::optional<QString> LastUpdateNotice::elsewhereText(const QVector<HistoryRow> &rows,
                                                       const QString &thisMachineId)
{
    // The test for an empty list has to come first, because first() needs an element.
    if (rows.isEmpty() || !WorkshopHistory::isAnotherMachines(rows.first(), thisMachineId))
        return std::nullopt;
    const HistoryRow &last = rows.first();
    if (!WorkshopHistory::didNotComplete(last, thisMachineId))
        return QString();
    // The copy of the old data file was kept where that update ran.
    return tr("The last update of this dongle was interrupted on %1 at %2; a kept copy is on "
              "that machine.")
        .arg(WorkshopHistory::machineName(last),
             last.startedUtc.toLocalTime().toString(QStringLiteral("HH:mm")));
}
