#pragma once

#include "historydatabase.h"
#include "historyserversettings.h"
#include "updatehistory.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// The workshop's view of the history: this machine's own rows and, when a history server is
// configured, every machine's rows there, one row per attempt (a row the server has and this
// machine still holds is shown as this machine holds it: it may have changed since it was
// sent). Without a server it is this machine's history alone, as it always was.
class WorkshopHistory
{
public:
    struct Rows
    {
        QVector<HistoryRow> rows;       // newest first
        bool fromServer = false;        // the server's rows are in
        QString serverProblem;          // why they are not, when a server is configured
        QString localProblem;           // why this machine's history could not be read
    };

    // One dongle's rows. `settings` with its password read (readPassword()).
    static Rows forSerial(const QString &serialNumber, const HistoryServerSettings &settings,
                          const QString &historyPath = HistoryDatabase::defaultPath());
    // Every row started at or after `since` (all when invalid).
    static Rows since(const QDateTime &since, const HistoryServerSettings &settings,
                      const QString &historyPath = HistoryDatabase::defaultPath());

    // Where a row was written, for a "Machine" column: its host name, or this host's for a row
    // of this machine written before the host was kept.
    static QString machineName(const HistoryRow &row);
    // Whether a row was written on another machine than the one with `thisMachineId`. A row
    // without a machine id was written here, before the id was kept.
    static bool isAnotherMachines(const HistoryRow &row, const QString &thisMachineId);
    // Whether the update a row records did not complete, seen from this machine with the
    // dongle present: its own rows as UpdateHistory::didNotComplete() says; another machine's
    // `started` row was cut off there, since the dongle is here now.
    static bool didNotComplete(const HistoryRow &row, const QString &thisMachineId);
    // This machine's id as the machine-id file beside the history keeps it; empty when it
    // cannot be read.
    static QString thisMachineId(const QString &historyPath = HistoryDatabase::defaultPath());
    // The outcome as this machine can show it. A `started` row of another machine stays
    // "started": whether its update still runs only that machine's dongle lock can tell.
    // With this machine's id unknown, every row naming a machine is another's.
    static QString shownOutcome(const HistoryRow &row, const QString &thisMachineId);

private:
    enum class Filter { Serial, Since };
    static Rows read(Filter filter, const QString &serialNumber, const QDateTime &since,
                     const HistoryServerSettings &settings, const QString &historyPath);
};
