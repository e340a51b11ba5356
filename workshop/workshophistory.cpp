/*
 * Merges this machine's history with the history server's rows into one list, newest first, and
 * answers how a row looks from this machine. forSerial() and since() both end in read(), which
 * queries the local database, then the server, and joins the two by row uuid. The row helpers all
 * rest on comparing machine ids, because the local checks on a started row say nothing about a row
 * written elsewhere.
 */
#include "workshophistory.h"

#include "historyserver.h"
#include "machineidentity.h"
#include "startedrowliveness.h"

#include <QFileInfo>
#include <QHash>
#include <QHostInfo>

#include <algorithm>

WorkshopHistory::Rows WorkshopHistory::forSerial(const QString &serialNumber,
                                                 const HistoryServerSettings &settings,
                                                 const QString &historyPath)
{
    return read(Filter::Serial, serialNumber, QDateTime(), settings, historyPath);
}

WorkshopHistory::Rows WorkshopHistory::since(const QDateTime &since,
                                             const HistoryServerSettings &settings,
                                             const QString &historyPath)
{
    return read(Filter::Since, QString(), since, settings, historyPath);
}

QString WorkshopHistory::machineName(const HistoryRow &row)
{
    return row.hostName.isEmpty() ? QHostInfo::localHostName() : row.hostName;
}

bool WorkshopHistory::isAnotherMachines(const HistoryRow &row, const QString &thisMachineId)
{
    return !row.machineId.isEmpty() && row.machineId != thisMachineId;
}

bool WorkshopHistory::didNotComplete(const HistoryRow &row, const QString &thisMachineId)
{
    if (!isAnotherMachines(row, thisMachineId))
        return UpdateHistory::didNotComplete(row);
    return row.outcome == UpdateHistory::startedOutcome()
           || row.outcome
                  == UpdateHistory::outcomeName(InstallationOutcome::DongleNeedsAttention);
}

QString WorkshopHistory::thisMachineId(const QString &historyPath)
{
    // The id belongs to the folder, not to the database file: for /data/history.db it is looked up
    // in /data.
    return MachineIdentity::ofFolder(QFileInfo(historyPath).path()).machineIdText();
}

QString WorkshopHistory::shownOutcome(const HistoryRow &row, const QString &thisMachineId)
{
    return isAnotherMachines(row, thisMachineId) ? row.outcome
                                                 : StartedRowLiveness::shownOutcome(row);
}

// The two sources fail independently: a problem with one is noted in its own field and the other's
// rows are still returned. An empty list therefore means no history only when both problem texts
// are empty.
WorkshopHistory::Rows WorkshopHistory::read(Filter filter, const QString &serialNumber,
                                            const QDateTime &since,
                                            const HistoryServerSettings &settings,
                                            const QString &historyPath)
{
    Rows result;
    QVector<HistoryRow> local;
    HistoryDatabase database(historyPath);
    if (database.open(HistoryDatabase::Mode::ExistingOnly)) {
        UpdateHistory history(database);
        local = history.rows(filter == Filter::Serial ? serialNumber : QString());
        if (!history.errorString().isEmpty())
            result.localProblem = history.errorString();
        if (filter == Filter::Since && since.isValid()) {
            // The bound is inclusive: with since at 10:00, a row started at 09:59 goes and one
            // started at 10:00 stays. remove_if only moves the kept rows forward; erase then cuts
            // off the leftover tail.
            local.erase(std::remove_if(local.begin(), local.end(),
                                       [&](const HistoryRow &row) {
                                           return row.startedUtc < since;
                                       }),
                        local.end());
        }
    } else if (!database.isMissing()) {
        // A missing database is no problem, just a machine without rows of its own yet.
        result.localProblem = database.errorString();
    }

    QVector<HistoryRow> server;
    if (settings.isConfigured()) {
        if (!settings.isUsable()) {
            result.serverProblem = settings.refusal();
        } else {
            HistoryServer connection(settings.address, settings.password);
            if (connection.open()) {
                server = filter == Filter::Serial ? connection.rows(serialNumber)
                                                  : connection.rowsSince(since);
                // Decided after the query, not after open(): a connection that opens but fails
                // while reading does not count as having delivered the server's rows.
                result.fromServer = connection.errorString().isEmpty();
            }
            // Placed outside the open() branch so that it reports a failed connection as well as a
            // failed query.
            if (!connection.errorString().isEmpty())
                result.serverProblem = connection.errorString();
        }
    }

    // This machine's copy of a row wins: the server may hold an older revision of it.
    QHash<QString, int> seen;
    for (const HistoryRow &row : local) {
        // Rows without a uuid are not registered, or a single one would hide every server row that
        // also lacks a uuid.
        if (!row.uuid.isEmpty())
            seen.insert(row.uuid, result.rows.size());
        result.rows.append(row);
    }
    for (const HistoryRow &row : server) {
        // With local rows A and B and server rows B and C, the result is A, the local B, and C.
        if (!seen.contains(row.uuid))
            result.rows.append(row);
    }
    // Being stable, the sort keeps rows with the same start time in the order appended, local ones
    // before the server's.
    std::stable_sort(result.rows.begin(), result.rows.end(),
                     [](const HistoryRow &a, const HistoryRow &b) {
                         return a.startedUtc > b.startedUtc;
                     });
    return result;
}
