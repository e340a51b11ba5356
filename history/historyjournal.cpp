/*
 * Tracks which installation rows the server has yet to confirm by comparing two counters kept in
 * each row, revision and sent_revision. A sender takes a batch from waiting() and, once the server
 * has it, hands the same batch to markSent(), which raises sent_revision to the revision that was
 * read. The outcome goes through noteFailure() or noteSuccess() into the one forwarding row, and
 * state() reads it back with the number of rows still waiting. The public calls clear a shared
 * error text first, so errorString() speaks of the latest one.
 */
#include "historyjournal.h"

#include "historydatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString utcText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// NULL and text that does not parse both come back as an invalid QDateTime, so callers need a
// single isValid() check.
QDateTime utcTime(const QVariant &value)
{
    if (value.isNull())
        return QDateTime();
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

} // namespace

HistoryJournal::HistoryJournal(HistoryDatabase &database)
    : database(database)
{
}

QVector<HistoryJournal::WaitingRow> HistoryJournal::waiting(int limit) const
{
    error.clear();
    QVector<WaitingRow> rows;
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + UpdateHistory::columnList()
                  + QStringLiteral(", revision FROM installations "
                                   "WHERE sent_revision < revision ORDER BY id LIMIT :limit"));
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!query.exec()) {
        // The empty list returned here looks the same as "nothing waits"; only the error text
        // tells the two apart.
        error = query.lastError().text();
        return rows;
    }
    while (query.next())
        rows.append({UpdateHistory::rowOf(query), query.value(QStringLiteral("revision")).toLongLong()});
    return rows;
}

bool HistoryJournal::markSent(const QVector<WaitingRow> &rows)
{
    error.clear();
    QSqlDatabase connection = database.connection();
    if (!connection.transaction()) {
        error = connection.lastError().text();
        return false;
    }
    QSqlQuery query(connection);
    // Only the revision that went: a change made meanwhile keeps its row waiting.
    query.prepare(QStringLiteral("UPDATE installations SET sent_revision = :revision "
                                 "WHERE id = :id AND sent_revision < :revision"));
    // A row read at revision 3 and raised to 4 meanwhile gets sent_revision 3, and 3 < 4 keeps it
    // waiting. Marking a batch twice changes nothing, since the WHERE clause lets sent_revision
    // only grow.
    for (const WaitingRow &waiting : rows) {
        query.bindValue(QStringLiteral(":revision"), waiting.revision);
        query.bindValue(QStringLiteral(":id"), waiting.row.id);
        if (!query.exec()) {
            error = query.lastError().text();
            // One failed row takes back the marks of the whole batch, which is then sent again.
            connection.rollback();
            return false;
        }
    }
    if (!connection.commit()) {
        error = connection.lastError().text();
        return false;
    }
    return true;
}

bool HistoryJournal::noteFailure(const QString &reason, const QDateTime &utc)
{
    return note(QStringLiteral("INSERT INTO forwarding (id, last_failure, last_failure_utc) "
                               "VALUES (1, :reason, :utc) ON CONFLICT (id) DO UPDATE SET "
                               "last_failure = excluded.last_failure, "
                               "last_failure_utc = excluded.last_failure_utc"),
                reason, utc);
}

bool HistoryJournal::noteSuccess(const QDateTime &utc)
{
    // The fixed id 1 keeps this table to one row. A success clears the reason but leaves
    // last_failure_utc; a failure leaves last_success_utc.
    return note(QStringLiteral("INSERT INTO forwarding (id, last_failure, last_success_utc) "
                               "VALUES (1, :reason, :utc) ON CONFLICT (id) DO UPDATE SET "
                               "last_failure = NULL, last_success_utc = excluded.last_success_utc"),
                QString(), utc);
}

bool HistoryJournal::note(const QString &statement, const QString &reason, const QDateTime &utc)
{
    error.clear();
    QSqlQuery query(database.connection());
    query.prepare(statement);
    // Both statements must name :reason and :utc. An empty reason is stored as NULL.
    query.bindValue(QStringLiteral(":reason"), reason.isEmpty() ? QVariant() : QVariant(reason));
    query.bindValue(QStringLiteral(":utc"), utcText(utc));
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

HistoryJournal::State HistoryJournal::state() const
{
    error.clear();
    State state;
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM installations "
                                   "WHERE sent_revision < revision"))
        || !query.next()) {
        error = query.lastError().text();
        // -1 says the count is unknown, as against 0 for nothing waiting.
        state.waiting = -1;
        return state;
    }
    state.waiting = query.value(0).toLongLong();
    // Until a first outcome is noted there is no row, and the three fields stay empty beside a
    // valid count.
    if (query.exec(QStringLiteral("SELECT last_failure, last_failure_utc, last_success_utc "
                                  "FROM forwarding WHERE id = 1"))
        && query.next()) {
        state.lastFailure = query.value(0).toString();
        state.lastFailureUtc = utcTime(query.value(1));
        state.lastSuccessUtc = utcTime(query.value(2));
    }
    return state;
}
