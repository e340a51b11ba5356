#pragma once

#include "installationoutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

class HistoryDatabase;
class QSqlQuery;

// One installation attempt as the history keeps it. Texts come from the dongle's header
// (serial and article number) and from the programs; never a VIN, password or part number.
struct HistoryRow
{
    qint64 id = -1;
    QDateTime startedUtc;
    QDateTime endedUtc;      // invalid while the row is `started`
    QString program;         // "brvFlashmate" or "brvflashmate-cli"
    QString programVersion;
    QString serialNumber;
    QString articleNumber;
    QString oldVersion;      // "%d.%02d", empty when unknown
    QString newVersion;
    QString firmwareSha256;  // lower-case hex, empty when unknown
    qint64 firmwareSize = -1;
    QString source;          // the service origin without its login, or the update folder
    QString outcome;         // outcomeName(), or startedOutcome()
    QString copyPath;        // the kept copy of the old data file, or empty
    qint64 durationMs = -1;
    qint64 pid = 0;          // the process that wrote the row
    QString volume;          // the dongle volume's root path, for a row that changed it
    // Where the row was written. Empty uuid and machine id are given when it is inserted: a
    // random UUID and the database's machine. Empty in rows written before they were kept.
    QString uuid;
    QString machineId;
    QString hostName;
    QString osUser;
};

// The queries of the update history, on an open HistoryDatabase.
class UpdateHistory
{
public:
    enum class Match {
        Exact,    // the serial number as given
        Contains, // every serial number that contains the text
    };

    explicit UpdateHistory(HistoryDatabase &database);

    // The name each outcome is stored under.
    static QString outcomeName(InstallationOutcome outcome);
    // A row whose sequence has changed the dongle and not ended yet.
    static QString startedOutcome();

    // Inserts and commits a row with the outcome `started`; its id, or -1.
    qint64 insertStarted(const HistoryRow &row);
    // What a started row learns once the old data file is read: its version and its copy.
    bool nameOldDataFile(qint64 id, const QString &oldVersion, const QString &copyPath);
    // The end of a started row: its outcome, end and duration.
    bool complete(qint64 id, const QString &outcome, const QDateTime &endedUtc);
    // A whole row, for an attempt that ended without changing the dongle; its id, or -1.
    qint64 insertEnded(const HistoryRow &row);

    // Rows newest first; every row when serialNumber is empty.
    QVector<HistoryRow> rows(const QString &serialNumber = QString(),
                             Match match = Match::Exact) const;
    // The newest row of one dongle.
    std::optional<HistoryRow> lastRow(const QString &serialNumber) const;

    // The newest row that changed a dongle at the volume rootPath, when that update did not
    // complete (didNotComplete()): what a file that names no dongle there was left by.
    std::optional<HistoryRow> unfinishedAt(const QString &rootPath) const;

    // Whether a `started` row's update was cut off (see StartedRowLiveness).
    static bool isInterrupted(const HistoryRow &row);
    // The interrupted row, or one that ended with the dongle needing attention.
    static bool didNotComplete(const HistoryRow &row);
    // The outcome as the programs show it: a `started` row is "interrupted" or "running".
    static QString shownOutcome(const HistoryRow &row);

    // The rows as CSV (see HistoryCsv).
    static QByteArray csv(const QVector<HistoryRow> &rows);
    // The SELECT behind rows(), for a view's model; binds ":serial" when filtered.
    static QString selectStatement(bool filtered, Match match);

    // The columns a row is read from, and the row of a query that selected them.
    static QString columnList();
    static HistoryRow rowOf(const QSqlQuery &query);

    QString errorString() const { return error; }

private:
    qint64 insert(const HistoryRow &row);
    bool changedOneRow(QSqlQuery &query, qint64 id);

    HistoryDatabase &database;
    mutable QString error;
};
