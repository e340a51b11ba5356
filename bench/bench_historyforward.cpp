// History forwarding: a backlog of 10,000 rows of this machine's history sent to a real
// PostgreSQL server by HistoryForwarder::sendWaiting() (the log-in over TLS, the schema check,
// the rows read from SQLite, INSERT ... ON CONFLICT in batches, each batch marked sent in the
// history), against one bare multi-row INSERT of the same rows through the same QPSQL driver
// on a connection already open: the floor of getting the rows into the server's table. Needs a
// PostgreSQL server to start (Debian's postgresql; run as root, it runs as nobody).

#include "benchcommon.h"
#include "historydatabase.h"
#include "historyforwarder.h"
#include "historyserver.h"
#include "historyserversettings.h"
#include "postgresserver.h"
#include "updatehistory.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace {

// Starts a private PostgreSQL server, fills a temporary SQLite history once, and then times two
// ways of getting the same rows into the server's table. Each timed run starts from an emptied
// table, and a forwarding run also has its rows marked unsent first; both preparations stay
// outside the clock. The bare INSERT is built from rows read back from the history, so both ways
// carry the same ids and values. Log-ins are timed separately at the end, because forwarding
// includes one and the bare INSERT does not.
constexpr int backlogRows = 10000;
constexpr int repetitions = 5;
// At this rate the backlog of 10,000 rows may take 5 seconds at most. The printed target text
// below repeats the number and has to be changed with it.
constexpr double targetRowsPerSecond = 2000;
const QString figureName = QStringLiteral("history forwarding of a 10,000-row backlog");
const QString machinePassword = QStringLiteral("bench-bay-pass");
const QString target = QStringLiteral(">= 2,000 rows/s");

// Prints a MISS row as well as the reason, so that a failed run still shows up in the results, and
// returns 1 for main to pass on as the exit code.
int fail(const QString &why)
{
    bench::note(QStringLiteral("%1: %2").arg(figureName, why));
    bench::printRow(figureName, QStringLiteral("failed: ") + why, QStringLiteral("-"),
                    QStringLiteral("-"), target, QStringLiteral("MISS"));
    return 1;
}

HistoryRow backlogRow(int i)
{
    HistoryRow row;
    // Starts lie one second apart: row 0 began 10,000 seconds ago and row 9999 one second ago.
    row.startedUtc = QDateTime::currentDateTimeUtc().addSecs(-backlogRows + i);
    row.endedUtc = row.startedUtc.addSecs(41);
    row.program = QStringLiteral("brvflashmate-cli");
    row.programVersion = QStringLiteral("1.0.2.0");
    row.serialNumber = QStringLiteral("BRV-2026-%1").arg(i, 6, 10, QLatin1Char('0'));
    row.articleNumber = QStringLiteral("58012");
    row.oldVersion = QStringLiteral("1.03");
    row.newVersion = QStringLiteral("1.05");
    // The remainder keeps the letter between a and f, so the text remains 64 valid hexadecimal
    // digits.
    row.firmwareSha256 = QString(64, QLatin1Char('a' + i % 6));
    row.firmwareSize = 786432;
    row.source = QStringLiteral("https://updates.example.com");
    row.outcome = QStringLiteral("installed");
    row.copyPath = QStringLiteral("/home/technician/.local/share/Brevant/brvFlashmate/backups/"
                                  "BRV-2026-%1.brv")
                       .arg(i, 6, 10, QLatin1Char('0'));
    row.durationMs = 41000;
    row.pid = 4242;
    row.volume = QStringLiteral("/media/technician/BRV_DONGLE");
    return row;
}

bool writeBacklog(const QString &path, QString *why)
{
    // All rows go into one transaction: SQLite would otherwise commit each insert by itself, which
    // is far slower for 10,000 rows. An early return leaves the transaction uncommitted, so no
    // partial backlog is kept.
    HistoryDatabase database(path);
    if (!database.open() || !database.connection().transaction()) {
        *why = database.errorString();
        return false;
    }
    UpdateHistory history(database);
    for (int i = 0; i < backlogRows; ++i) {
        if (history.insertEnded(backlogRow(i)) < 0) {
            *why = history.errorString();
            return false;
        }
    }
    return database.connection().commit();
}

// Everything waits again, as before the first send.
bool markUnsent(const QString &path)
{
    // The database object lives only for this call, so it is gone before the forwarder opens the
    // same file.
    HistoryDatabase database(path);
    return database.open()
           && QSqlQuery(database.connection())
                  .exec(QStringLiteral("UPDATE installations SET sent_revision = 0"));
}

QString literal(const QString &text)
{
    // Empty text becomes NULL, not ''. Quotes within the text are doubled, so it's becomes
    // 'it''s'; the copy is needed because replace() changes the string it is called on.
    if (text.isEmpty())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''"))
           + QLatin1Char('\'');
}

QString literal(qint64 number)
{
    // Negative numbers stand for no value here; zero is written as 0.
    return number < 0 ? QStringLiteral("NULL") : QString::number(number);
}

QString literal(const QDateTime &time)
{
    return time.isValid() ? literal(time.toString(Qt::ISODateWithMs)) : QStringLiteral("NULL");
}

// The same rows as one INSERT with their values written in, nothing bound, no ON CONFLICT.
QString bareInsert(const QVector<HistoryRow> &rows, const QString &machineId)
{
    QStringList tuples;
    tuples.reserve(rows.size());
    for (const HistoryRow &r : rows) {
        // The values must stay in the order of the column list below, 20 of each. Two text values
        // swapped here would still make a valid statement and go unnoticed.
        tuples << QLatin1Char('(')
                      + QStringList{literal(r.uuid), literal(machineId), literal(r.hostName),
                                    literal(r.osUser), literal(r.startedUtc),
                                    literal(r.endedUtc), literal(r.program),
                                    literal(r.programVersion), literal(r.serialNumber),
                                    literal(r.articleNumber), literal(r.oldVersion),
                                    literal(r.newVersion), literal(r.firmwareSha256),
                                    literal(r.firmwareSize), literal(r.source),
                                    literal(r.outcome), literal(r.copyPath),
                                    literal(r.durationMs), literal(r.pid), literal(r.volume)}
                            .join(QLatin1Char(','))
                      + QLatin1Char(')');
    }
    return QStringLiteral("INSERT INTO flashmate.installations (id, machine_id, host_name, "
                          "os_user, started_utc, ended_utc, program, program_version, "
                          "serial_number, article_number, old_version, new_version, "
                          "firmware_sha256, firmware_size, source, outcome, copy_path, "
                          "duration_ms, pid, volume) VALUES ")
           + tuples.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // A missing driver, or a server that does not start, is reported as a skip with exit code 0;
    // from then on each problem is a failure.
    if (!HistoryServer::isDriverAvailable()) {
        bench::printSkip(figureName, QStringLiteral("Qt SQL's PostgreSQL driver is not "
                                                    "installed (libqt5sql5-psql)"));
        return 0;
    }
    PostgresServer server;
    if (!server.start()) {
        bench::printSkip(figureName, server.errorString());
        return 0;
    }
    // The schema goes first, since the role must exist before its password can be set.
    if (!server.runSql(HistoryServer::schemaStatements())
        || !server.runSql(
            QStringLiteral("ALTER ROLE flashmate PASSWORD '%1'").arg(machinePassword))) {
        return fail(server.errorString());
    }

    QTemporaryDir folder;
    const QString historyPath = folder.filePath(QStringLiteral("history.sqlite"));
    QString why;
    if (!writeBacklog(historyPath, &why))
        return fail(QStringLiteral("cannot write the backlog: %1").arg(why));

    HistoryServerSettings settings;
    // With verify-full the client checks the server's certificate against the given CA file and
    // also its host name, so the address has to use the name the certificate was made for.
    settings.address = HistoryServerAddress::parse(
        QStringLiteral("postgresql://flashmate@%1:%2/%3?sslmode=verify-full")
            .arg(server.host())
            .arg(server.port())
            .arg(server.databaseName()),
        server.caCertificateFile());
    settings.password = machinePassword;
    if (!settings.isUsable())
        return fail(settings.refusal());

    QString statement;
    QString machineId;
    {
        // The rows are read back instead of built again, so the statement has the ids stored in
        // the history. The block closes this database before the timed runs.
        HistoryDatabase database(historyPath);
        if (!database.open())
            return fail(database.errorString());
        machineId = database.machine().machineIdText();
        statement = bareInsert(UpdateHistory(database).rows(), machineId);
    }
    const QString connectionName = QStringLiteral("bare-insert");
    // Uses the same address, user and connection options as the forwarder's settings, and is
    // opened before the clock starts, so its log-in is not part of the figure.
    QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    bare.setHostName(settings.address.hostName());
    bare.setPort(settings.address.port());
    bare.setDatabaseName(settings.address.databaseName());
    bare.setUserName(settings.address.userName());
    bare.setPassword(machinePassword);
    bare.setConnectOptions(settings.address.connectOptions());
    if (!bare.open())
        return fail(bare.lastError().text());
    // Held by pointer so that the query can be destroyed before its connection is removed at the
    // end.
    auto bareQuery = std::make_unique<QSqlQuery>(bare);
    QSqlQuery &query = *bareQuery;
    // The last argument, false, makes the setting last for the whole session and not just the
    // current transaction, so one call covers every repetition on this connection.
    if (!query.exec(QStringLiteral("SELECT set_config('flashmate.machine_id', '%1', false)")
                        .arg(machineId)))
        return fail(query.lastError().text());
    // Without this the bare INSERT would send ids that are already in the table from the run
    // before.
    const auto emptyServer = [&] {
        return server.runSql(QStringLiteral("TRUNCATE flashmate.installations"));
    };

    bench::Sample forwarded;
    bench::Sample inserted;
    const auto forward = [&]() -> bool {
        if (!emptyServer() || !markUnsent(historyPath))
            return false;
        const qint64 start = bench::nowNs();
        const HistoryForwarder::Result result =
            HistoryForwarder(historyPath, settings).sendWaiting();
        const qint64 elapsed = bench::nowNs() - start;
        // Only a complete run counts: a send that stopped after some batches would take less time
        // and look faster than it is.
        if (!result.ok || result.sent != backlogRows || result.waiting != 0) {
            bench::note(QStringLiteral("  sendWaiting: %1 sent, %2 waiting: %3")
                            .arg(result.sent)
                            .arg(result.waiting)
                            .arg(result.failure));
            return false;
        }
        forwarded.perCallNs.append(double(elapsed));
        return true;
    };
    const auto insert = [&]() -> bool {
        if (!emptyServer())
            return false;
        const qint64 start = bench::nowNs();
        // The statement text was built beforehand, so the clock covers only its transfer and
        // execution.
        const bool ok = query.exec(statement);
        const qint64 elapsed = bench::nowNs() - start;
        if (!ok || query.numRowsAffected() != backlogRows) {
            bench::note(QStringLiteral("  bare INSERT: %1").arg(query.lastError().text()));
            return false;
        }
        inserted.perCallNs.append(double(elapsed));
        return true;
    };
    for (int round = 0; round < repetitions; ++round) {
        // The order alternates, with forwarding first in rounds 0, 2 and 4, so that neither side
        // gets all the benefit of running second. A failure in the first step skips the other.
        const bool ok = round % 2 ? insert() && forward() : forward() && insert();
        if (!ok)
            return fail(QStringLiteral("a repetition failed"));
    }
    // What the log-in alone takes: TLS, the password and the schema check.
    bench::Sample logIns;
    for (int i = 0; i < repetitions; ++i) {
        // A new object in each pass makes every open() a full log-in; it is destroyed after its
        // sample has been taken.
        HistoryServer connection(settings.address, settings.password);
        const qint64 start = bench::nowNs();
        if (!connection.open())
            return fail(connection.errorString());
        logIns.perCallNs.append(double(bench::nowNs() - start));
    }
    // Qt warns about a connection removed while still in use, so the query goes first, then the
    // handle, and the name last.
    bareQuery.reset();
    bare = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);

    bench::describe(QStringLiteral("%1 vs one bare multi-row INSERT").arg(figureName), forwarded,
                    inserted);
    bench::note(QStringLiteral("  of which the log-in with the schema check: median %1")
                    .arg(bench::formatNs(logIns.median())));
    // The median is in nanoseconds: 2e9 means 2 seconds and gives 5,000 rows per second. A rate
    // below the target is printed as the verdict but does not change the exit code.
    const double rowsPerSecond = backlogRows / (forwarded.median() / 1e9);
    bench::printRow(QStringLiteral("%1 (sendWaiting, batches of %L2, median of %3)")
                        .arg(figureName)
                        .arg(HistoryForwarder::batchRows)
                        .arg(repetitions),
                    QStringLiteral("%L1 rows/s (%2)")
                        .arg(rowsPerSecond, 0, 'f', 0)
                        .arg(bench::formatNs(forwarded.median())),
                    QStringLiteral("one bare multi-row INSERT ") +
                        bench::formatNs(inserted.median()),
                    bench::formatRatio(forwarded.median() / inserted.median()), target,
                    bench::verdict(rowsPerSecond >= targetRowsPerSecond));
    return 0;
}
