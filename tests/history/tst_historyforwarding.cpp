// This machine's history forwarded to a real PostgreSQL server: each row arrives once and
// follows its changes; a server that is down, refuses the login, shows another certificate or
// a newer schema gets nothing and the rows wait; a send cut off halfway (the server killed, a
// confirmation lost, a row changed on its way) leaves no row twice and none behind.
#include "historydatabase.h"
#include "historyforwarder.h"
#include "historyjournal.h"
#include "historyserver.h"
#include "historyserversettings.h"
#include "machineidentity.h"
#include "postgresserver.h"
#include "requiredtests.h"
#include "updatehistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

namespace {

const QString machinePassword = QStringLiteral("bay-pass-0815");
const QString stalledSerial = QStringLiteral("SN-STALL");

// A send running on a thread of its own, joined whatever the test's outcome.
class BackgroundSend
{
public:
    explicit BackgroundSend(std::function<HistoryForwarder::Result()> send)
        : thread([this, send] {
            result = send();
            done = true;
        })
    {
    }
    ~BackgroundSend() { thread.join(); }
    BackgroundSend(const BackgroundSend &) = delete;
    BackgroundSend &operator=(const BackgroundSend &) = delete;

    bool isDone() const { return done; }
    // Valid once isDone().
    HistoryForwarder::Result result;

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

HistoryRow row(const QString &serial)
{
    HistoryRow r;
    r.startedUtc = QDateTime::currentDateTimeUtc();
    r.endedUtc = r.startedUtc;
    r.program = QStringLiteral("brvflashmate-cli");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.serialNumber = serial;
    r.articleNumber = QStringLiteral("58012");
    r.oldVersion = QStringLiteral("1.03");
    r.newVersion = QStringLiteral("1.05");
    r.outcome = QStringLiteral("busy");
    r.durationMs = 0;
    return r;
}

// What each row says, by its uuid: a row changed on its way, or its times shifted by a time
// zone, shows as another text.
QHash<QString, QString> contents(const QVector<HistoryRow> &rows)
{
    QHash<QString, QString> byUuid;
    for (const HistoryRow &r : rows) {
        byUuid.insert(r.uuid, QStringList{r.serialNumber, r.outcome,
                                          r.startedUtc.toString(Qt::ISODateWithMs),
                                          r.endedUtc.toString(Qt::ISODateWithMs),
                                          QString::number(r.durationMs), r.newVersion}
                                  .join(QLatin1Char('|')));
    }
    return byUuid;
}

} // namespace

class tst_HistoryForwarding : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        ServerDown,
        WrongPassword,
        WrongAuthority,
        NewerSchema,
        NoSslModeForRemoteHost,
        DamagedMachineId,
    };
    Q_ENUM(Fault)

    enum class Cut {
        KilledWithABatchOnItsWay,
        ConfirmationLost,
        RowChangedOnItsWay,
    };
    Q_ENUM(Cut)

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void rowsArriveOnceAndFollowTheirChanges();
    void refusedSendLeavesTheRowsWaiting_data();
    void refusedSendLeavesTheRowsWaiting();
    void rowsWaitUntilTheServerIsBack();
    void rowsOfAnEarlierMachineIdArrive();
    void cutOffSendLosesNoRowAndDoublesNone_data();
    void cutOffSendLosesNoRowAndDoublesNone();

private:
    QString historyPath() const { return folder->filePath(QStringLiteral("history.sqlite")); }
    QString machineIdPath() const { return folder->filePath(MachineIdentity::fileName()); }
    HistoryServerSettings settings(const QString &caFile = QString()) const;
    QString url(const QString &user) const;
    bool writeRows(int count, int stalledAt = -1);
    QVector<HistoryRow> localRows();
    HistoryJournal::State journalState();
    QVector<HistoryRow> serverRows();
    void compareServerWithLocal();

    std::unique_ptr<PostgresServer> server;
    std::unique_ptr<QTemporaryDir> folder;
};

void tst_HistoryForwarding::initTestCase()
{
    // Neither this program nor the server in UTC: a time sent or read in the wrong zone shows.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    if (!HistoryServer::isDriverAvailable())
        FLASHMATE_SKIP_OR_FAIL("Qt SQL's PostgreSQL driver is not installed "
                               "(libqt5sql5-psql, libqt6sql6-psql)");
    server = std::make_unique<PostgresServer>();
    if (!server->start())
        FLASHMATE_SKIP_OR_FAIL(server->errorString());
    // The schema the tool sets up for an administrator.
    QVERIFY2(server->runSql(HistoryServer::schemaStatements()), qPrintable(server->errorString()));
    QVERIFY2(server->runSql(
                 QStringLiteral("ALTER ROLE flashmate PASSWORD '%1'").arg(machinePassword)),
             qPrintable(server->errorString()));
    // A send held on the server, for a kill while it is there: the row named SN-STALL waits in
    // the server until the statement's time-out.
    QVERIFY2(server->runSql(QStringLiteral(
                 "CREATE FUNCTION flashmate.stall() RETURNS trigger LANGUAGE plpgsql AS $$ "
                 "BEGIN IF NEW.serial_number = '%1' THEN PERFORM pg_sleep(25); END IF; "
                 "RETURN NEW; END $$;")
                                .arg(stalledSerial)),
             qPrintable(server->errorString()));
}

void tst_HistoryForwarding::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    if (!server->isRunning())
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    QVERIFY2(server->runSql(QStringLiteral(
                 "TRUNCATE flashmate.installations;"
                 "DELETE FROM flashmate.schema_version WHERE version > 1;"
                 "DROP TRIGGER IF EXISTS stall ON flashmate.installations;")),
             qPrintable(server->errorString()));
}

void tst_HistoryForwarding::cleanupTestCase()
{
    server.reset();
}

QString tst_HistoryForwarding::url(const QString &user) const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4?sslmode=verify-full")
        .arg(user, server->host())
        .arg(server->port())
        .arg(server->databaseName());
}

// What a workshop's settings and keyring give the sender.
HistoryServerSettings tst_HistoryForwarding::settings(const QString &caFile) const
{
    HistoryServerSettings configured;
    configured.address = HistoryServerAddress::parse(
        url(QStringLiteral("flashmate")),
        caFile.isEmpty() ? server->caCertificateFile() : caFile);
    configured.password = machinePassword;
    return configured;
}

// Rows as the programs write them, in one transaction; the row at `stalledAt` is held on the
// server while the stall trigger is there.
bool tst_HistoryForwarding::writeRows(int count, int stalledAt)
{
    HistoryDatabase database(historyPath());
    if (!database.open() || !database.connection().transaction())
        return false;
    UpdateHistory history(database);
    for (int i = 0; i < count; ++i) {
        const QString serial = i == stalledAt ? stalledSerial : QStringLiteral("SN-%1").arg(i);
        if (history.insertEnded(row(serial)) < 0) {
            qWarning() << history.errorString();
            return false;
        }
    }
    return database.connection().commit();
}

QVector<HistoryRow> tst_HistoryForwarding::localRows()
{
    HistoryDatabase database(historyPath());
    if (!database.open(HistoryDatabase::Mode::ExistingOnly))
        return {};
    return UpdateHistory(database).rows();
}

HistoryJournal::State tst_HistoryForwarding::journalState()
{
    HistoryDatabase database(historyPath());
    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        HistoryJournal::State none;
        none.waiting = -1;
        return none;
    }
    return HistoryJournal(database).state();
}

// Every row on the server, as its administrator sees them.
QVector<HistoryRow> tst_HistoryForwarding::serverRows()
{
    HistoryServer connection(HistoryServerAddress::parse(url(server->administrator()),
                                                         server->caCertificateFile()),
                             server->password());
    if (!connection.open()) {
        qWarning() << connection.errorString();
        return {};
    }
    return connection.rowsSince(QDateTime());
}

// The server holds each local row once, as it is now, and nothing else.
void tst_HistoryForwarding::compareServerWithLocal()
{
    const QVector<HistoryRow> local = localRows();
    const QVector<HistoryRow> remote = serverRows();
    QVERIFY(!local.isEmpty());
    QCOMPARE(remote.size(), local.size());
    QCOMPARE(contents(remote), contents(local));
    QCOMPARE(journalState().waiting, qint64(0));
}

void tst_HistoryForwarding::rowsArriveOnceAndFollowTheirChanges()
{
    QVERIFY(writeRows(2));
    qint64 started = -1;
    {
        HistoryDatabase database(historyPath());
        QVERIFY(database.open());
        HistoryRow running = row(QStringLiteral("SN-RUNNING"));
        started = UpdateHistory(database).insertStarted(running);
        QVERIFY(started > 0);
    }
    HistoryForwarder forwarder(historyPath(), settings());
    HistoryForwarder::Result result = forwarder.sendWaiting();
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.sent, qint64(3));
    QCOMPARE(result.waiting, qint64(0));
    compareServerWithLocal();

    // Where each row was written goes with it.
    const MachineIdentity machine = MachineIdentity::ofFolder(folder->path());
    for (const HistoryRow &r : serverRows()) {
        QCOMPARE(r.machineId, machine.machineIdText());
        QCOMPARE(r.hostName, QSysInfo::machineHostName());
        QCOMPARE(r.osUser, machine.userName());
    }
    const HistoryJournal::State sent = journalState();
    QVERIFY(sent.lastFailure.isEmpty());
    QVERIFY(sent.lastSuccessUtc.isValid());

    // Nothing new: nothing goes.
    result = forwarder.sendWaiting();
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.sent, qint64(0));

    // The update ends after its started row was sent: the server's row ends too.
    {
        HistoryDatabase database(historyPath());
        QVERIFY(database.open());
        QVERIFY(UpdateHistory(database).complete(started, QStringLiteral("installed"),
                                                 QDateTime::currentDateTimeUtc()));
    }
    QCOMPARE(journalState().waiting, qint64(1));
    result = forwarder.sendWaiting();
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.sent, qint64(1));
    compareServerWithLocal();
    bool found = false;
    for (const HistoryRow &r : serverRows()) {
        if (r.serialNumber != QLatin1String("SN-RUNNING"))
            continue;
        found = true;
        QCOMPARE(r.outcome, QStringLiteral("installed"));
        QVERIFY(r.endedUtc.isValid());
        QVERIFY(r.durationMs >= 0);
    }
    QVERIFY(found);
}

// Whatever keeps the rows from the server, they stay waiting with the reason noted, the local
// history goes on taking rows, and once the cause is gone they all arrive, once.
void tst_HistoryForwarding::refusedSendLeavesTheRowsWaiting_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("noted"); // in the history, for `history` and the support information

    QTest::newRow("the server is down")
        << Fault::ServerDown << QStringLiteral("cannot reach the history server") << true;
    QTest::newRow("a wrong password")
        << Fault::WrongPassword << QStringLiteral("password authentication failed") << true;
    QTest::newRow("another authority's certificate")
        << Fault::WrongAuthority << QStringLiteral("certificate verify failed") << true;
    QTest::newRow("a schema newer than known")
        << Fault::NewerSchema << QStringLiteral("has schema version 2, newer than this "
                                                "program's 1; update Flashmate")
        << true;
    // Refused by its address alone: no connection is made, the history is not opened.
    QTest::newRow("a remote host without sslmode")
        << Fault::NoSslModeForRemoteHost
        << QStringLiteral("a server on another machine needs sslmode=verify-full") << false;
    QTest::newRow("a damaged machine id")
        << Fault::DamagedMachineId << QStringLiteral("this machine's id cannot be read") << true;
}

void tst_HistoryForwarding::refusedSendLeavesTheRowsWaiting()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    QFETCH(bool, noted);

    QVERIFY(writeRows(3));
    QFile machineId(machineIdPath());
    QVERIFY(machineId.open(QIODevice::ReadOnly));
    const QByteArray goodId = machineId.readAll();
    machineId.close();

    HistoryServerSettings faulty = settings();
    switch (fault) {
    case Fault::ServerDown:
        QVERIFY2(server->stop(), qPrintable(server->errorString()));
        break;
    case Fault::WrongPassword:
        faulty.password = QStringLiteral("not-the-password");
        break;
    case Fault::WrongAuthority:
        faulty = settings(server->otherCaCertificateFile());
        break;
    case Fault::NewerSchema:
        QVERIFY(server->runSql(
            QStringLiteral("INSERT INTO flashmate.schema_version (version) VALUES (2)")));
        break;
    case Fault::NoSslModeForRemoteHost:
        faulty.address = HistoryServerAddress::parse(
            QStringLiteral("postgresql://flashmate@db.workshop.example/flashmate"),
            server->caCertificateFile());
        QVERIFY(!faulty.isUsable());
        break;
    case Fault::DamagedMachineId:
        QVERIFY(machineId.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(machineId.write("bay-2\n") > 0);
        machineId.close();
        break;
    }

    HistoryForwarder::Result result = HistoryForwarder(historyPath(), faulty).sendWaiting();
    QVERIFY(!result.ok);
    QVERIFY2(result.failure.contains(reason), qPrintable(result.failure));
    QCOMPARE(result.sent, qint64(0));
    if (fault == Fault::DamagedMachineId)
        QVERIFY2(result.failure.contains(machineIdPath()), qPrintable(result.failure));
    if (fault != Fault::ServerDown) {
        const QVector<HistoryRow> remote = serverRows();
        QVERIFY2(remote.isEmpty(), qPrintable(remote.value(0).uuid));
    }
    HistoryJournal::State state = journalState();
    QCOMPARE(state.waiting, qint64(3));
    if (noted) {
        QCOMPARE(result.waiting, qint64(3));
        QCOMPARE(state.lastFailure, result.failure);
        QVERIFY(state.lastFailureUtc.isValid());
    } else {
        QVERIFY(state.lastFailure.isEmpty());
    }
    // The update's own record goes on.
    QVERIFY(writeRows(1));
    QCOMPARE(journalState().waiting, qint64(4));

    switch (fault) {
    case Fault::ServerDown:
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        break;
    case Fault::NewerSchema:
        QVERIFY(server->runSql(
            QStringLiteral("DELETE FROM flashmate.schema_version WHERE version = 2")));
        break;
    case Fault::DamagedMachineId:
        QVERIFY(machineId.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(machineId.write(goodId) == goodId.size());
        machineId.close();
        break;
    default:
        break;
    }
    result = HistoryForwarder(historyPath(), settings()).sendWaiting();
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.sent, qint64(4));
    compareServerWithLocal();
    state = journalState();
    QVERIFY(state.lastFailure.isEmpty());
}

// The sender keeps trying while the server is down, pausing longer each time, and sends
// everything once the server is back.
void tst_HistoryForwarding::rowsWaitUntilTheServerIsBack()
{
    QVERIFY(writeRows(5));
    QVERIFY2(server->stop(), qPrintable(server->errorString()));
    const HistoryServerSettings configured = settings();
    const QString path = historyPath();
    BackgroundSend send([path, configured] {
        HistoryForwarder forwarder(path, configured);
        forwarder.setFirstPause(std::chrono::milliseconds(50));
        return forwarder.sendUntilDone();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!journalState().lastFailure.isEmpty(), 20000);
    QVERIFY(!send.isDone());
    QCOMPARE(journalState().waiting, qint64(5));
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(send.isDone(), 60000);
    QVERIFY2(send.result.ok, qPrintable(send.result.failure));
    QCOMPARE(send.result.sent, qint64(5));
    compareServerWithLocal();
}

// The machine's id file made again (removed with a data folder's clean-up, the history kept):
// the rows written under the earlier id are still this history's, and neither they nor the
// rows after them stay behind.
void tst_HistoryForwarding::rowsOfAnEarlierMachineIdArrive()
{
    QVERIFY(writeRows(2));
    const QString earlier = MachineIdentity::ofFolder(folder->path()).machineIdText();
    QVERIFY(QFile::remove(machineIdPath()));
    QVERIFY(writeRows(2));
    const QString now = MachineIdentity::ofFolder(folder->path()).machineIdText();
    QVERIFY(!now.isEmpty() && now != earlier);

    const HistoryForwarder::Result result =
        HistoryForwarder(historyPath(), settings()).sendWaiting();
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.sent, qint64(4));
    compareServerWithLocal();
    QStringList machines;
    for (const HistoryRow &r : serverRows())
        machines << r.machineId;
    machines.sort();
    QStringList expected{earlier, earlier, now, now};
    expected.sort();
    QCOMPARE(machines, expected);
}

// A send cut off between the server and the history's note of it: what the server took may
// be sent again (and replaces itself), what it did not take is sent again.
void tst_HistoryForwarding::cutOffSendLosesNoRowAndDoublesNone_data()
{
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<int>("rows");

    // The first batch confirmed, the second held on the server when it is killed.
    QTest::newRow("the server killed with a batch on its way")
        << Cut::KilledWithABatchOnItsWay << 2 * HistoryForwarder::batchRows + 10;
    QTest::newRow("the server took a batch, its confirmation was lost")
        << Cut::ConfirmationLost << HistoryForwarder::batchRows + 10;
    QTest::newRow("a row changed while it was with the server")
        << Cut::RowChangedOnItsWay << 3;
}

void tst_HistoryForwarding::cutOffSendLosesNoRowAndDoublesNone()
{
    QFETCH(Cut, cut);
    QFETCH(int, rows);

    const HistoryServerSettings configured = settings();
    const QString path = historyPath();
    switch (cut) {
    case Cut::KilledWithABatchOnItsWay: {
        QVERIFY(writeRows(rows, HistoryForwarder::batchRows));
        QVERIFY(server->runSql(QStringLiteral("CREATE TRIGGER stall BEFORE INSERT ON "
                                              "flashmate.installations FOR EACH ROW "
                                              "EXECUTE FUNCTION flashmate.stall()")));
        BackgroundSend send(
            [path, configured] { return HistoryForwarder(path, configured).sendWaiting(); });
        const auto sendsHeld = [this] {
            QString held;
            server->runSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                          "WHERE wait_event = 'PgSleep'"),
                           &held);
            return held;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sendsHeld(), QStringLiteral("1"), 60000);
        QCOMPARE(journalState().waiting, qint64(rows - HistoryForwarder::batchRows));
        QVERIFY2(server->kill(), qPrintable(server->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(send.isDone(), 30000);
        QVERIFY(!send.result.ok);
        QCOMPARE(send.result.sent, qint64(HistoryForwarder::batchRows));
        QVERIFY(!send.result.failure.isEmpty());
        QCOMPARE(journalState().lastFailure, send.result.failure);
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QVERIFY(server->runSql(
            QStringLiteral("DROP TRIGGER stall ON flashmate.installations")));
        // The batch on its way did not stay; the one before did.
        QCOMPARE(serverRows().size(), HistoryForwarder::batchRows);
        break;
    }
    case Cut::ConfirmationLost: {
        QVERIFY(writeRows(rows));
        HistoryDatabase database(path);
        QVERIFY(database.open());
        const QVector<HistoryJournal::WaitingRow> batch =
            HistoryJournal(database).waiting(HistoryForwarder::batchRows);
        QVector<HistoryRow> taken;
        for (const HistoryJournal::WaitingRow &waiting : batch)
            taken.append(waiting.row);
        HistoryServer connection(configured.address, configured.password);
        QVERIFY2(connection.open(), qPrintable(connection.errorString()));
        QVERIFY2(connection.send(taken, database.machine().machineIdText()),
                 qPrintable(connection.errorString()));
        QCOMPARE(journalState().waiting, qint64(rows));
        break;
    }
    case Cut::RowChangedOnItsWay: {
        QVERIFY(writeRows(rows - 1));
        HistoryDatabase database(path);
        QVERIFY(database.open());
        UpdateHistory history(database);
        const qint64 started = history.insertStarted(row(QStringLiteral("SN-RUNNING")));
        QVERIFY(started > 0);
        HistoryJournal journal(database);
        const QVector<HistoryJournal::WaitingRow> batch = journal.waiting(rows);
        QCOMPARE(batch.size(), rows);
        QVector<HistoryRow> taken;
        for (const HistoryJournal::WaitingRow &waiting : batch)
            taken.append(waiting.row);
        HistoryServer connection(configured.address, configured.password);
        QVERIFY2(connection.open(), qPrintable(connection.errorString()));
        QVERIFY(connection.send(taken, database.machine().machineIdText()));
        QVERIFY(history.complete(started, QStringLiteral("installed"),
                                 QDateTime::currentDateTimeUtc()));
        QVERIFY(journal.markSent(batch));
        QCOMPARE(journal.state().waiting, qint64(1));
        break;
    }
    }

    const HistoryForwarder::Result result = HistoryForwarder(path, configured).sendWaiting();
    QVERIFY2(result.ok, qPrintable(result.failure));
    compareServerWithLocal();
    QCOMPARE(serverRows().size(), rows);
}

QTEST_GUILESS_MAIN(tst_HistoryForwarding)
#include "tst_historyforwarding.moc"
