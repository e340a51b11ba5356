/*
 * Stores installation rows in a PostgreSQL table shared by many machines and reads them back.
 * open() logs in through connect() and then has checkSchema() refuse a missing or too new schema;
 * openForSetUp() stops after the log-in so that setUp() can create it. send() writes a batch in
 * one transaction, while rows() and rowsSince() both go through select(). The connection itself
 * lives in Qt's registry under connectionName, and the methods look it up there instead of holding
 * a handle. Failures pass through fail(), which leaves the reason for errorString().
 */
#include "historyserver.h"

#include "historyserverschema.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace {

// Qt keeps connections in a process-wide registry by name, and adding a name twice replaces the
// first. A number for each object keeps them apart, and the atomic counter holds when objects are
// made in several threads.
QAtomicInteger<int> connectionCount;

// Bounds on every wait: the log-in, a connection gone silent (TCP keep-alive and the time a
// sent packet may stay unacknowledged) and a statement the server takes too long over.
const QString boundedWaits = QStringLiteral(
    "connect_timeout=10;keepalives=1;keepalives_idle=10;keepalives_interval=5;"
    "keepalives_count=3;tcp_user_timeout=30000;options='-c statement_timeout=30000'");

// The order counts: the placeholders below and the addBindValue() calls in send() follow these 20
// columns one for one, so a new column has to go into all three at the same position, and into the
// replacing clause and rowOf() too.
const QString serverColumns = QStringLiteral(
    "id, machine_id, host_name, os_user, started_utc, ended_utc, program, program_version, "
    "serial_number, article_number, old_version, new_version, firmware_sha256, firmware_size, "
    "source, outcome, copy_path, duration_ms, pid, volume");

// Each value's type, so that PostgreSQL need not guess it from a multi-row VALUES list.
const QStringList placeholders = {
    QStringLiteral("?::uuid"), QStringLiteral("?::uuid"), QStringLiteral("?"),
    QStringLiteral("?"), QStringLiteral("?::timestamptz"), QStringLiteral("?::timestamptz"),
    QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?"),
    QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?::bigint"),
    QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?::bigint"),
    QStringLiteral("?::bigint"), QStringLiteral("?")};

// A row sent again replaces what the server has: its end, outcome and copy come later.
const QString replaceSent = QStringLiteral(
    " ON CONFLICT (id) DO UPDATE SET host_name = excluded.host_name, "
    "os_user = excluded.os_user, started_utc = excluded.started_utc, "
    "ended_utc = excluded.ended_utc, program = excluded.program, "
    "program_version = excluded.program_version, serial_number = excluded.serial_number, "
    "article_number = excluded.article_number, old_version = excluded.old_version, "
    "new_version = excluded.new_version, firmware_sha256 = excluded.firmware_sha256, "
    "firmware_size = excluded.firmware_size, source = excluded.source, "
    "outcome = excluded.outcome, copy_path = excluded.copy_path, "
    "duration_ms = excluded.duration_ms, pid = excluded.pid, volume = excluded.volume");

// An empty text is stored as NULL, so that "not known" has one form in the table.
QVariant text(const QString &value)
{
    return value.isEmpty() ? QVariant() : QVariant(value);
}

// A negative number means "not known" and becomes NULL, while 0 is kept as a real value, such as
// the duration of an attempt that ended as it began.
QVariant number(qint64 value)
{
    return value < 0 ? QVariant() : QVariant(value);
}

// The text is in UTC and ends in Z, so the cast to timestamptz does not depend on the session's
// time zone. An invalid time, as of an installation still running, becomes NULL.
QVariant utc(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toUTC().toString(Qt::ISODateWithMs))
                          : QVariant();
}

// Builds one tuple of placeholders per row; 500 rows of 20 values make 10,000 parameters. rowCount
// must be at least 1, or VALUES would stand without a tuple. The uuids within one statement must
// differ, as PostgreSQL refuses an ON CONFLICT update that meets the same row twice.
QString insertStatement(int rowCount)
{
    const QString tuple = QLatin1Char('(') + placeholders.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList tuples;
    tuples.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        tuples << tuple;
    return QStringLiteral("INSERT INTO flashmate.installations (") + serverColumns
           + QStringLiteral(") VALUES ") + tuples.join(QLatin1Char(',')) + replaceSent;
}

QDateTime timeOf(const QVariant &value)
{
    return value.isNull() ? QDateTime() : value.toDateTime().toUTC();
}

// Reads the values by column name, so it does not depend on their order in the query. For the size
// and the duration NULL becomes -1 again, the reverse of number().
HistoryRow rowOf(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    const auto value = [&](const char *name) { return record.value(QLatin1String(name)); };
    const auto count = [&](const char *name) {
        const QVariant v = value(name);
        return v.isNull() ? qint64(-1) : v.toLongLong();
    };
    HistoryRow row;
    row.uuid = value("id").toString();
    row.machineId = value("machine_id").toString();
    row.hostName = value("host_name").toString();
    row.osUser = value("os_user").toString();
    row.startedUtc = timeOf(value("started_utc"));
    row.endedUtc = timeOf(value("ended_utc"));
    row.program = value("program").toString();
    row.programVersion = value("program_version").toString();
    row.serialNumber = value("serial_number").toString();
    row.articleNumber = value("article_number").toString();
    row.oldVersion = value("old_version").toString();
    row.newVersion = value("new_version").toString();
    row.firmwareSha256 = value("firmware_sha256").toString();
    row.firmwareSize = count("firmware_size");
    row.source = value("source").toString();
    row.outcome = value("outcome").toString();
    row.copyPath = value("copy_path").toString();
    row.durationMs = count("duration_ms");
    row.pid = value("pid").toLongLong();
    row.volume = value("volume").toString();
    return row;
}

} // namespace

// Only the name is settled here; nothing is contacted until open() or openForSetUp().
HistoryServer::HistoryServer(const HistoryServerAddress &address, const QString &password)
    : address(address)
    , password(password)
    , connectionName(QStringLiteral("flashmate-history-server-%1")
                         .arg(connectionCount.fetchAndAddOrdered(1)))
{
}

HistoryServer::~HistoryServer()
{
    close();
}

bool HistoryServer::isDriverAvailable()
{
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
}

QString HistoryServer::schemaStatements()
{
    return QString::fromUtf8(historyServerSchema);
}

bool HistoryServer::fail(const QString &what, const QString &reason)
{
    // Without a reason the message stands alone, with no empty brackets. The two-argument arg()
    // fills both places in one pass, so a %2 inside the first text is not taken for a place. The
    // constant false lets callers write "return fail(...)".
    error = reason.trimmed().isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, reason.trimmed());
    return false;
}

bool HistoryServer::connect()
{
    // Calling this again starts from a new registry entry, so no option or broken session of the
    // earlier connection is carried over.
    close();
    error.clear();
    if (!address.isUsable()) {
        // An address that is not usable and names no problem is one that was not configured.
        return fail(address.problem().isEmpty()
                        ? QStringLiteral("no history server is configured")
                        : address.problem(),
                    QString());
    }
    if (!isDriverAvailable()) {
        return fail(QStringLiteral("the PostgreSQL driver of Qt SQL is not installed"),
                    QString());
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    database.setHostName(address.hostName());
    database.setPort(address.port());
    database.setDatabaseName(address.databaseName());
    database.setUserName(address.userName());
    database.setPassword(password);
    QString options = address.connectOptions();
    // Qt splits the options at semicolons, hence the separator only when the address gave options
    // of its own. The bounds are set before open(), because the log-in itself is one of the waits
    // they limit.
    options += (options.isEmpty() ? QString() : QStringLiteral(";")) + boundedWaits;
    database.setConnectOptions(options);
    // After a failed log-in the entry stays registered but closed; the next connect() or the
    // destructor removes it.
    if (!database.open()) {
        return fail(QStringLiteral("cannot reach the history server %1")
                        .arg(address.displayText()),
                    database.lastError().databaseText().isEmpty()
                        ? database.lastError().text()
                        : database.lastError().databaseText());
    }
    return true;
}

bool HistoryServer::open()
{
    // The schema is looked at only after a successful log-in, so the error of a failed log-in is
    // not overwritten.
    return connect() && checkSchema();
}

bool HistoryServer::openForSetUp()
{
    return connect();
}

bool HistoryServer::checkSchema()
{
    // The false keeps Qt from opening a closed connection by itself during the look-up; opening is
    // left to connect().
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // to_regclass gives NULL for a table that does not exist, where a plain SELECT from it would
    // fail. A server without the schema can so be told from one that cannot be read.
    if (!query.exec(QStringLiteral("SELECT to_regclass('flashmate.schema_version') IS NOT NULL"))
        || !query.next()) {
        return fail(QStringLiteral("cannot read the history server's schema"),
                    query.lastError().text());
    }
    if (!query.value(0).toBool()) {
        return fail(QStringLiteral("the history server %1 has no Flashmate schema; an "
                                   "administrator sets it up with brvflashmate-cli history "
                                   "--server-setup")
                        .arg(address.displayText()),
                    QString());
    }
    // max() over an empty table is NULL; coalesce turns it into 0, so there is a number to
    // compare.
    if (!query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM "
                                   "flashmate.schema_version"))
        || !query.next()) {
        return fail(QStringLiteral("cannot read the history server's schema version"),
                    query.lastError().text());
    }
    serverSchemaVersion = query.value(0).toInt();
    // Only a newer schema is refused: with a known version of 1, a server at 0 or 1 passes and one
    // at 2 does not.
    if (serverSchemaVersion > knownSchemaVersion) {
        return fail(QStringLiteral("the history server %1 has schema version %2, newer than "
                                   "this program's %3; update Flashmate")
                        .arg(address.displayText())
                        .arg(serverSchemaVersion)
                        .arg(knownSchemaVersion),
                    QString());
    }
    return true;
}

void HistoryServer::close()
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        // The handle must be gone before removeDatabase(), or Qt warns that the connection is
        // still in use; the inner braces end its life in time. The check for the name above makes
        // a second close() harmless.
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool HistoryServer::send(const QVector<HistoryRow> &rows, const QString &machineId)
{
    error.clear();
    QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    if (!database.isOpen())
        return fail(QStringLiteral("the history server is not connected"), QString());
    // An empty batch counts as sent, but only on an open connection, as the check before it comes
    // first.
    if (rows.isEmpty())
        return true;
    if (!database.transaction()) {
        return fail(QStringLiteral("cannot send to the history server"),
                    database.lastError().text());
    }
    QSqlQuery query(database);
    const auto machineOf = [&](const HistoryRow &row) {
        return row.machineId.isEmpty() ? machineId : row.machineId;
    };
    bool sent = true;
    QString stated;
    for (int first = 0; sent && first < rows.size();) {
        // The server lets a session change only the rows of the machine it names. A history
        // may hold rows of an earlier id of this machine (its id file made again): they go
        // under the id they were written with, or they and every row after them would stay.
        const QString machine = machineOf(rows.at(first));
        // Takes the longest run of neighbouring rows with the same machine id, up to
        // rowsPerStatement. 1200 rows of one machine go as 500, 500 and 200; rows of machines A,
        // A, B, A go as runs of 2, 1 and 1, in their given order.
        int count = 1;
        while (count < rowsPerStatement && first + count < rows.size()
               && machineOf(rows.at(first + count)) == machine)
            ++count;
        if (machine != stated) {
            // The true limits the setting to this transaction, so it ends with the commit or
            // rollback and must be stated anew in each send(). Within one call it is repeated only
            // when the machine changes.
            sent = query.prepare(
                       QStringLiteral("SELECT set_config('flashmate.machine_id', ?, true)"));
            query.addBindValue(machine);
            sent = sent && query.exec();
            stated = machine;
        }
        // From here on a failure skips the remaining steps through "sent &&" and ends the loop, so
        // the query still holds the error that is reported below.
        sent = sent && query.prepare(insertStatement(count));
        for (int i = first; sent && i < first + count; ++i) {
            const HistoryRow &row = rows.at(i);
            query.addBindValue(row.uuid);
            // The id the session has stated, which also stands in for a row's own empty one.
            query.addBindValue(machine);
            query.addBindValue(text(row.hostName));
            query.addBindValue(text(row.osUser));
            query.addBindValue(utc(row.startedUtc));
            query.addBindValue(utc(row.endedUtc));
            query.addBindValue(row.program);
            query.addBindValue(row.programVersion);
            query.addBindValue(row.serialNumber);
            query.addBindValue(row.articleNumber);
            query.addBindValue(text(row.oldVersion));
            query.addBindValue(text(row.newVersion));
            query.addBindValue(text(row.firmwareSha256));
            query.addBindValue(number(row.firmwareSize));
            query.addBindValue(text(row.source));
            query.addBindValue(row.outcome);
            query.addBindValue(text(row.copyPath));
            query.addBindValue(number(row.durationMs));
            query.addBindValue(number(row.pid));
            query.addBindValue(text(row.volume));
        }
        sent = sent && query.exec();
        first += count;
    }
    if (!sent) {
        const QString reason = query.lastError().text();
        // One refused statement takes back the earlier ones too: if the third of three fails, none
        // of the 1200 rows is stored.
        database.rollback();
        return fail(QStringLiteral("the history server refused the rows"), reason);
    }
    // When the connection breaks here, the server may have stored the rows all the same. Sending
    // them again is harmless, since a row with the same uuid is replaced.
    if (!database.commit()) {
        return fail(QStringLiteral("the history server did not confirm the rows"),
                    database.lastError().text());
    }
    return true;
}

QVector<HistoryRow> HistoryServer::rows(const QString &serialNumber)
{
    return select(QStringLiteral("WHERE serial_number = ?"), serialNumber);
}

QVector<HistoryRow> HistoryServer::rowsSince(const QDateTime &since)
{
    if (!since.isValid())
        return select(QString(), QVariant());
    return select(QStringLiteral("WHERE started_utc >= ?::timestamptz"), utc(since));
}

// The condition becomes part of the SQL text, so callers pass fixed text with exactly one
// placeholder, or none at all; what comes from outside goes in as the bound value. The id in the
// ordering gives rows with the same start time a steady order.
QVector<HistoryRow> HistoryServer::select(const QString &where, const QVariant &value)
{
    error.clear();
    QVector<HistoryRow> found;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + serverColumns
                  + QStringLiteral(" FROM flashmate.installations ") + where
                  + QStringLiteral(" ORDER BY started_utc DESC, id DESC"));
    // Without a condition there is no placeholder for the value to fill.
    if (!where.isEmpty())
        query.addBindValue(value);
    if (!query.exec()) {
        // The caller gets an empty list here as well as when nothing matches; errorString() is
        // empty only in the second case.
        fail(QStringLiteral("cannot read the history server's rows"), query.lastError().text());
        return found;
    }
    while (query.next())
        found.append(rowOf(query));
    return found;
}

bool HistoryServer::setUp(const QString &statements)
{
    error.clear();
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // Run directly and not prepared, because PostgreSQL accepts several statements in one text
    // only that way. The schema version held by this object is not read again here; open() does
    // that.
    if (!query.exec(statements))
        return fail(QStringLiteral("the history server's schema was not set up"),
                    query.lastError().text());
    return true;
}
