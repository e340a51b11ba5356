#include "historyserveraddress.h"

#include <QtTest>

// The history server's address: which ones may be used, and what the driver is given.
class tst_HistoryServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void usableAddresses_data();
    void usableAddresses();
    void refusedAddresses_data();
    void refusedAddresses();
    void noServerIsNoProblem();
    void caFileIsQuotedForTheDriver();
};

void tst_HistoryServerAddress::usableAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");

    QTest::newRow("remote, verify-full")
        << "postgresql://flashmate@db.workshop.example:5432/flashmate?sslmode=verify-full"
        << "db.workshop.example" << 5432 << "flashmate" << "flashmate" << "sslmode=verify-full";
    QTest::newRow("remote, verify-ca, default port")
        << "postgres://bay2@10.0.0.5/history?sslmode=verify-ca"
        << "10.0.0.5" << 5432 << "history" << "bay2" << "sslmode=verify-ca";
    QTest::newRow("loopback without TLS")
        << "postgresql://flashmate@127.0.0.1:6543/flashmate" << "127.0.0.1" << 6543
        << "flashmate" << "flashmate" << "";
    QTest::newRow("localhost, TLS not verified")
        << "postgresql://flashmate@localhost/flashmate?sslmode=require" << "localhost" << 5432
        << "flashmate" << "flashmate" << "sslmode=require";
    QTest::newRow("IPv6 loopback") << "postgresql://flashmate@[::1]/flashmate"
                                   << "::1" << 5432 << "flashmate" << "flashmate" << "";
    QTest::newRow("Unix socket")
        << "postgresql://flashmate@/flashmate?host=/run/postgresql" << "/run/postgresql"
        << 5432 << "flashmate" << "flashmate" << "";
}

void tst_HistoryServerAddress::usableAddresses()
{
    QFETCH(QString, text);
    const HistoryServerAddress address = HistoryServerAddress::parse(text);
    QVERIFY2(address.isUsable(), qPrintable(address.problem()));
    QTEST(address.hostName(), "host");
    QTEST(address.port(), "port");
    QTEST(address.databaseName(), "database");
    QTEST(address.userName(), "user");
    QTEST(address.connectOptions(), "options");
}

void tst_HistoryServerAddress::refusedAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("remote without sslmode")
        << "postgresql://flashmate@db.workshop.example/flashmate"
        << "a server on another machine needs sslmode=verify-full";
    QTest::newRow("remote, TLS without a certificate check")
        << "postgresql://flashmate@db.workshop.example/flashmate?sslmode=require"
        << "sslmode require does not check the server's certificate";
    QTest::newRow("remote, TLS off")
        << "postgresql://flashmate@192.168.1.20/flashmate?sslmode=disable"
        << "sslmode disable does not check";
    QTest::newRow("unknown sslmode")
        << "postgresql://flashmate@localhost/flashmate?sslmode=verify-fully"
        << "sslmode verify-fully is unknown";
    QTest::newRow("a password in the URL")
        << "postgresql://flashmate:secret@localhost/flashmate"
        << "keep it in the keyring with brvflashmate-cli login --history";
    QTest::newRow("another scheme") << "https://db.workshop.example/flashmate"
                                    << "it is no postgresql:// URL";
    QTest::newRow("no database") << "postgresql://flashmate@localhost/" << "names no database";
    QTest::newRow("no user") << "postgresql://localhost/flashmate" << "names no user";
    QTest::newRow("no host") << "postgresql:///flashmate" << "names no host";
    QTest::newRow("no URL") << "postgresql://flash mate:secret@[db/flashmate" << "is no URL";
}

void tst_HistoryServerAddress::refusedAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const HistoryServerAddress address = HistoryServerAddress::parse(text);
    QVERIFY(address.isConfigured());
    QVERIFY(!address.isUsable());
    QVERIFY2(address.problem().contains(reason), qPrintable(address.problem()));
    // A password, even of an address refused, is never repeated.
    QVERIFY2(!address.problem().contains(QLatin1String("secret")), qPrintable(address.problem()));
    QVERIFY(!address.displayText().contains(QLatin1String("secret")));
}

void tst_HistoryServerAddress::noServerIsNoProblem()
{
    const HistoryServerAddress address = HistoryServerAddress::parse(QStringLiteral("  "));
    QVERIFY(!address.isConfigured());
    QVERIFY(!address.isUsable());
    QVERIFY(address.problem().isEmpty());
}

void tst_HistoryServerAddress::caFileIsQuotedForTheDriver()
{
    const QString text =
        QStringLiteral("postgresql://flashmate@db.workshop.example/flashmate?sslmode=verify-full");
    const HistoryServerAddress spaced =
        HistoryServerAddress::parse(text, QStringLiteral("/etc/work shop/it's-ca.pem"));
    QVERIFY(spaced.isUsable());
    QCOMPARE(spaced.connectOptions(),
             QStringLiteral("sslmode=verify-full;sslrootcert='/etc/work shop/it\\'s-ca.pem'"));

    // The driver splits at semicolons: a file name holding one would smuggle in options.
    const HistoryServerAddress smuggling =
        HistoryServerAddress::parse(text, QStringLiteral("/tmp/ca.pem;sslmode=disable"));
    QVERIFY(!smuggling.isUsable());
    QVERIFY(smuggling.problem().contains(QLatin1String("holds a semicolon")));
}

QTEST_GUILESS_MAIN(tst_HistoryServerAddress)
#include "tst_historyserveraddress.moc"
