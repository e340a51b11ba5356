// The window's view of the workshop's history against a real PostgreSQL server: Tools > Update
// History with every machine's rows of a dongle, the notice of an update that another machine
// left unfinished, and both with the server down or not configured.
#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "historydatabase.h"
#include "historydialog.h"
#include "historyserver.h"
#include "historyserversettings.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "postgresserver.h"
#include "privatesecretservice.h"
#include "requiredtests.h"
#include "servicecredentials.h"
#include "ui_mainwindow.h"
#include "updatehistory.h"
#include "workshophistoryreader.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// Three places have to agree on it: the database role, the keyring entry and bay 2's direct
// connection. It is pasted between single quotes into the ALTER ROLE statement, so it must contain
// no quote itself.
const QString machinePassword = QStringLiteral("bay-pass-4711");
const QString otherMachine = QStringLiteral("3c2b1a09-8f7e-4d6c-9b5a-4e3d2c1b0a99");
// The expected notice text in noticeConsidersTheServersRows_data() spells this name out, so change
// both together.
const QString otherHost = QStringLiteral("BAY-2");

// A row with the started outcome stands for an update that was cut off: it keeps no end time and
// no duration. With another outcome it ends 42 seconds after its start. The uuid, machine id and
// host name stay unset for the caller or the code under test to fill in.
HistoryRow row(const QString &serial, const QDateTime &started, const QString &outcome)
{
    HistoryRow r;
    r.startedUtc = started.toUTC();
    if (outcome != UpdateHistory::startedOutcome()) {
        r.endedUtc = r.startedUtc.addSecs(42);
        r.durationMs = 42000;
    }
    r.program = QStringLiteral("brvFlashmate");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.serialNumber = serial;
    r.articleNumber = QStringLiteral("58012");
    r.oldVersion = QStringLiteral("1.00");
    r.newVersion = QStringLiteral("1.05");
    r.outcome = outcome;
    r.pid = 999999999; // no process has this id
    return r;
}

// 14:03 on the technician's clock, the day before the test's other rows.
QDateTime startedAt1403()
{
    // Given in local time because the window shows local time. row() converts it to UTC and the
    // display converts it back, so the expected texts hold in whatever time zone the test runs.
    return QDateTime(QDate(2026, 12, 16), QTime(14, 3), Qt::LocalTime);
}

// Looks a column up by its heading, since the Machine column appears only once the server's rows
// are in. The tests use -1 to check that it is absent.
int columnOf(QTableView *table, const QString &heading)
{
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        if (table->model()->headerData(column, Qt::Horizontal).toString() == heading)
            return column;
    }
    return -1;
}

// A missing heading gives a text that names it, so the failed comparison says which column was not
// there instead of showing an empty cell.
QString cell(QTableView *table, int r, const QString &heading)
{
    const int column = columnOf(table, heading);
    return column < 0 ? QStringLiteral("(no column %1)").arg(heading)
                      : table->model()->index(r, column).data().toString();
}

} // namespace

// Runs one PostgreSQL server and one private keyring for the whole class, while init() renews the
// local database, the folder and the settings for each function and each data row. Rows sent to
// the server therefore stay there from one test to the next, so each test and data row has to use
// serial numbers of its own.
class tst_WorkshopView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void historyWindowShowsEveryMachinesRows();
    void noticeConsidersTheServersRows_data();
    void noticeConsidersTheServersRows();
    void serverDownShowsThisMachinesRows();
    void withoutServerNothingIsAsked();

private:
    void insertLocal(const QVector<HistoryRow> &rows);
    void sendFromBay2(HistoryRow row);
    void openDongle(const QByteArray &serial);
    void configureServer();

    std::unique_ptr<PrivateSecretService> secrets;
    std::unique_ptr<PostgresServer> server;
    std::unique_ptr<IsolatedSettings> settings;
    // The same server in two forms: the text goes into the settings as a user would enter it, the
    // parsed address serves the keyring key and bay 2's connection.
    QString serverUrl;
    HistoryServerAddress address;
    FakeDeviceScanner devices;
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_WorkshopView::initTestCase()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        FLASHMATE_SKIP_OR_FAIL("Qt SQL's PostgreSQL driver is not installed "
                               "(libqt5sql5-psql, libqt6sql6-psql)");
    const QString missing = PrivateSecretService::unavailableReason();
    if (!missing.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(missing);
    // Before anything in this process asks for a session bus.
    secrets = std::make_unique<PrivateSecretService>();
    QVERIFY2(secrets->start(), qPrintable(secrets->errorString()));

    server = std::make_unique<PostgresServer>();
    // A server that cannot start counts as a missing requirement of the machine. Once it runs, a
    // failure of the schema, password or address steps below fails the test.
    if (!server->start())
        FLASHMATE_SKIP_OR_FAIL(server->errorString());
    // The schema goes in first, because ALTER ROLE fails unless the flashmate role already exists.
    QVERIFY2(server->runSql(HistoryServer::schemaStatements()), qPrintable(server->errorString()));
    QVERIFY2(server->runSql(
                 QStringLiteral("ALTER ROLE flashmate PASSWORD '%1'").arg(machinePassword)),
             qPrintable(server->errorString()));
    // The URL carries no password; that comes from the keyring. With verify-full the client checks
    // both the certificate's chain and its host name, so the address needs the server's CA file as
    // well.
    serverUrl = QStringLiteral("postgresql://flashmate@%1:%2/%3?sslmode=verify-full")
                    .arg(server->host())
                    .arg(server->port())
                    .arg(server->databaseName());
    address = HistoryServerAddress::parse(serverUrl, server->caCertificateFile());
    QVERIFY2(address.isUsable(), qPrintable(address.problem()));
}

void tst_WorkshopView::init()
{
    // Assigning the new folder deletes the previous one with its dongle files, kept copies and
    // exports.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The write-ahead log and shared memory files have to go together with the database, or rows
    // of an earlier test could be left beside a fresh one. Files that do not exist are simply
    // passed over.
    const QString path = HistoryDatabase::defaultPath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    devices.volumes.clear();
    // Each function's own settings and keyring entries; the server stays.
    settings = std::make_unique<IsolatedSettings>();
    // The name is that of the function, not of the data row, so the four rows of
    // noticeConsidersTheServersRows() share one keyring service.
    ServiceCredentials::setKeyringService(QStringLiteral("Flashmate workshop view %1")
                                              .arg(QLatin1String(QTest::currentTestFunction())));
    // serverDownShowsThisMachinesRows() leaves the server stopped; this brings it back for
    // whichever test comes next.
    if (!server->isRunning())
        QVERIFY2(server->start(), qPrintable(server->errorString()));
}

void tst_WorkshopView::cleanup()
{
    // Destroyed here rather than by the assignment in init(), which would build the new object
    // while the old one still existed.
    settings.reset();
}

void tst_WorkshopView::cleanupTestCase()
{
    server.reset();
    secrets.reset();
}

// History/server as the workshop's IT sets it, and the machines' password in the keyring.
void tst_WorkshopView::configureServer()
{
    settings->setUser(QString::fromLatin1(HistoryServerAddress::settingKey), serverUrl);
    settings->setUser(QString::fromLatin1(HistoryServerAddress::caCertificatesKey),
                      server->caCertificateFile());
    // Stored under the key derived from the parsed address. init() must have set the keyring
    // service before, or the entry would go under another name.
    const ServiceCredentials::Result stored = ServiceCredentials::storeInKeyring(
        HistoryServerSettings::keyringKey(address), machinePassword,
        QStringLiteral("the history server's password"));
    QVERIFY2(stored.ok, qPrintable(stored.message));
    // Loads the settings back, so that a wrong URL, certificate or password entry fails here with
    // its reason and not later as a missing Machine column.
    const HistoryServerSettings loaded = HistoryServerSettings::load();
    QVERIFY2(loaded.isUsable(), qPrintable(loaded.refusal()));
}

// Uses a database connection of its own that is closed on return, before a window opens the
// history. Rows with the started outcome go in the same way, without an end time.
void tst_WorkshopView::insertLocal(const QVector<HistoryRow> &rows)
{
    HistoryDatabase database;
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    for (const HistoryRow &r : rows)
        QVERIFY2(history.insertEnded(r) > 0, qPrintable(history.errorString()));
}

// A row that bay 2 wrote and forwarded: its own machine id and host name.
void tst_WorkshopView::sendFromBay2(HistoryRow row)
{
    // A new id on each call makes each row a separate update. The row was passed by value, so the
    // caller's copy keeps its own fields.
    row.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.machineId = otherMachine;
    row.hostName = otherHost;
    row.osUser = QStringLiteral("technician");
    // A process id that is alive here, this test's own: bay 2's rows say nothing of this
    // machine's processes.
    row.pid = QCoreApplication::applicationPid();
    row.copyPath = QStringLiteral("/home/technician/.local/share/Brevant/Flashmate/copy.brv");
    // Connects with the address and password directly, not through the settings or the keyring.
    // That is why withoutServerNothingIsAsked() can send a row while this machine has no server
    // configured.
    HistoryServer bay2(address, machinePassword);
    QVERIFY2(bay2.open(), qPrintable(bay2.errorString()));
    QVERIFY2(bay2.send({row}, otherMachine), qPrintable(bay2.errorString()));
}

// Only prepares the dongle: it writes a data file into a folder named after the serial number and
// makes that folder the one volume the fake scanner reports. The caller still has to trigger
// action_Open.
void tst_WorkshopView::openDongle(const QByteArray &serial)
{
    const QString root = dir->filePath(QString::fromLatin1(serial));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(BrvHeaderBuilder()
                .articleNumber("58012")
                .serialNumber(serial)
                .vin("WVWZZZ1JZXW000001")
                .version(1, 0)
                .writeTo(root + QStringLiteral("/firmware.brv")));
    devices.volumes = {FakeDeviceScanner::volume(root)};
}

void tst_WorkshopView::historyWindowShowsEveryMachinesRows()
{
    configureServer();
    // SN-6002 is there to be filtered out. Bay 2's row of SN-6001 starts one day after this
    // machine's, so it is expected first in the table.
    insertLocal({row(QStringLiteral("SN-6001"), startedAt1403().addDays(-1),
                     QStringLiteral("installed")),
                 row(QStringLiteral("SN-6002"), startedAt1403(), QStringLiteral("installed"))});
    sendFromBay2(row(QStringLiteral("SN-6001"), startedAt1403(), QStringLiteral("busy")));

    HistoryDialog dialog;
    // Qt's fade of the filter's clear button would still run when the dialog goes, and its
    // animation outlive the test; it is not what this test looks at.
    dialog.serialFilter->setClearButtonEnabled(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.serialFilter->setText(QStringLiteral("SN-6001"));
    // This machine's row at once, before the server answers.
    QCOMPARE(dialog.table->model()->rowCount(), 1);
    // Without the server's rows the table has no Machine column, so its later appearance shows
    // that they have arrived.
    QCOMPARE(columnOf(dialog.table, QStringLiteral("Machine")), -1);

    // Waits for the column while events are processed. The row count after it is compared without
    // waiting, so the column and the server's rows have to arrive together.
    QTRY_COMPARE(columnOf(dialog.table, QStringLiteral("Machine")), 1);
    QCOMPARE(dialog.table->model()->rowCount(), 2);
    QCOMPARE(cell(dialog.table, 0, QStringLiteral("Machine")), otherHost);
    QCOMPARE(cell(dialog.table, 0, QStringLiteral("Outcome")), QStringLiteral("busy"));
    QCOMPARE(cell(dialog.table, 0, QStringLiteral("Started")),
             startedAt1403().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(cell(dialog.table, 1, QStringLiteral("Machine")), QHostInfo::localHostName());
    QCOMPARE(cell(dialog.table, 1, QStringLiteral("Outcome")), QStringLiteral("installed"));
    for (int r = 0; r < 2; ++r)
        QCOMPARE(cell(dialog.table, r, QStringLiteral("Serial number")),
                 QStringLiteral("SN-6001"));
    QCOMPARE(dialog.status->text(), QStringLiteral("Updates shown: 2"));
    QVERIFY(!dialog.serverStatus->isVisible());

    // The export writes what the table shows.
    const QString target = dir->filePath(QStringLiteral("history.csv"));
    QString why;
    QVERIFY2(dialog.exportTo(target, &why), qPrintable(why));
    QFile csv(target);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The commas on both sides match the serial number as a whole field, once for each exported
    // row. The cast is needed because count() returns int in Qt 5 and qsizetype in Qt 6, and
    // QCOMPARE wants equal types.
    QCOMPARE(int(csv.readAll().count(",SN-6001,")), 2);
}

// The later of the two updates decides. Bay 2's starts at 14:03; -60 puts this machine's at 13:03,
// so bay 2's outcome counts, and 30 puts it at 14:33, so this machine's own notice stays.
void tst_WorkshopView::noticeConsidersTheServersRows_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("outcome");   // of bay 2's row, started at 14:03
    QTest::addColumn<int>("localMinutes");  // this machine's interrupted row, after 14:03
    QTest::addColumn<QString>("notice");    // empty: none; "local": this machine's notice

    const QString elsewhere = QStringLiteral("The last update of this dongle was interrupted on "
                                             "BAY-2 at 14:03; a kept copy is on that machine.");
    QTest::newRow("bay 2's update cut off after this machine's")
        << "SN-7001" << UpdateHistory::startedOutcome() << -60 << elsewhere;
    QTest::newRow("bay 2's update left the dongle needing attention")
        << "SN-7002" << "dongle needs attention" << -60 << elsewhere;
    // A completed update that came later settles the earlier interruption, so the notice shown at
    // first has to disappear.
    QTest::newRow("bay 2 completed an update after this machine's")
        << "SN-7003" << "installed" << -60 << QString();
    QTest::newRow("this machine's cut-off update came after bay 2's")
        << "SN-7004" << UpdateHistory::startedOutcome() << 30 << QStringLiteral("local");
}

void tst_WorkshopView::noticeConsidersTheServersRows()
{
    QFETCH(QString, serial);
    QFETCH(QString, outcome);
    QFETCH(int, localMinutes);
    QFETCH(QString, notice);

    configureServer();
    // This machine cut off an update of the dongle too, and kept a copy of its data file.
    HistoryRow ours = row(serial, startedAt1403().addSecs(localMinutes * 60),
                          UpdateHistory::startedOutcome());
    // The file is left empty: the test looks only at whether the restore button is offered and
    // never presses it.
    ours.copyPath = dir->filePath(QStringLiteral("kept.brv"));
    QFile copy(ours.copyPath);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    insertLocal({ours});
    sendFromBay2(row(serial, startedAt1403(), outcome));

    MainWindow window(devices);
    openDongle(serial.toLatin1());
    window.ui->action_Open->trigger();
    QCOMPARE(window.ui->lbl_SN->text(), serial);
    QLabel *label = window.ui->lbl_LastUpdateNotice;
    QToolButton *restore = window.ui->button_RestoreKeptDataFile;
    // This machine's notice first, as without a server.
    const QString local = QStringLiteral("The last update of this dongle on %1 did not complete. "
                                         "A copy of its old data file is kept.")
                              .arg(ours.startedUtc.toLocalTime().toString(
                                  QStringLiteral("yyyy-MM-dd HH:mm")));
    QCOMPARE(label->text(), local);
    // The window is never shown, so isVisible() would be false throughout; isVisibleTo() tells
    // whether the label would appear if it were.
    QVERIFY(label->isVisibleTo(&window));
    QVERIFY(restore->isVisibleTo(&window));

    auto *reader = window.findChild<WorkshopHistoryReader *>();
    QVERIFY(reader);
    // The spy records only signals emitted after it is made, so nothing that runs the event loop
    // may be put between opening the dongle and this line.
    QSignalSpy read(reader, &WorkshopHistoryReader::rowsRead);
    QVERIFY(read.wait(30000));
    QCOMPARE(read.first().first().toString(), serial);
    // The signal alone does not prove that the server answered; this rules out a result made of
    // local rows only.
    QVERIFY2(reader->rows().fromServer, qPrintable(reader->rows().serverProblem));
    if (notice == QLatin1String("local")) {
        QCOMPARE(label->text(), local);
        QVERIFY(label->isVisibleTo(&window));
        QVERIFY(restore->isVisibleTo(&window));
    } else {
        QCOMPARE(label->isVisibleTo(&window), !notice.isEmpty());
        if (!notice.isEmpty())
            QCOMPARE(label->text(), notice);
        // The copy bay 2 kept is not this machine's to restore.
        QVERIFY(!restore->isVisibleTo(&window));
    }
}

void tst_WorkshopView::serverDownShowsThisMachinesRows()
{
    configureServer();
    insertLocal({row(QStringLiteral("SN-8001"), startedAt1403(), QStringLiteral("installed"))});
    // Has to be sent while the server still runs. It starts at 14:13, ten minutes after the local
    // row, and must not show up once the server is down.
    sendFromBay2(row(QStringLiteral("SN-8001"), startedAt1403().addSecs(600),
                     QStringLiteral("installed")));
    QVERIFY2(server->stop(), qPrintable(server->errorString()));

    HistoryDialog dialog;
    // Qt's fade of the filter's clear button would still run when the dialog goes, and its
    // animation outlive the test; it is not what this test looks at.
    dialog.serialFilter->setClearButtonEnabled(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.serialFilter->setText(QStringLiteral("SN-8001"));
    // isVisible() works here because the dialog was shown. The long limit leaves time for the
    // connection attempt to fail.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.serverStatus->isVisible(), 30000);
    const QString line = dialog.serverStatus->text();
    // The reason in the parentheses varies with the failure, so only the fixed text around it is
    // compared.
    QVERIFY2(line.startsWith(QStringLiteral("The history server cannot be read (")),
             qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("); only this machine's rows are shown.")),
             qPrintable(line));
    QCOMPARE(dialog.table->model()->rowCount(), 1);
    QCOMPARE(columnOf(dialog.table, QStringLiteral("Machine")), -1);
    QCOMPARE(dialog.status->text(), QStringLiteral("Updates shown: 1"));
}

void tst_WorkshopView::withoutServerNothingIsAsked()
{
    insertLocal({row(QStringLiteral("SN-9001"), startedAt1403(), QStringLiteral("installed"))});
    // Bay 2's cut-off update at 14:13 is later than the local one at 14:03 and would call for a
    // notice if the server were asked.
    sendFromBay2(row(QStringLiteral("SN-9001"), startedAt1403().addSecs(600),
                     UpdateHistory::startedOutcome()));

    HistoryDialog dialog;
    dialog.serialFilter->setClearButtonEnabled(false); // its fade would outlive the test
    dialog.serialFilter->setText(QStringLiteral("SN-9001"));
    // The reader is created only for a configured server, so its absence shows that no query can
    // be under way, without having to wait for one.
    QVERIFY(!dialog.findChild<WorkshopHistoryReader *>());
    QCOMPARE(dialog.table->model()->rowCount(), 1);
    QCOMPARE(columnOf(dialog.table, QStringLiteral("Machine")), -1);

    MainWindow window(devices);
    openDongle("SN-9001");
    window.ui->action_Open->trigger();
    QCOMPARE(window.ui->lbl_SN->text(), QStringLiteral("SN-9001"));
    QVERIFY(!window.findChild<WorkshopHistoryReader *>());
    QVERIFY(!window.ui->lbl_LastUpdateNotice->isVisibleTo(&window));
}

QTEST_MAIN(tst_WorkshopView)
#include "tst_workshopview.moc"
