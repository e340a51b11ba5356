/*
 * Serves the stored history rows to a view as a read-only table. setRows replaces the rows and the
 * machine id together, and data() then works out each cell from them on request, so no formatted
 * text is kept. Row order is the caller's; nothing is sorted here.
 */
#include "workshophistorymodel.h"

#include "outcometranslation.h"
#include "workshophistory.h"

#include <QCoreApplication>
#include <QDateTime>

#include <iterator>

namespace {

// The values index headings, so both lists must keep the same order: Outcome is 6, and headings[6]
// is its title. A new column needs an entry at the same place in both and a case in data().
enum Column {
    Started,
    Machine,
    Serial,
    Article,
    OldVersion,
    NewVersion,
    Outcome,
    Ended,
    Duration,
    Program,
    Version,
    Source,
    Size,
    Sha256,
    KeptCopy,
};

// The history window's own headings, so that both of its tables read the same.
const char *const headings[] = {
    QT_TRANSLATE_NOOP("HistoryDialog", "Started"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Machine"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Serial number"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Article"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Old version"),
    QT_TRANSLATE_NOOP("HistoryDialog", "New version"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Outcome"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Ended"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Duration (s)"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Program"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Version"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Source"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Size (bytes)"),
    QT_TRANSLATE_NOOP("HistoryDialog", "SHA-256"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Kept copy"),
};

// An invalid time gives an empty cell.
QString localTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         : QString();
}

} // namespace

void WorkshopHistoryModel::setRows(const QVector<HistoryRow> &rows,
                                   const QString &thisMachineId)
{
    // The machine id changes inside the reset as well, since the outcome cells depend on it; views
    // then read everything again.
    beginResetModel();
    shown = rows;
    machineId = thisMachineId;
    endResetModel();
}

int WorkshopHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : int(shown.size());
}

int WorkshopHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::size(headings));
}

QVariant WorkshopHistoryModel::data(const QModelIndex &index, int role) const
{
    // Only the row is checked against the data here; an unknown column ends in the default case.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shown.size())
        return QVariant();
    const HistoryRow &row = shown.at(index.row());
    switch (index.column()) {
    case Started:
        return localTime(row.startedUtc);
    case Machine:
        return WorkshopHistory::machineName(row);
    case Serial:
        return row.serialNumber;
    case Article:
        return row.articleNumber;
    case OldVersion:
        return row.oldVersion;
    case NewVersion:
        return row.newVersion;
    case Outcome:
        // The outcome is settled first, with this machine's id, and translated only afterwards.
        return OutcomeTranslation::shown(WorkshopHistory::shownOutcome(row, machineId));
    case Ended:
        return localTime(row.endedUtc);
    case Duration:
        // A negative duration leaves the cell empty, while zero is shown as 0.0. For example,
        // 12340 ms becomes 12.3.
        return row.durationMs < 0 ? QString() : QString::number(row.durationMs / 1000.0, 'f', 1);
    case Program:
        return row.program;
    case Version:
        return row.programVersion;
    case Source:
        return row.source;
    case Size:
        return row.firmwareSize < 0 ? QString() : QString::number(row.firmwareSize);
    case Sha256:
        return row.firmwareSha256;
    case KeptCopy:
        return row.copyPath;
    default:
        return QVariant();
    }
}

QVariant WorkshopHistoryModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const
{
    // Row headers and other roles go to the base class, which numbers rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= int(std::size(headings)))
        return QAbstractTableModel::headerData(section, orientation, role);
    // The table holds the untranslated texts, so the lookup happens here at each request, under
    // the context they were marked with.
    return QCoreApplication::translate("HistoryDialog", headings[section]);
}
