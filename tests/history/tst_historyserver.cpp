// A real PostgreSQL server for the workshop's shared history: reached through Qt SQL's
// PostgreSQL driver over TLS checked against the workshop's authority, taken down and brought
// back during a test.
#include "postgresserver.h"
#include "requiredtests.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtTest>

#include <memory>

namespace {

QAtomicInteger<int> connectionCount;

// A QPSQL connection of its own, removed with this object.
class ServerConnection
{
public:
    ServerConnection()
        : name(QStringLiteral("historyserver-%1").arg(connectionCount.fetchAndAddOrdered(1)))
    {
    }
    ~ServerConnection()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(name, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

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
    bool open(const PostgresServer &server, const QString &options)
    {
        return open(server, server.administrator(), server.password(), options);
    }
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
    void serverComesBackWithItsData_data();
    void serverComesBackWithItsData();

private:
    std::unique_ptr<PostgresServer> server;
};

void tst_HistoryServer::initTestCase()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        FLASHMATE_SKIP_OR_FAIL("Qt SQL's PostgreSQL driver is not installed "
                               "(libqt5sql5-psql, libqt6sql6-psql)");
    server = std::make_unique<PostgresServer>();
    if (!server->start())
        FLASHMATE_SKIP_OR_FAIL(server->errorString());
}

void tst_HistoryServer::cleanupTestCase()
{
    server.reset();
}

// Only TLS reaches the server, and only with the authority that signed its certificate.
void tst_HistoryServer::connectsOnlyWithTheServersAuthority_data()
{
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<bool>("serversAuthority");
    QTest::addColumn<bool>("connects");

    QTest::newRow("verify-full, the server's authority")
        << QStringLiteral("verify-full") << true << true;
    QTest::newRow("verify-full, another authority")
        << QStringLiteral("verify-full") << false << false;
    QTest::newRow("verify-ca, another authority") << QStringLiteral("verify-ca") << false << false;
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
    QVERIFY2(opened == connects, qPrintable(connection.errorString()));
    if (!connects)
        return;
    QSqlQuery query(connection.database());
    QVERIFY2(query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl "
                                       "WHERE pid = pg_backend_pid()")),
             qPrintable(query.lastError().text()));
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

    const QString table = killed ? QStringLiteral("before_kill") : QStringLiteral("before_stop");
    QVERIFY2(server->runSql(QStringLiteral("CREATE TABLE %1 (n integer);"
                                           "INSERT INTO %1 VALUES (42);")
                                .arg(table)),
             qPrintable(server->errorString()));
    {
        ServerConnection open;
        QVERIFY2(open.open(*server, server->verifiedConnectOptions()),
                 qPrintable(open.errorString()));
        if (killed)
            QVERIFY2(server->kill(), qPrintable(server->errorString()));
        else
            QVERIFY2(server->stop(), qPrintable(server->errorString()));
        QSqlQuery query(open.database());
        QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
    }
    ServerConnection refused;
    QVERIFY(!refused.open(*server, server->verifiedConnectOptions()));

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

QTEST_GUILESS_MAIN(tst_HistoryServer)
#include "tst_historyserver.moc"
