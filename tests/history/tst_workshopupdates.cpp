// The companion updating a dongle with a workshop history server configured: the server set
// up and the machine's password stored by the companion's own commands, the update's rows
// reaching a real PostgreSQL server by the background sender, and an update that goes on as
// before while the server is down or refuses the login.
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "faultydonglevolume.h"
#include "historydatabase.h"
#include "historysender.h"
#include "httpsupdateservice.h"
#include "postgresserver.h"
#include "privatesecretservice.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "updatehistory.h"

#include <QLockFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass-4711");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString machinePassword = QStringLiteral("bay-pass-0815");
const QByteArray oldImage = DongleImages::withPartNumbers(0, 300000, 3);
const QByteArray newImage = DongleImages::withPartNumbers(5, 400000, 7);
// The sender's first pause after a failed send: short, so that a test sees its retries.
const QString firstPauseMs = QStringLiteral("200");
constexpr int arrivalTimeoutMs = 60000;

} // namespace

class tst_WorkshopUpdates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void updateReachesTheServer_data();
    void updateReachesTheServer();
    void serverSetUpRefusesANewerSchema();

private:
    CompanionProcess companion() const;
    CompanionRun run(const QStringList &arguments, const QByteArray &input = QByteArray());
    CompanionRun update();
    bool configureServer(const QString &caFile);
    QString serverRows(const QString &serialNumber);

    HttpsUpdateService service;
    std::unique_ptr<PrivateSecretService> secrets;
    std::unique_ptr<PostgresServer> server;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<FaultyDongleVolume> dongle;
};

void tst_WorkshopUpdates::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        FLASHMATE_SKIP_OR_FAIL("Qt SQL's PostgreSQL driver is not installed "
                               "(libqt5sql5-psql, libqt6sql6-psql)");
    const QString noKeyring = PrivateSecretService::unavailableReason();
    if (!noKeyring.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(noKeyring);
    secrets = std::make_unique<PrivateSecretService>();
    if (!secrets->start())
        FLASHMATE_SKIP_OR_FAIL(secrets->errorString());
    server = std::make_unique<PostgresServer>();
    if (!server->start())
        FLASHMATE_SKIP_OR_FAIL(server->errorString());

    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());

    // The administrator sets the server up with the companion, as the README tells.
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(configureServer(server->caCertificateFile()));
    const CompanionRun setUp =
        run({QStringLiteral("history"), QStringLiteral("--server-setup"), QStringLiteral("--user"),
             server->administrator()},
            server->password().toUtf8() + '\n');
    QVERIFY2(setUp.exitCode == 0, qPrintable(setUp.err));
    QVERIFY2(setUp.out.contains(QStringLiteral("(schema version 1)")), qPrintable(setUp.out));
    QVERIFY2(server->runSql(
                 QStringLiteral("ALTER ROLE flashmate PASSWORD '%1'").arg(machinePassword)),
             qPrintable(server->errorString()));
}

void tst_WorkshopUpdates::cleanupTestCase()
{
    server.reset();
    secrets.reset();
}

void tst_WorkshopUpdates::init()
{
    if (!server || !server->isRunning())
        QVERIFY2(server && server->start(), qPrintable(server ? server->errorString() : QString()));
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    const QString path = HistoryDatabase::defaultPath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QVERIFY(server->runSql(QStringLiteral("DELETE FROM flashmate.installations")));
    QVERIFY(configureServer(server->caCertificateFile()));
    // The machine's password, in the keyring only.
    const CompanionRun login =
        run({QStringLiteral("login"), QStringLiteral("--history")}, machinePassword.toUtf8() + '\n');
    QVERIFY2(login.exitCode == 0, qPrintable(login.err));
}

// No sender outlives its test: each gives up or finishes within its pauses.
void tst_WorkshopUpdates::cleanup()
{
    QLockFile sender(HistorySender::lockPath(HistoryDatabase::defaultPath()));
    QVERIFY2(sender.tryLock(arrivalTimeoutMs), "a history sender is still running");
    dongle.reset();
}

CompanionProcess tst_WorkshopUpdates::companion() const
{
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home->path());
    companion.useTestDataFolder();
    companion.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                 secrets->busAddress());
    companion.environment.insert(QStringLiteral("FLASHMATE_HISTORY_SEND_PAUSE_MS"), firstPauseMs);
    return companion;
}

CompanionRun tst_WorkshopUpdates::run(const QStringList &arguments, const QByteArray &input)
{
    return companion().run(arguments, input);
}

// One update of the dongle, which reboots once the new file is saved.
CompanionRun tst_WorkshopUpdates::update()
{
    FaultyDongleVolume *rebooting = dongle.get();
    const auto watcher = [rebooting](QProcess &, const QByteArray &out) mutable {
        if (rebooting && out.contains("New Firmware saved. Trying Reboot.")) {
            rebooting->unplug();
            rebooting = nullptr;
        }
    };
    return companion().run({QStringLiteral("update"), QStringLiteral("--yes")}, QByteArray(),
                           watcher);
}

bool tst_WorkshopUpdates::configureServer(const QString &caFile)
{
    CompanionSettings settings(home->filePath(QStringLiteral("config")));
    return settings.writeService(service.baseUrl().toString(), serviceUser, servicePassword)
           && settings.set(
               {{QStringLiteral("History/server"),
                 QStringLiteral("postgresql://flashmate@%1:%2/%3?sslmode=verify-full")
                     .arg(server->host())
                     .arg(server->port())
                     .arg(server->databaseName())},
                {QStringLiteral("History/caCertificates"), caFile}});
}

// "<count> <outcomes>" of a dongle's rows on the server, as its administrator sees them.
QString tst_WorkshopUpdates::serverRows(const QString &serialNumber)
{
    QString output;
    if (!server->runSql(QStringLiteral("SELECT count(*) || ' ' || coalesce(string_agg(outcome, "
                                       "',' ORDER BY outcome), '') FROM "
                                       "flashmate.installations WHERE serial_number = '%1'")
                            .arg(serialNumber),
                        &output)) {
        return server->errorString();
    }
    return output.trimmed();
}

void tst_WorkshopUpdates::updateReachesTheServer_data()
{
    QTest::addColumn<QString>("serverDuringUpdate");
    QTest::addColumn<QString>("waitingLine");

    QTest::newRow("server up") << QStringLiteral("up") << QString();
    // The update ends as it would without a server; its row waits and goes once it is back.
    QTest::newRow("server down") << QStringLiteral("down")
                                 << QStringLiteral("1 row(s) waiting to be sent.");
    // A refused login is said where the technician looks; the update is not touched.
    QTest::newRow("wrong password") << QStringLiteral("wrong password")
                                    << QStringLiteral("password authentication failed");
    QTest::newRow("wrong authority") << QStringLiteral("wrong authority")
                                     << QStringLiteral("1 row(s) waiting to be sent.");
}

void tst_WorkshopUpdates::updateReachesTheServer()
{
    QFETCH(QString, serverDuringUpdate);
    QFETCH(QString, waitingLine);

    QString why;
    dongle = TestDongles::faulty(oldImage, FaultyDongleVolume::Faults(), &why);
    if (!dongle)
        FLASHMATE_SKIP_OR_FAIL(why);
    if (serverDuringUpdate == QLatin1String("down"))
        QVERIFY2(server->stop(), qPrintable(server->errorString()));
    if (serverDuringUpdate == QLatin1String("wrong password")) {
        const CompanionRun login = run({QStringLiteral("login"), QStringLiteral("--history")},
                                       QByteArrayLiteral("not-the-password\n"));
        QVERIFY2(login.exitCode == 0, qPrintable(login.err));
    }
    if (serverDuringUpdate == QLatin1String("wrong authority"))
        QVERIFY(configureServer(server->otherCaCertificateFile()));

    const CompanionRun updated = update();
    QVERIFY2(updated.exitCode == 0, qPrintable(updated.err));
    {
        HistoryDatabase database;
        QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
        const std::optional<HistoryRow> row =
            UpdateHistory(database).lastRow(QStringLiteral("SN-4711"));
        QVERIFY(row);
        QCOMPARE(row->outcome, QStringLiteral("installed"));
    }

    if (!waitingLine.isEmpty()) {
        // `history` says what waits and why the last send failed.
        QTRY_VERIFY_WITH_TIMEOUT(run({QStringLiteral("history")}).out.contains(waitingLine),
                                 arrivalTimeoutMs);
        const CompanionRun history = run({QStringLiteral("history")});
        QVERIFY2(history.out.contains(QStringLiteral("The last send failed at")),
                 qPrintable(history.out));
        // The support information says the same, and where the address came from.
        const CompanionRun support = run({QStringLiteral("support")});
        QVERIFY2(support.out.contains(waitingLine), qPrintable(support.out));
        QVERIFY2(support.out.contains(QStringLiteral("History/server: postgresql://flashmate@")),
                 qPrintable(support.out));
        QVERIFY2(!support.out.contains(machinePassword), "the support information holds the "
                                                         "history server's password");
        if (serverDuringUpdate == QLatin1String("down")) {
            QVERIFY2(server->start(), qPrintable(server->errorString()));
        } else {
            QCOMPARE(serverRows(QStringLiteral("SN-4711")), QStringLiteral("0"));
            // The workshop's IT mends the setting; the next start sends.
            QVERIFY(configureServer(server->caCertificateFile()));
            const CompanionRun login = run({QStringLiteral("login"), QStringLiteral("--history")},
                                           machinePassword.toUtf8() + '\n');
            QVERIFY2(login.exitCode == 0, qPrintable(login.err));
        }
    }
    // Every start sends what waits; the started row and its end are one row on the server.
    QTRY_VERIFY_WITH_TIMEOUT(run({QStringLiteral("history")})
                                 .out.contains(QStringLiteral("every row sent.")),
                             arrivalTimeoutMs);
    QCOMPARE(serverRows(QStringLiteral("SN-4711")), QStringLiteral("1 installed"));
}

// A server set up by a newer Flashmate is not written to, and the set-up says why.
void tst_WorkshopUpdates::serverSetUpRefusesANewerSchema()
{
    QVERIFY(server->runSql(
        QStringLiteral("INSERT INTO flashmate.schema_version (version) VALUES (2)")));
    const auto restore = qScopeGuard([this] {
        server->runSql(QStringLiteral("DELETE FROM flashmate.schema_version WHERE version = 2"));
    });
    const CompanionRun setUp =
        run({QStringLiteral("history"), QStringLiteral("--server-setup"), QStringLiteral("--user"),
             server->administrator()},
            server->password().toUtf8() + '\n');
    QCOMPARE(setUp.exitCode, 1);
    QVERIFY2(setUp.err.contains(QStringLiteral("has schema version 2, newer than this "
                                               "program's 1")),
             qPrintable(setUp.err));
}

QTEST_GUILESS_MAIN(tst_WorkshopUpdates)
#include "tst_workshopupdates.moc"
