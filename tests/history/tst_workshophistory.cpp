// The workshop's view in the companion: two machines (two data folders, each with its own
// machine id, settings and history) forward their rows to a real PostgreSQL server, and
// `history` on either shows both machines' rows with their machine; a server that cannot be
// read leaves this machine's rows and a line that says why.
#include "companionprocess.h"
#include "companionsettings.h"
#include "historydatabase.h"
#include "historyforwarder.h"
#include "historyserversettings.h"
#include "machineidentity.h"
#include "postgresserver.h"
#include "privatesecretservice.h"
#include "requiredtests.h"
#include "servicecredentials.h"
#include "updatehistory.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// One password in three places: set on the database role, stored in the private keyring for the
// companion, and handed to the forwarder in initTestCase. All three must match, or one of the
// logins is refused.
const QString machinePassword = QStringLiteral("bay-pass-0815");
const QString serial = QStringLiteral("SN-4711");
// Present so that the --serial runs have rows of another dongle to leave out.
const QString otherSerial = QStringLiteral("SN-0815");

// One service bay: a home of its own (settings, data folder, history, machine id).
struct Bay
{
    QString name;
    // Deleted with all its content when the Bay goes. A temporary folder cannot be copied, so
    // neither can a Bay, which is why bays are passed by reference.
    QTemporaryDir home;
    QString dataFolder;
    QString historyPath;
    QString machineId;
};

// The text needs its trailing Z: without it Qt reads the time as local, and the rows would shift
// with the test host's time zone.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// The "history" objects of a JSON run.
QVector<QJsonObject> historyObjects(const CompanionRun &run)
{
    QVector<QJsonObject> objects;
    // A line that is not JSON parses to an empty object, whose event is an empty string, so other
    // output is skipped rather than reported as an error.
    for (const QString &line : run.outLines) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        if (object.value(QStringLiteral("event")).toString() == QLatin1String("history"))
            objects.append(object);
    }
    return objects;
}

// "machine/outcome/serial" per row, newest first: what a technician tells rows apart by.
QStringList summaryOf(const QVector<QJsonObject> &objects)
{
    QStringList summary;
    for (const QJsonObject &object : objects) {
        // The three-argument arg() fills all places in one pass, so a percent sign inside a value
        // is not taken for a place marker. A missing key gives an empty part, as in
        // "BAY-1//SN-4711", which then fails the comparison.
        summary << QStringLiteral("%1/%2/%3").arg(
            object.value(QStringLiteral("machine")).toString(),
            object.value(QStringLiteral("outcome")).toString(),
            object.value(QStringLiteral("serialNumber")).toString());
    }
    return summary;
}

} // namespace

// initTestCase starts the keyring and the server, records four rows across two bays and forwards
// them; the tests then run the companion as a separate process and compare what it prints. They
// share that one set of rows and record none themselves. Qt Test runs the slots in the order
// declared here, so the test that stops the server has to remain the last one.
class tst_WorkshopHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bothMachinesRowsOfOneDongle_data();
    void bothMachinesRowsOfOneDongle();
    void tableNamesEachRowsMachine();
    void workshopSince_data();
    void workshopSince();
    void workshopCsvNamesTheMachine();
    void workshopRefusedWithoutServer();
    void serverDownShowsThisMachinesRows();

private:
    void setUpBay(Bay &bay, const QString &name);
    void record(Bay &bay, const QString &serialNumber, const QString &outcome,
                const QDateTime &started);
    CompanionProcess companion(const Bay &bay) const;
    CompanionRun run(const Bay &bay, const QStringList &arguments) const;

    std::unique_ptr<PrivateSecretService> secrets;
    std::unique_ptr<PostgresServer> server;
    QTemporaryDir systemConfig; // no system-wide settings: each bay's own file alone
    QString serverUrl;
    Bay bay1;
    Bay bay2;
};

void tst_WorkshopHistory::initTestCase()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        FLASHMATE_SKIP_OR_FAIL("Qt SQL's PostgreSQL driver is not installed "
                               "(libqt5sql5-psql, libqt6sql6-psql)");
    // An empty reason means the private keyring can run here; otherwise its text is passed on.
    const QString missing = PrivateSecretService::unavailableReason();
    if (!missing.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(missing);
    // Before anything in this process asks for a session bus.
    secrets = std::make_unique<PrivateSecretService>();
    QVERIFY2(secrets->start(), qPrintable(secrets->errorString()));

    server = std::make_unique<PostgresServer>();
    if (!server->start())
        FLASHMATE_SKIP_OR_FAIL(server->errorString());
    QFile schema(QStringLiteral(FLASHMATE_HISTORY_SERVER_SQL));
    QVERIFY2(schema.open(QIODevice::ReadOnly), qPrintable(schema.errorString()));
    QVERIFY2(server->runSql(QString::fromUtf8(schema.readAll())),
             qPrintable(server->errorString()));
    // ALTER ROLE works only on a role that exists, so this has to follow the schema script.
    QVERIFY2(server->runSql(
                 QStringLiteral("ALTER ROLE flashmate PASSWORD '%1'").arg(machinePassword)),
             qPrintable(server->errorString()));

    // The address names the login but holds no password; that comes from the keyring. With
    // sslmode=verify-full the client checks the server's certificate against the CA file and also
    // checks that it was issued for this host name.
    serverUrl = QStringLiteral("postgresql://flashmate@%1:%2/%3?sslmode=verify-full")
                    .arg(server->host())
                    .arg(server->port())
                    .arg(server->databaseName());
    const HistoryServerAddress address =
        HistoryServerAddress::parse(serverUrl, server->caCertificateFile());
    // The address is checked before it is used, because the keyring key below is derived from it.
    QVERIFY2(address.isUsable(), qPrintable(address.problem()));
    // Both bays log in as the same machine login; the companion reads its password here.
    const ServiceCredentials::Result stored = ServiceCredentials::storeInKeyring(
        HistoryServerSettings::keyringKey(address), machinePassword,
        QStringLiteral("the history server's password"));
    QVERIFY2(stored.ok, qPrintable(stored.message));

    QVERIFY(systemConfig.isValid());
    // Both calls write serverUrl and the server's CA file into the bay's settings, so they must
    // come after the server has started and the address is built.
    setUpBay(bay1, QStringLiteral("BAY-1"));
    setUpBay(bay2, QStringLiteral("BAY-2"));
    // Both bays live on one host, so their ids have to differ by data folder. With equal ids the
    // machineId checks below could not tell the bays apart.
    QVERIFY(bay1.machineId != bay2.machineId);

    // Bay 1 updated the dongle; later bay 2's update of it was cut off. Bay 2 also updated
    // another dongle, whose later update at bay 1 was cut off.
    record(bay1, serial, QStringLiteral("installed"), utc("2026-12-10T09:00:00Z"));
    // Newest first, the four rows are 14 December (bay 2), 10 December (bay 1), 25 November (bay
    // 1) and 20 November (bay 2). The expected lists further down depend on this order, so
    // changing a date here means changing them too.
    record(bay2, serial, UpdateHistory::startedOutcome(), utc("2026-12-14T14:03:00Z"));
    record(bay2, otherSerial, QStringLiteral("installed"), utc("2026-11-20T10:00:00Z"));
    record(bay1, otherSerial, UpdateHistory::startedOutcome(), utc("2026-11-25T08:00:00Z"));
    for (Bay *bay : {&bay1, &bay2}) {
        // The forwarder runs inside the test process with settings filled in by hand, so the rows
        // are on the server before the first companion run.
        HistoryServerSettings settings;
        settings.address = address;
        settings.password = machinePassword;
        const HistoryForwarder::Result sent =
            HistoryForwarder(bay->historyPath, settings).sendWaiting();
        QVERIFY2(sent.ok, qPrintable(sent.failure));
        // Each bay recorded two rows, so each must send exactly two. The cast is there because
        // QCOMPARE wants the same type on both sides.
        QCOMPARE(sent.sent, qint64(2));
    }
}

void tst_WorkshopHistory::cleanupTestCase()
{
    // Resetting an empty pointer does nothing, so this also works when initTestCase stopped before
    // creating either object.
    server.reset();
    secrets.reset();
}

void tst_WorkshopHistory::setUpBay(Bay &bay, const QString &name)
{
    QVERIFY(bay.home.isValid());
    bay.name = name;
    const QDir home(bay.home.path());
    // Where the companion keeps its history with this home's XDG_DATA_HOME.
    bay.dataFolder = home.filePath(QStringLiteral("data/Brevant/brvFlashmate"));
    // The folder must exist before the machine identity and the history file are placed in it.
    QVERIFY(QDir().mkpath(bay.dataFolder));
    bay.historyPath = QDir(bay.dataFolder).filePath(QStringLiteral("history.sqlite"));
    const MachineIdentity identity = MachineIdentity::ofFolder(bay.dataFolder);
    QVERIFY2(identity.isValid(), qPrintable(identity.errorString()));
    bay.machineId = identity.machineIdText();
    // Each bay gets its own settings file with the same server address, so both companions read
    // the same shared rows.
    QVERIFY(CompanionSettings(home.filePath(QStringLiteral("config")))
                .set({{QStringLiteral("History/server"), serverUrl},
                      {QStringLiteral("History/caCertificates"),
                       server->caCertificateFile()}}));
}

// A row of the bay's own, under the bay's name: the two bays run on one test host.
void tst_WorkshopHistory::record(Bay &bay, const QString &serialNumber, const QString &outcome,
                                 const QDateTime &started)
{
    HistoryDatabase database(bay.historyPath);
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    HistoryRow row;
    row.startedUtc = started;
    row.program = QStringLiteral("brvflashmate-cli");
    row.programVersion = QStringLiteral("1.0.2.0");
    row.serialNumber = serialNumber;
    row.articleNumber = QStringLiteral("58012");
    row.oldVersion = QStringLiteral("1.03");
    row.newVersion = QStringLiteral("1.05");
    row.outcome = outcome;
    row.machineId = bay.machineId;
    // This is the name that appears as "machine" in the JSON, the table and the CSV.
    row.hostName = bay.name;
    row.osUser = QStringLiteral("technician");
    UpdateHistory history(database);
    // The outcome picks the kind of row: a started one has no end time or duration, while any
    // other is inserted as already finished.
    if (outcome == UpdateHistory::startedOutcome()) {
        // A process that is gone and holds no lock: its update was cut off.
        row.pid = 999999;
        QVERIFY2(history.insertStarted(row) > 0, qPrintable(history.errorString()));
    } else {
        // End and duration are kept in step: 90 seconds are 90000 ms.
        row.endedUtc = started.addSecs(90);
        row.durationMs = 90000;
        QVERIFY2(history.insertEnded(row) > 0, qPrintable(history.errorString()));
    }
}

// Builds a fresh process set-up per run from the bay's home and the empty system settings folder.
// Only home is read from the bay, so a Bay that never went through setUpBay works as well.
CompanionProcess tst_WorkshopHistory::companion(const Bay &bay) const
{
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), bay.home.path(),
                               systemConfig.path());
    // Points the companion at the private keyring, where initTestCase stored the server password,
    // instead of the desktop session's own.
    companion.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                 secrets->busAddress());
    // Dates without an offset are read as local time, so a fixed zone keeps the --since cases the
    // same on every host.
    companion.environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // The tests compare English message texts, so the language must not follow the host's.
    companion.setLanguage(QStringLiteral("C"));
    return companion;
}

CompanionRun tst_WorkshopHistory::run(const Bay &bay, const QStringList &arguments) const
{
    return companion(bay).run(arguments);
}

// Either bay sees both bays' rows of the dongle. A `started` row is judged by the bay that
// wrote it alone (its dongle lock is there): interrupted on bay 2, just started on bay 1.
void tst_WorkshopHistory::bothMachinesRowsOfOneDongle_data()
{
    QTest::addColumn<int>("bayNumber");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("from bay 1") << 1
                                << QStringList{QStringLiteral("BAY-2/started/SN-4711"),
                                               QStringLiteral("BAY-1/installed/SN-4711")};
    QTest::newRow("from bay 2") << 2
                                << QStringList{QStringLiteral("BAY-2/interrupted/SN-4711"),
                                               QStringLiteral("BAY-1/installed/SN-4711")};
}

void tst_WorkshopHistory::bothMachinesRowsOfOneDongle()
{
    QFETCH(int, bayNumber);
    QFETCH(QStringList, rows);

    const Bay &bay = bayNumber == 1 ? bay1 : bay2;
    const CompanionRun result =
        run(bay, {QStringLiteral("history"), QStringLiteral("--serial"), serial,
                  QStringLiteral("--json")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // An empty error output shows that the server was read: when it cannot be, the companion says
    // so there.
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    const QVector<QJsonObject> objects = historyObjects(result);
    QCOMPARE(summaryOf(objects), rows);
    // The comparison above has already returned on a mismatch, so both indexes exist here. The ids
    // are checked besides the names because the names were chosen by the test.
    QCOMPARE(objects.at(0).value(QStringLiteral("machineId")).toString(), bay2.machineId);
    QCOMPARE(objects.at(1).value(QStringLiteral("machineId")).toString(), bay1.machineId);
}

void tst_WorkshopHistory::tableNamesEachRowsMachine()
{
    const CompanionRun result =
        run(bay1, {QStringLiteral("history"), QStringLiteral("--serial"), serial});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // The header, the two rows, and what this machine has still to send.
    QCOMPARE(int(result.outLines.size()), 4);
    QVERIFY2(result.outLines.at(3).startsWith(QStringLiteral("History server postgresql://")),
             qPrintable(result.out));
    QVERIFY2(result.outLines.at(0).startsWith(QStringLiteral("Started           Machine")),
             qPrintable(result.out));
    // simplified() shrinks the column padding to single spaces, so splitting gives one cell per
    // word. Day and time take cells 0 and 1, which puts the machine at 2, the serial at 3 and the
    // outcome at 7.
    const auto cells = [&result](int line) {
        return result.outLines.at(line).simplified().split(QLatin1Char(' '));
    };
    // Started (day and time), machine, serial, article, old, new, outcome.
    QCOMPARE(cells(1).mid(2, 2), (QStringList{QStringLiteral("BAY-2"), serial}));
    // value() gives an empty string for a missing cell, so a short row fails the comparison
    // instead of stopping the program.
    QCOMPARE(cells(1).value(7), QStringLiteral("started"));
    QCOMPARE(cells(2).mid(2, 2), (QStringList{QStringLiteral("BAY-1"), serial}));
    QCOMPARE(cells(2).value(7), QStringLiteral("installed"));
}

void tst_WorkshopHistory::workshopSince_data()
{
    QTest::addColumn<QStringList>("since"); // --since and its DATE, or nothing
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");

    // The view from bay 1, newest first. Its own cut-off update reads interrupted, while bay 2's
    // still reads started. Since the order is by time, each --since case expects the first few
    // entries of this list.
    const QStringList all{QStringLiteral("BAY-2/started/SN-4711"),
                          QStringLiteral("BAY-1/installed/SN-4711"),
                          QStringLiteral("BAY-1/interrupted/SN-0815"),
                          QStringLiteral("BAY-2/installed/SN-0815")};
    const QString since = QStringLiteral("--since");
    QTest::newRow("every row") << QStringList() << 0 << all << QString();
    // 1 December lies between the rows of 25 November and 10 December, so two remain. The
    // QStringList conversion gives the column its exact type, as mid() may return a plain QList.
    QTest::newRow("a day") << QStringList{since, QStringLiteral("2026-12-01")} << 0
                           << QStringList(all.mid(0, 2)) << QString();
    // A bare date counts from the start of that day, so the row of 25 November at 08:00 is
    // included and three remain.
    QTest::newRow("a day, the row's own") << QStringList{since, QStringLiteral("2026-11-25")}
                                          << 0 << QStringList(all.mid(0, 3)) << QString();
    // 15:00 at +01:00 is 14:00 UTC, three minutes before the newest row at 14:03. Were the offset
    // ignored, 15:00 would leave no row at all.
    QTest::newRow("ISO 8601 with an offset")
        << QStringList{since, QStringLiteral("2026-12-14T15:00:00+01:00")} << 0
        << QStringList(all.mid(0, 1)) << QString();
    // Read in the companion's UTC zone, 14:04 is one minute after the newest row, so the list is
    // empty, yet the run still succeeds.
    QTest::newRow("ISO 8601, local time")
        << QStringList{since, QStringLiteral("2026-12-14T14:04")} << 0 << QStringList()
        << QString();
    // The right shape but month 13: the text must be a real date, not just match the pattern.
    QTest::newRow("no such day") << QStringList{since, QStringLiteral("2026-13-45")} << 1
                                 << QStringList()
                                 << QStringLiteral("--since takes a date as yyyy-MM-dd");
    QTest::newRow("no date") << QStringList{since, QStringLiteral("yesterday")} << 1
                             << QStringList()
                             << QStringLiteral("--since takes a date as yyyy-MM-dd");
}

void tst_WorkshopHistory::workshopSince()
{
    QFETCH(QStringList, since);
    QFETCH(int, exitCode);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);

    // The option pair goes at the end; an empty list adds nothing and leaves the command without a
    // date limit.
    const CompanionRun result = run(
        bay1, QStringList{QStringLiteral("history"), QStringLiteral("--workshop"),
                          QStringLiteral("--json")}
                  + since);
    QCOMPARE(result.exitCode, exitCode);
    // Also checked for refused dates, where no row may be printed.
    QCOMPARE(summaryOf(historyObjects(result)), rows);
    if (error.isEmpty())
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    else
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
}

void tst_WorkshopHistory::workshopCsvNamesTheMachine()
{
    // Written inside the bay's home, so it is removed together with it.
    const QString file = QDir(bay2.home.path()).filePath(QStringLiteral("workshop.csv"));
    const CompanionRun result = run(bay2, {QStringLiteral("history"), QStringLiteral("--workshop"),
                                           QStringLiteral("--csv"), file});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, QStringLiteral("4 rows written to %1\n").arg(file));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // CSV lines end in CR LF, so splitting at LF leaves a CR on each line and an empty piece after
    // the last one. Hence the \r in the checks below.
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(int(lines.size()), 6); // a header, four rows and the empty end
    QVERIFY2(lines.at(0).endsWith(",copy_path,duration_ms,machine,machine_id\r"),
             lines.at(0).constData());
    // Bay 1's started row, seen from bay 2: its lock is on bay 1.
    QVERIFY2(lines.at(3).contains(",SN-0815,"), lines.at(3).constData());
    QVERIFY2(lines.at(3).contains(",started,"), lines.at(3).constData());
    QVERIFY2(lines.at(3).endsWith(",BAY-1," + bay1.machineId.toLatin1() + '\r'),
             lines.at(3).constData());
}

void tst_WorkshopHistory::workshopRefusedWithoutServer()
{
    // Only the home exists: setUpBay is not called, so no server address is configured and no
    // history has been written.
    Bay alone;
    QVERIFY(alone.home.isValid());
    const CompanionRun refused =
        run(alone, {QStringLiteral("history"), QStringLiteral("--workshop")});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(
                 QStringLiteral("no history server is configured (History/server)")),
             qPrintable(refused.err));

    // This machine's own history, as it always was.
    const CompanionRun plain = run(alone, {QStringLiteral("history")});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.out, QStringLiteral("No updates recorded.\n"));
}

// Last: the server goes down and stays down.
void tst_WorkshopHistory::serverDownShowsThisMachinesRows()
{
    QVERIFY2(server->stop(), qPrintable(server->errorString()));
    const CompanionRun result =
        run(bay1, {QStringLiteral("history"), QStringLiteral("--serial"), serial,
                   QStringLiteral("--json")});
    // A server that is down is no failure of the command: the local rows are still a valid answer.
    QCOMPARE(result.exitCode, 0);
    // Bay 2's row of this dongle was reachable only through the server, so bay 1's own row is all
    // that is left.
    QCOMPARE(summaryOf(historyObjects(result)),
             QStringList{QStringLiteral("BAY-1/installed/SN-4711")});
    // One line, with the driver's reason in it.
    const QString start = QStringLiteral("brvflashmate-cli: The history server cannot be read (");
    const QStringList lines = result.err.split(QLatin1Char('\n'));
    // Searches for the line instead of comparing the whole error output, so other lines around it
    // do no harm.
    const auto said = std::find_if(lines.begin(), lines.end(), [&start](const QString &line) {
        return line.startsWith(start);
    });
    QVERIFY2(said != lines.end(), qPrintable(result.err));
    QVERIFY2(said->endsWith(QStringLiteral("); only this machine's rows are shown.")),
             qPrintable(result.err));
    // The fixed ending is 38 characters long, so a line with an empty reason would be start plus
    // 38 and fail. More than 40 means at least three characters of reason stand between the
    // brackets.
    QVERIFY2(said->size() > start.size() + 40, qPrintable(*said));
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_WorkshopHistory)
#include "tst_workshophistory.moc"
