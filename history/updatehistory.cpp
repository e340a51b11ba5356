/*
 * Writes installation attempts to the installations table and reads them back, newest first. An
 * attempt that goes on to change the dongle begins with insertStarted(), whose id
 * nameOldDataFile() and complete() then use to fill in and close the same row; one that ended
 * before that goes in whole through insertEnded(). A row that complete() never reached stays
 * `started`, and whether it is running or interrupted is worked out when it is looked at, from the
 * dongle's lock. Each query clears the shared error text first, so errorString() speaks of the
 * latest one only.
 */
#include "updatehistory.h"

#include "historycsv.h"
#include "historydatabase.h"
#include "startedrowliveness.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

namespace {

// Stored in the rows and compared with them again by StartedRowLiveness: with another text here,
// rows already on disk would no longer count as started.
const QString startedName = QStringLiteral("started");

// Times are stored as UTC text of fixed width, so that sorting the text sorts by time. For
// example, 10:00 at UTC+2 becomes a text ending in T08:00:00.000Z. An invalid time gives a null
// text.
QString utcText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The way back from utcText(): NULL and text that cannot be parsed both become an invalid time,
// which is how a row without an end is read.
QDateTime utcTime(const QVariant &value)
{
    if (value.isNull())
        return QDateTime();
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// Empty texts and unknown numbers are stored as NULL.
QVariant textOrEmpty(const QString &text)
{
    // Qt binds a null QString as SQL NULL, so it is swapped for an empty text that is not null.
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Negative means unknown, as with the -1 that HistoryRow starts from. Zero is a real value and is
// stored as 0.
QVariant numberOrNull(qint64 number)
{
    return number < 0 ? QVariant() : QVariant(number);
}

// Shared by the SELECT statements here and, through columnList(), by other callers. A new column
// has to be added here, in rowOf() and in insert(), which has its own list without the id.
const QString columns = QStringLiteral(
    "id, started_utc, ended_utc, program, program_version, serial_number, article_number, "
    "old_version, new_version, firmware_sha256, firmware_size, source, outcome, copy_path, "
    "duration_ms, pid, volume, uuid, machine_id, host_name, os_user");

} // namespace

QString UpdateHistory::columnList()
{
    return columns;
}

// The query must already stand on a row. Values are fetched by column name, so the order of the
// selected columns does not matter.
HistoryRow UpdateHistory::rowOf(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    const auto value = [&](const char *name) { return record.value(QLatin1String(name)); };
    // Undoes numberOrNull(): NULL comes back as -1, so an unknown size or duration is not mistaken
    // for 0.
    const auto number = [&](const char *name) {
        const QVariant v = value(name);
        return v.isNull() ? qint64(-1) : v.toLongLong();
    };
    HistoryRow row;
    row.id = value("id").toLongLong();
    row.startedUtc = utcTime(value("started_utc"));
    row.endedUtc = utcTime(value("ended_utc"));
    row.program = value("program").toString();
    row.programVersion = value("program_version").toString();
    row.serialNumber = value("serial_number").toString();
    row.articleNumber = value("article_number").toString();
    row.oldVersion = value("old_version").toString();
    row.newVersion = value("new_version").toString();
    row.firmwareSha256 = value("firmware_sha256").toString();
    row.firmwareSize = number("firmware_size");
    row.source = value("source").toString();
    row.outcome = value("outcome").toString();
    row.copyPath = value("copy_path").toString();
    row.durationMs = number("duration_ms");
    row.pid = value("pid").toLongLong();
    row.volume = value("volume").toString();
    row.uuid = value("uuid").toString();
    row.machineId = value("machine_id").toString();
    row.hostName = value("host_name").toString();
    row.osUser = value("os_user").toString();
    return row;
}

UpdateHistory::UpdateHistory(HistoryDatabase &database)
    : database(database)
{
}

QString UpdateHistory::outcomeName(InstallationOutcome outcome)
{
    return installationOutcomeName(outcome);
}

QString UpdateHistory::startedOutcome()
{
    return startedName;
}

qint64 UpdateHistory::insert(const HistoryRow &row)
{
    error.clear();
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral(
        "INSERT INTO installations (started_utc, ended_utc, program, program_version, "
        "serial_number, article_number, old_version, new_version, firmware_sha256, "
        "firmware_size, source, outcome, copy_path, duration_ms, pid, volume, uuid, machine_id, "
        "host_name, os_user) VALUES (:started, :ended, :program, :programVersion, :serial, "
        ":article, :oldVersion, :newVersion, :sha256, :size, :source, :outcome, :copyPath, "
        ":duration, :pid, :volume, :uuid, :machine, :host, :user)"));
    query.bindValue(QStringLiteral(":started"), utcText(row.startedUtc));
    query.bindValue(QStringLiteral(":ended"), textOrNull(utcText(row.endedUtc)));
    // Required texts may still be empty (a program without a version, a dongle whose header
    // names no serial number): an empty text, never NULL.
    query.bindValue(QStringLiteral(":program"), textOrEmpty(row.program));
    query.bindValue(QStringLiteral(":programVersion"), textOrEmpty(row.programVersion));
    query.bindValue(QStringLiteral(":serial"), textOrEmpty(row.serialNumber));
    query.bindValue(QStringLiteral(":article"), textOrEmpty(row.articleNumber));
    query.bindValue(QStringLiteral(":oldVersion"), textOrNull(row.oldVersion));
    query.bindValue(QStringLiteral(":newVersion"), textOrNull(row.newVersion));
    query.bindValue(QStringLiteral(":sha256"), textOrNull(row.firmwareSha256));
    query.bindValue(QStringLiteral(":size"), numberOrNull(row.firmwareSize));
    query.bindValue(QStringLiteral(":source"), textOrNull(row.source));
    query.bindValue(QStringLiteral(":outcome"), row.outcome);
    query.bindValue(QStringLiteral(":copyPath"), textOrNull(row.copyPath));
    query.bindValue(QStringLiteral(":duration"), numberOrNull(row.durationMs));
    query.bindValue(QStringLiteral(":pid"), row.pid);
    query.bindValue(QStringLiteral(":volume"), textOrNull(row.volume));
    const MachineIdentity &machine = database.machine();
    // A row without a machine id is taken as written here, and then id, host and user all come
    // from the database's machine, whatever host and user the row carries. A row with a machine id
    // keeps its own three values, so one machine's id is never paired with another's host name.
    const bool ours = row.machineId.isEmpty();
    // Decided apart from the machine: a row that already has a UUID keeps it.
    query.bindValue(QStringLiteral(":uuid"),
                    row.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                       : row.uuid);
    query.bindValue(QStringLiteral(":machine"),
                    textOrNull(ours ? machine.machineIdText() : row.machineId));
    query.bindValue(QStringLiteral(":host"), textOrNull(ours ? machine.hostName() : row.hostName));
    query.bindValue(QStringLiteral(":user"), textOrNull(ours ? machine.userName() : row.osUser));
    if (!query.exec()) {
        error = query.lastError().text();
        return -1;
    }
    // This id is what nameOldDataFile() and complete() later need to find the row.
    return query.lastInsertId().toLongLong();
}

qint64 UpdateHistory::insertStarted(const HistoryRow &row)
{
    // Works on a copy and overrides whatever end the caller's row carries. The invalid time and
    // the -1 are stored as NULL until complete() fills them in.
    HistoryRow started = row;
    started.outcome = startedName;
    started.endedUtc = QDateTime();
    started.durationMs = -1;
    return insert(started);
}

qint64 UpdateHistory::insertEnded(const HistoryRow &row)
{
    // Stored as given: the caller sets outcome, end and duration, and a duration left at -1
    // becomes NULL.
    return insert(row);
}

bool UpdateHistory::nameOldDataFile(qint64 id, const QString &oldVersion,
                                    const QString &copyPath)
{
    error.clear();
    QSqlQuery query(database.connection());
    // Both columns are overwritten, so an empty argument clears what the row held before.
    query.prepare(QStringLiteral("UPDATE installations SET old_version = :oldVersion, "
                                 "copy_path = :copyPath WHERE id = :id"));
    query.bindValue(QStringLiteral(":oldVersion"), textOrNull(oldVersion));
    query.bindValue(QStringLiteral(":copyPath"), textOrNull(copyPath));
    query.bindValue(QStringLiteral(":id"), id);
    return changedOneRow(query, id);
}

bool UpdateHistory::complete(qint64 id, const QString &outcome, const QDateTime &endedUtc)
{
    error.clear();
    QSqlQuery query(database.connection());
    // The duration is counted by SQLite from the stored start, in milliseconds.
    query.prepare(QStringLiteral(
        "UPDATE installations SET outcome = :outcome, ended_utc = :ended, duration_ms = "
        "CAST(ROUND((julianday(:ended) - julianday(started_utc)) * 86400000) AS INTEGER) "
        "WHERE id = :id"));
    query.bindValue(QStringLiteral(":outcome"), outcome);
    query.bindValue(QStringLiteral(":ended"), utcText(endedUtc));
    query.bindValue(QStringLiteral(":id"), id);
    return changedOneRow(query, id);
}

// Runs a prepared UPDATE of row id; a row that is not there is as much a failure as SQL's own.
bool UpdateHistory::changedOneRow(QSqlQuery &query, qint64 id)
{
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    // SQL sees an UPDATE that matches nothing as a success, so the count has to be checked. SQLite
    // counts matched rows, so writing the values a row already has still gives 1.
    if (query.numRowsAffected() != 1) {
        error = QStringLiteral("no row %1 in the update history").arg(id);
        return false;
    }
    return true;
}

QString UpdateHistory::selectStatement(bool filtered, Match match)
{
    // instr() compares the text literally and with case, so % and _ in a search are ordinary
    // characters, which they would not be with LIKE.
    QString where;
    if (filtered) {
        where = match == Match::Exact ? QStringLiteral(" WHERE serial_number = :serial")
                                      : QStringLiteral(" WHERE instr(serial_number, :serial) > 0");
    }
    // The id settles the order of rows that started in the same millisecond: the higher one comes
    // first.
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM installations") + where
           + QStringLiteral(" ORDER BY started_utc DESC, id DESC");
}

QVector<HistoryRow> UpdateHistory::rows(const QString &serialNumber, Match match) const
{
    error.clear();
    QVector<HistoryRow> found;
    QSqlQuery query(database.connection());
    // Rows are read once from first to last, so Qt need not cache those already passed.
    query.setForwardOnly(true);
    const bool filtered = !serialNumber.isEmpty();
    query.prepare(selectStatement(filtered, match));
    // The statement has the :serial placeholder only when filtered, so it is bound under the same
    // condition.
    if (filtered)
        query.bindValue(QStringLiteral(":serial"), serialNumber);
    // A failure returns an empty list, just as a search without matches does; only errorString()
    // tells them apart.
    if (!query.exec()) {
        error = query.lastError().text();
        return found;
    }
    while (query.next())
        found.append(rowOf(query));
    return found;
}

std::optional<HistoryRow> UpdateHistory::lastRow(const QString &serialNumber) const
{
    error.clear();
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // The filter applies even to an empty serialNumber, which here does not mean every dongle as
    // it does in rows().
    query.prepare(selectStatement(true, Match::Exact) + QStringLiteral(" LIMIT 1"));
    query.bindValue(QStringLiteral(":serial"), serialNumber);
    if (!query.exec()) {
        error = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return rowOf(query);
}

std::optional<HistoryRow> UpdateHistory::unfinishedAt(const QString &rootPath) const
{
    error.clear();
    if (rootPath.isEmpty())
        return std::nullopt;
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // Only the newest row of the volume is fetched, and its outcome is judged afterwards. With the
    // outcome as a condition in the SQL, an old interrupted update would turn up again although a
    // later one on the same volume had completed.
    query.prepare(QStringLiteral("SELECT ") + columns
                  + QStringLiteral(" FROM installations WHERE volume = :volume "
                                   "ORDER BY started_utc DESC, id DESC LIMIT 1"));
    query.bindValue(QStringLiteral(":volume"), rootPath);
    if (!query.exec()) {
        error = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    const HistoryRow row = rowOf(query);
    // For a `started` row this looks at the dongle's lock, so the answer can change between calls
    // without any change to the row.
    if (!didNotComplete(row))
        return std::nullopt;
    return row;
}

bool UpdateHistory::isInterrupted(const HistoryRow &row)
{
    return StartedRowLiveness::isInterrupted(row);
}

bool UpdateHistory::didNotComplete(const HistoryRow &row)
{
    // The stored outcome is compared first, so the lock is not looked at for a row that already
    // says the dongle needs attention.
    return row.outcome == outcomeName(InstallationOutcome::DongleNeedsAttention)
           || isInterrupted(row);
}

QString UpdateHistory::shownOutcome(const HistoryRow &row)
{
    return StartedRowLiveness::shownOutcome(row);
}

QByteArray UpdateHistory::csv(const QVector<HistoryRow> &rows)
{
    return HistoryCsv::of(rows);
}
