// A real PostgreSQL server for the workshop's shared history: reached through Qt SQL's
// PostgreSQL driver over TLS checked against the workshop's authority, taken down and brought
// back during a test; and the server's schema, with what the machines' role may do in it.
#include "historydatabase.h"
#include "historyforwarder.h"
#include "historyjournal.h"
#include "historyserveraddress.h"
#include "updatehistory.h"
#include "postgresserver.h"
#include "requiredtests.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <QtTest>

#include <memory>

namespace {

// Numbers the connections, because Qt keeps them in one list by name and `addDatabase` replaces
// one whose name is already used.
QAtomicInteger<int> connectionCount;

// Two different machines for the ownership tests. Most tests act as A, and B is the stranger to
// A's rows.
const QString machineA = QStringLiteral("6f1c2a3e-0c4b-4f7e-9a52-1b2c3d4e5f60");
const QString machineB = QStringLiteral("0b9d8c7a-6e5f-4a3b-8c2d-1e0f9a8b7c6d");
// Set for the `flashmate` role in `initTestCase()`, then used by `openMachine()` and by the
// forwarder's settings.
const QString machinePassword = QStringLiteral("bay-pass-0815");

// A QPSQL connection of its own, removed with this object.
class ServerConnection
{
public:
    // Only picks the name. The connection itself is registered with Qt in `open()`.
    ServerConnection()
        : name(QStringLiteral("historyserver-%1").arg(connectionCount.fetchAndAddOrdered(1)))
    {
    }
    // Queries on this connection must be gone by now. A query declared after its ServerConnection
    // in the same scope is, since locals are destroyed in reverse order.
    ~ServerConnection()
    {
        {
            // `false` keeps the lookup from opening a closed connection again. The block ends the
            // handle's life before `removeDatabase`, which expects no handle to be left.
            QSqlDatabase database = QSqlDatabase::database(name, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // A copy would share the name, and the first of the two to be destroyed would remove the
    // connection under the other.
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    // The caller chooses the login and the driver options, while host, port and database come from
    // the server object. The error text is kept after each attempt, so `errorString()` tells about
    // the latest one.
    bool open(const PostgresServer &server, const QString &user, const QString &password,
              const QString &options)
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        database.setHostName(server.host());
        database.setPort(server.port());
        database.setDatabaseName(server.databaseName());
        database.setUserName(user);
        database.setPassword(password);
        database.setConnectOptions(options);
        const bool opened = database.open();
        error = database.lastError().text();
        return opened;
    }
    // Logs in as the administrator, for tests about the connection itself and not about a
    // machine's rights.
    bool open(const PostgresServer &server, const QString &options)
    {
        return open(server, server.administrator(), server.password(), options);
    }
    // Gives a handle to the registered connection without opening it. It must not outlive this
    // object.
    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }
    QString errorString() const { return error; }

private:
    QString name;
    QString error;
};

} // namespace

class tst_HistoryServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectsOnlyWithTheServersAuthority_data();
    void connectsOnlyWithTheServersAuthority();
    void addressSettingReachesTheServer();
    void serverComesBackWithItsData_data();
    void serverComesBackWithItsData();

    void schemaHasItsVersion();
    void rowSentTwiceIsOneRow();
    void machinesChangeOnlyTheirOwnRows_data();
    void machinesChangeOnlyTheirOwnRows();
    void localHistoryReachesTheServer();

private:
    bool openMachine(ServerConnection *connection, const QString &machine);
    bool sendRow(ServerConnection *connection, const QString &id, const QString &machine,
                 const QString &outcome, QString *why);
    QString outcomeOf(const QString &id, int *rows);

    // One server for the whole run: tables and rows left by one test are still there for the next,
    // so tests need names and ids of their own.
    std::unique_ptr<PostgresServer> server;
};

// The order matters: the driver is checked before a server is started, the schema is set up next,
// and the role's password comes last because ALTER ROLE fails for a role that does not exist.
void tst_HistoryServer::initTestCase()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        FLASHMATE_SKIP_OR_FAIL("Qt SQL's PostgreSQL driver is not installed "
                               "(libqt5sql5-psql, libqt6sql6-psql)");
    server = std::make_unique<PostgresServer>();
    if (!server->start())
        FLASHMATE_SKIP_OR_FAIL(server->errorString());

    QFile schema(QStringLiteral(FLASHMATE_HISTORY_SERVER_SQL));
    QVERIFY2(schema.open(QIODevice::ReadOnly), qPrintable(schema.errorString()));
    const QString setup = QString::fromUtf8(schema.readAll());
    // Twice: an administrator may run it again, and nothing changes.
    for (int run = 0; run < 2; ++run)
        QVERIFY2(server->runSql(setup), qPrintable(server->errorString()));
    QVERIFY2(server->runSql(
                 QStringLiteral("ALTER ROLE flashmate PASSWORD '%1'").arg(machinePassword)),
             qPrintable(server->errorString()));
}

// Logs in as the shared `flashmate` role and then tells the session which machine it speaks for.
// With an empty id that second step is left out, which gives a session without a machine.
bool tst_HistoryServer::openMachine(ServerConnection *connection, const QString &machine)
{
    if (!connection->open(*server, QStringLiteral("flashmate"), machinePassword,
                          server->verifiedConnectOptions())) {
        return false;
    }
    if (machine.isEmpty())
        return true;
    QSqlQuery query(connection->database());
    // The last argument `false` makes the setting last for the whole session and not just for one
    // transaction. The function form is used because a plain SET takes no bound values.
    query.prepare(QStringLiteral("SELECT set_config('flashmate.machine_id', ?, false)"));
    query.addBindValue(machine);
    return query.exec();
}

// What a machine's sender sends: the row, whole, again and again until it is acknowledged.
bool tst_HistoryServer::sendRow(ServerConnection *connection, const QString &id,
                                const QString &machine, const QString &outcome, QString *why)
{
    QSqlQuery query(connection->database());
    // On a known id only the outcome and the end are replaced, and the other columns keep what the
    // first send wrote. `EXCLUDED` is the row that was to be inserted. No end is listed among its
    // columns, so its `ended_utc` is the column's default.
    query.prepare(QStringLiteral(
        "INSERT INTO flashmate.installations (id, machine_id, host_name, os_user, "
        "started_utc, program, program_version, serial_number, article_number, outcome) "
        "VALUES (?, ?, 'BAY-2', 'technician', now(), 'brvflashmate-cli', '1.0.0', 'SN-4711', "
        "'58012', ?) "
        "ON CONFLICT (id) DO UPDATE SET outcome = EXCLUDED.outcome, "
        "ended_utc = EXCLUDED.ended_utc"));
    query.addBindValue(id);
    query.addBindValue(machine);
    query.addBindValue(outcome);
    const bool sent = query.exec();
    *why = query.lastError().text();
    return sent;
}

// As the administrator sees it, past every policy.
QString tst_HistoryServer::outcomeOf(const QString &id, int *rows)
{
    // Count and outcome come back as one text split at the first space: "1 up to date" gives 1 row
    // and "up to date". The aggregates return a line even without a match, and `coalesce` keeps a
    // missing outcome from turning the whole text into NULL. If the query fails, the count is -1
    // and the error is returned in place of the outcome, so a failed comparison shows it.
    QString output;
    if (!server->runSql(QStringLiteral("SELECT count(*) || ' ' || coalesce(max(outcome), '') "
                                       "FROM flashmate.installations WHERE id = '%1'")
                            .arg(id),
                        &output)) {
        *rows = -1;
        return server->errorString();
    }
    *rows = output.section(QLatin1Char(' '), 0, 0).toInt();
    return output.section(QLatin1Char(' '), 1);
}

void tst_HistoryServer::cleanupTestCase()
{
    // Qt Test also calls this when `initTestCase()` failed, perhaps before a server was made.
    // Resetting an empty pointer does nothing.
    server.reset();
}

// Only TLS reaches the server, and only with the authority that signed its certificate.
void tst_HistoryServer::connectsOnlyWithTheServersAuthority_data()
{
    // Only the first row may connect. Each of the others changes either the authority or the mode,
    // so its refusal has one cause.
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<bool>("serversAuthority");
    QTest::addColumn<bool>("connects");

    QTest::newRow("verify-full, the server's authority")
        << QStringLiteral("verify-full") << true << true;
    QTest::newRow("verify-full, another authority")
        << QStringLiteral("verify-full") << false << false;
    // `verify-ca` leaves out the check of the host name, so here the authority alone has to cause
    // the refusal.
    QTest::newRow("verify-ca, another authority") << QStringLiteral("verify-ca") << false << false;
    // The authority file is the right one but plays no part without TLS: the server itself has to
    // turn the connection away.
    QTest::newRow("no TLS") << QStringLiteral("disable") << true << false;
}

void tst_HistoryServer::connectsOnlyWithTheServersAuthority()
{
    QFETCH(QString, sslMode);
    QFETCH(bool, serversAuthority);
    QFETCH(bool, connects);

    const QString authority =
        serversAuthority ? server->caCertificateFile() : server->otherCaCertificateFile();
    ServerConnection connection;
    const bool opened = connection.open(
        *server, QStringLiteral("sslmode=%1;sslrootcert=%2").arg(sslMode, authority));
    // Covers both directions: a connection that should fail but opens is as wrong as the reverse.
    QVERIFY2(opened == connects, qPrintable(connection.errorString()));
    if (!connects)
        return;
    QSqlQuery query(connection.database());
    // The view has one line for each server process, and `pg_backend_pid()` picks the one behind
    // this connection. So the server, not the client's options, says whether TLS is in use.
    QVERIFY2(query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl "
                                       "WHERE pid = pg_backend_pid()")),
             qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QVERIFY(query.value(0).toBool());
}

// The connection an address setting makes, with its CA file in a folder whose name the driver's
// option string must keep whole (a space, a quote).
void tst_HistoryServer::addressSettingReachesTheServer()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The space and the quote are in the file's name, so they reach the option string as part of
    // the path given to `sslrootcert`.
    const QString awkward = folder.filePath(QStringLiteral("work shop's CA.pem"));
    QVERIFY(QFile::copy(server->caCertificateFile(), awkward));
    // The two texts go in with one call and the rest one by one, each filling the lowest marker
    // left: %3 is the port and %4 the database.
    const HistoryServerAddress address = HistoryServerAddress::parse(
        QStringLiteral("postgresql://%1@%2:%3/%4?sslmode=verify-full")
            .arg(server->administrator(), server->host())
            .arg(server->port())
            .arg(server->databaseName()),
        awkward);
    QVERIFY2(address.isUsable(), qPrintable(address.problem()));

    ServerConnection connection;
    // Only the user name and the options come from the parsed address. Host, port and database are
    // still taken from the server object.
    QVERIFY2(connection.open(*server, address.userName(), server->password(),
                             address.connectOptions()),
             qPrintable(connection.errorString()));
    QSqlQuery query(connection.database());
    QVERIFY(query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")));
    QVERIFY(query.next());
    QVERIFY(query.value(0).toBool());
}

// What was committed before the server went down is there when it is back.
void tst_HistoryServer::serverComesBackWithItsData_data()
{
    QTest::addColumn<bool>("killed");

    QTest::newRow("stopped") << false;
    QTest::newRow("killed") << true;
}

void tst_HistoryServer::serverComesBackWithItsData()
{
    QFETCH(bool, killed);

    // Both data rows use the same server, so a second CREATE TABLE with the same name would fail.
    const QString table = killed ? QStringLiteral("before_kill") : QStringLiteral("before_stop");
    QVERIFY2(server->runSql(QStringLiteral("CREATE TABLE %1 (n integer);"
                                           "INSERT INTO %1 VALUES (42);")
                                .arg(table)),
             qPrintable(server->errorString()));
    {
        // Opened before the server goes down, so the test also sees what happens to a session that
        // was in use.
        ServerConnection open;
        QVERIFY2(open.open(*server, server->verifiedConnectOptions()),
                 qPrintable(open.errorString()));
        if (killed)
            QVERIFY2(server->kill(), qPrintable(server->errorString()));
        else
            QVERIFY2(server->stop(), qPrintable(server->errorString()));
        QSqlQuery query(open.database());
        // The open session ended with the server, and a query on it has to report that instead of
        // succeeding.
        QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
    }
    ServerConnection refused;
    // A new connection has to fail as well, which shows that the server is really down and not
    // just the old session.
    QVERIFY(!refused.open(*server, server->verifiedConnectOptions()));

    // The same server object is started again, so it has to come back with the data it had. It
    // also stays up for the tests that follow.
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    ServerConnection back;
    QVERIFY2(back.open(*server, server->verifiedConnectOptions()),
             qPrintable(back.errorString()));
    QSqlQuery query(back.database());
    QVERIFY2(query.exec(QStringLiteral("SELECT n FROM %1").arg(table)),
             qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 42);
}

// Read through the machine's login and not the administrator's, so this also shows that a machine
// may read the version.
void tst_HistoryServer::schemaHasItsVersion()
{
    ServerConnection machine;
    QVERIFY2(openMachine(&machine, machineA), qPrintable(machine.errorString()));
    QSqlQuery query(machine.database());
    QVERIFY2(query.exec(QStringLiteral("SELECT max(version) FROM flashmate.schema_version")),
             qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

// A row sent again, as after a lost acknowledgement or with its end, replaces itself.
void tst_HistoryServer::rowSentTwiceIsOneRow()
{
    const QString id = QStringLiteral("3e1f5b2a-7c9d-4e8f-a1b2-c3d4e5f60718");
    ServerConnection machine;
    QVERIFY2(openMachine(&machine, machineA), qPrintable(machine.errorString()));
    QString why;
    // Three sends of one id: the start, the end, and the end once more as if its acknowledgement
    // had been lost.
    QVERIFY2(sendRow(&machine, id, machineA, QStringLiteral("started"), &why), qPrintable(why));
    QVERIFY2(sendRow(&machine, id, machineA, QStringLiteral("installed"), &why),
             qPrintable(why));
    QVERIFY2(sendRow(&machine, id, machineA, QStringLiteral("installed"), &why),
             qPrintable(why));
    int rows = 0;
    // `outcomeOf` fills `rows`, so it has to run in a statement before the one that compares the
    // count.
    QCOMPARE(outcomeOf(id, &rows), QStringLiteral("installed"));
    QCOMPARE(rows, 1);
}

// Every statement runs against machine A's row; none of them may change it.
void tst_HistoryServer::machinesChangeOnlyTheirOwnRows_data()
{
    // Each row names who acts, what it runs and how it must end. Being refused means the server
    // reports an error. Otherwise the statement succeeds with 0 rows changed.
    QTest::addColumn<QString>("actingMachine");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("refused"); // else it runs and finds no row to change

    // `%ROW%`, `%A%` and `%B%` are filled in by the test function, because the row's id is only
    // made there.
    const QString row = QStringLiteral("WHERE id = '%ROW%'");
    QTest::newRow("the machine deletes its own row")
        << machineA << QStringLiteral("DELETE FROM flashmate.installations ") + row << true;
    QTest::newRow("another machine deletes it")
        << machineB << QStringLiteral("DELETE FROM flashmate.installations ") + row << true;
    // An update of another machine's row is no error. The row is not found for that session, so
    // the statement runs and changes nothing.
    QTest::newRow("another machine updates it")
        << machineB
        << QStringLiteral("UPDATE flashmate.installations SET outcome = 'failed' ") + row
        << false;
    // The empty machine makes `openMachine()` skip `set_config`, so the session never says who it
    // is.
    QTest::newRow("a session without a machine id updates it")
        << QString()
        << QStringLiteral("UPDATE flashmate.installations SET outcome = 'failed' ") + row
        << false;
    // Here the machine may change the row, but not into one that belongs to machine B.
    QTest::newRow("the machine gives it to another machine")
        << machineA
        << QStringLiteral("UPDATE flashmate.installations SET machine_id = '%B%' ") + row
        << true;
    // `sendRow()` never fills `server_user`, so its value comes from the server, and a machine
    // must not overwrite it.
    QTest::newRow("the machine gives it to another login")
        << machineA
        << QStringLiteral("UPDATE flashmate.installations SET server_user = 'postgres' ") + row
        << true;
    // Unlike the plain update above, a send that meets another machine's id has to fail with an
    // error, so the sender cannot take it for stored.
    QTest::newRow("another machine sends it again")
        << machineB
        << QStringLiteral("INSERT INTO flashmate.installations (id, machine_id, host_name, "
                          "os_user, started_utc, program, program_version, serial_number, "
                          "article_number, outcome) VALUES ('%ROW%', '%B%', 'BAY-5', 'x', "
                          "now(), 'brvFlashmate', '1.0.0', 'SN-4711', '58012', 'failed') "
                          "ON CONFLICT (id) DO UPDATE SET outcome = EXCLUDED.outcome")
        << true;
    // The session speaks for B while the row names A. The id can be a fixed one because the insert
    // must never succeed.
    QTest::newRow("a machine adds a row of another machine")
        << machineB
        << QStringLiteral("INSERT INTO flashmate.installations (id, machine_id, host_name, "
                          "os_user, started_utc, program, program_version, serial_number, "
                          "article_number, outcome) VALUES ("
                          "'9a8b7c6d-5e4f-4a3b-9c2d-1e0f00000001', '%A%', 'BAY-5', 'x', "
                          "now(), 'brvFlashmate', '1.0.0', 'SN-4711', '58012', 'failed')")
        << true;
    // PostgreSQL's row policies do not cover TRUNCATE, so it has to be refused by the role's
    // rights on the table.
    QTest::newRow("the machine empties the table")
        << machineA << QStringLiteral("TRUNCATE flashmate.installations") << true;
}

void tst_HistoryServer::machinesChangeOnlyTheirOwnRows()
{
    QFETCH(QString, actingMachine);
    QFETCH(QString, statement);
    QFETCH(bool, refused);

    // A new id for each data row, because the rows of earlier runs stay in the shared table.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString why;
    {
        // The owner's connection is closed at the end of this block, before the acting session
        // opens.
        ServerConnection owner;
        QVERIFY2(openMachine(&owner, machineA), qPrintable(owner.errorString()));
        QVERIFY2(sendRow(&owner, id, machineA, QStringLiteral("installed"), &why),
                 qPrintable(why));
    }
    ServerConnection acting;
    QVERIFY2(openMachine(&acting, actingMachine), qPrintable(acting.errorString()));
    QSqlQuery query(acting.database());
    // `replace` changes the string in place, so it works on a copy. The ids contain no percent
    // sign, so no replacement can produce a new marker.
    const bool ran = query.exec(QString(statement)
                                    .replace(QLatin1String("%ROW%"), id)
                                    .replace(QLatin1String("%A%"), machineA)
                                    .replace(QLatin1String("%B%"), machineB));
    // Passes when exactly one of the two is true: a refused statement must not have run, and one
    // that is not refused must have.
    QVERIFY2(ran != refused, qPrintable(query.lastError().text()));
    if (ran)
        QCOMPARE(query.numRowsAffected(), 0);

    int rows = 0;
    QCOMPARE(outcomeOf(id, &rows), QStringLiteral("installed"));
    QCOMPARE(rows, 1);
    QString machineOf;
    // The outcome alone would miss a change of owner, so the machine and the login are read as
    // well, as the administrator. The expected text is machine A's id, a space and `flashmate`.
    QVERIFY2(server->runSql(QStringLiteral("SELECT machine_id || ' ' || server_user FROM "
                                           "flashmate.installations WHERE id = '%1'")
                                .arg(id),
                            &machineOf),
             qPrintable(server->errorString()));
    QCOMPARE(machineOf, machineA + QStringLiteral(" flashmate"));
}

// A machine's history as its sender forwards it: every row once, a completed row replacing
// its started one, nothing waiting afterwards.
void tst_HistoryServer::localHistoryReachesTheServer()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    HistoryDatabase database(path);
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    HistoryRow row;
    row.startedUtc = QDateTime::currentDateTimeUtc();
    row.program = QStringLiteral("brvflashmate-cli");
    row.programVersion = QStringLiteral("1.0.0");
    row.serialNumber = QStringLiteral("SN-LOCAL-1");
    row.articleNumber = QStringLiteral("58012");
    row.oldVersion = QStringLiteral("1.04");
    // The same struct serves for two local rows: first a started one without an outcome, then,
    // with outcome and end filled in, a separate one that has already ended.
    const qint64 started = history.insertStarted(row);
    QVERIFY2(started >= 0, qPrintable(history.errorString()));
    row.outcome = QStringLiteral("up to date");
    row.endedUtc = row.startedUtc;
    QVERIFY2(history.insertEnded(row) >= 0, qPrintable(history.errorString()));

    HistoryServerSettings settings;
    settings.address = HistoryServerAddress::parse(
        QStringLiteral("postgresql://flashmate@%1:%2/%3?sslmode=verify-full")
            .arg(server->host())
            .arg(server->port())
            .arg(server->databaseName()),
        server->caCertificateFile());
    settings.password = machinePassword;
    // The forwarder gets the path and not the open database, so it works on the same file while
    // this test keeps its own connection to it.
    HistoryForwarder forwarder(path, settings);
    HistoryForwarder::Result sent = forwarder.sendWaiting();
    QVERIFY2(sent.ok, qPrintable(sent.failure));
    // The row that has only started is sent as well and does not wait for its end.
    QCOMPARE(sent.sent, qint64(2));
    QCOMPARE(sent.waiting, qint64(0));

    QVERIFY(history.complete(started, QStringLiteral("installed"),
                             QDateTime::currentDateTimeUtc()));
    // Completing a row that was already sent makes it wait again, and it alone: the other row has
    // not changed.
    QCOMPARE(HistoryJournal(database).state().waiting, qint64(1));
    sent = forwarder.sendWaiting();
    QVERIFY2(sent.ok, qPrintable(sent.failure));
    QCOMPARE(sent.sent, qint64(1));

    QString output;
    // `string_agg` sorts by outcome so that the text does not depend on the order the server finds
    // the rows in. Had the completed row been added instead of replacing its started one, the
    // count would be 3.
    QVERIFY2(server->runSql(QStringLiteral("SELECT count(*) || ' ' || string_agg(outcome, ',' "
                                           "ORDER BY outcome) FROM flashmate.installations "
                                           "WHERE serial_number = 'SN-LOCAL-1'"),
                            &output),
             qPrintable(server->errorString()));
    QCOMPARE(output.trimmed(), QStringLiteral("2 installed,up to date"));
}

// A QCoreApplication is enough, as nothing here draws. The moc file follows because the test class
// is declared in this source file.
QTEST_GUILESS_MAIN(tst_HistoryServer)
#include "tst_historyserver.moc"
