// brvflashmate-cli config: which value is in effect and where it came from, and --test against
// the local HTTPS service. The password is never shown.
#include "companionprocess.h"
#include "companionsettings.h"
#include "httpsupdateservice.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

namespace {

// The answer the service gives unless a row replaces it. It has an entry for article 58012, the
// one that testAsksTheService passes to check, so a failure there comes from the login or the
// manifest text and not from an article without an entry.
const QByteArray goodManifest("<firmware><model id=\"58012\" version=\"1.05\" "
                              "url=\"https://127.0.0.1:1/fw.bin\"/></firmware>");

// The service is set to this login in initTestCase. The name may appear in the output, but the
// password is searched for as plain text, so it has to be a string that nothing else in the output
// contains.
const QString serviceUser = QStringLiteral("svc-config-118");
const QString servicePassword = QStringLiteral("Cfg-pass#4410");

QString certificate(const char *name)
{
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/") + QLatin1String(name);
}

// A user's and a system-wide settings folder of the test's own.
struct Desk
{
    // The process is given the same home and system folder that `user` and `system` write to, so
    // what a test stores through them is what the companion reads.
    Desk()
        : user(home.filePath(QStringLiteral("config")))
        , system(systemFolder())
        , companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(), systemFolder())
    {
        QDir().mkpath(QFileInfo(userFile()).path());
        QDir().mkpath(QFileInfo(systemFile()).path());
    }
    QString systemFolder() const { return home.filePath(QStringLiteral("system")); }
    QString userFile() const { return user.file(); }
    QString systemFile() const { return system.file(); }
    // Calls add up: two keys set one after the other in the same file are both expected to be in
    // effect. On a failed write QVERIFY leaves this function, not the test that called it.
    static void set(const CompanionSettings &settings, const QString &key, const QString &value)
    {
        QVERIFY(settings.set({{key, value}}));
    }

    // Must stay the first member. Members are built in the order they are declared, and the three
    // below take their paths from this folder; it is also destroyed last, after the objects that
    // use it.
    QTemporaryDir home;
    CompanionSettings user;
    CompanionSettings system;
    CompanionProcess companion;
};

} // namespace

// The tests share one running service but build a Desk for each row, so settings do not carry over
// from row to row, while what is set on the service stays until it is set again.
class tst_CompanionConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsWhereEachValueComesFrom_data();
    void showsWhereEachValueComesFrom();
    void namesAnUnreadableFile_data();
    void namesAnUnreadableFile();
    void hidesTheQueryOfTheAddress_data();
    void hidesTheQueryOfTheAddress();
    void testAsksTheService_data();
    void testAsksTheService();

private:
    // Trusted only through the CA file of the settings.
    HttpsUpdateService service;
};

void tst_CompanionConfig::initTestCase()
{
    // The companion accepts this certificate because rows store the same file under
    // UpdateService/caCertificates; a new row that has to connect needs that key too. If the start
    // fails, Qt Test runs none of the test functions.
    QVERIFY2(service.start(certificate("untrusted-cert.pem"), certificate("untrusted-key.pem")),
             qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setManifest(goodManifest);
}

void tst_CompanionConfig::showsWhereEachValueComesFrom_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void tst_CompanionConfig::showsWhereEachValueComesFrom()
{
    QFETCH(bool, json);
    Desk desk;
    const QString address = service.baseUrl().toString();
    // Two keys go to each file, so the output has to name the origin key by key: address and
    // password from the user's file, login name and CA file from the system-wide one.
    desk.set(desk.user, QStringLiteral("UpdateService/baseUrl"), address);
    desk.set(desk.user, QStringLiteral("UpdateService/password"), servicePassword);
    desk.set(desk.system, QStringLiteral("UpdateService/userName"), serviceUser);
    desk.set(desk.system, QStringLiteral("UpdateService/caCertificates"),
             certificate("untrusted-cert.pem"));

    const CompanionRun run =
        desk.companion.run(json ? QStringList{QStringLiteral("config"), QStringLiteral("--json")}
                                : QStringList{QStringLiteral("config")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!(run.out + run.err).contains(servicePassword), qPrintable(run.out + run.err));

    // key, value, origin
    const QVector<QStringList> expected{
        {QStringLiteral("UpdateService/baseUrl"), address, desk.userFile()},
        {QStringLiteral("UpdateService/userName"), serviceUser, desk.systemFile()},
        {QStringLiteral("UpdateService/password"), QStringLiteral("set (not shown)"),
         desk.userFile()},
        {QStringLiteral("UpdateService/caCertificates"),
         certificate("untrusted-cert.pem")
             + QStringLiteral(" (1 certificate(s) added to the system's)"),
         desk.systemFile()},
    };
    if (!json) {
        for (const QStringList &setting : expected) {
            const QString line =
                QStringLiteral("%1 = %2  (from %3)").arg(setting.at(0), setting.at(1), setting.at(2));
            QVERIFY2(run.outLines.contains(line), qPrintable(line + QLatin1Char('\n') + run.out));
        }
        QVERIFY2(run.outLines.contains(QStringLiteral("Proxy: none")), qPrintable(run.out));
        QVERIFY2(run.outLines.contains(QStringLiteral(
                     "Manifest keys: Manifest signatures not checked: no key pinned")),
                 qPrintable(run.out));
        return;
    }
    // The settings, then the result.
    QCOMPARE(run.outLines.size(), 2);
    const QJsonObject object = QJsonDocument::fromJson(run.outLines.first().toUtf8()).object();
    QCOMPARE(object.value(QStringLiteral("event")).toString(), QStringLiteral("settings"));
    QCOMPARE(object.value(QStringLiteral("command")).toString(), QStringLiteral("config"));
    const QJsonObject result = QJsonDocument::fromJson(run.outLines.last().toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    // The default of -1 keeps an absent exit code from being read as success.
    QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(-1), 0);
    const QJsonArray settings = object.value(QStringLiteral("settings")).toArray();
    // The loop below goes by position: the sizes must agree first, and the settings have to come
    // in the order of `expected`.
    QCOMPARE(settings.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject setting = settings.at(i).toObject();
        QCOMPARE(setting.value(QStringLiteral("key")).toString(), expected.at(i).at(0));
        QCOMPARE(setting.value(QStringLiteral("value")).toString(), expected.at(i).at(1));
        QCOMPARE(setting.value(QStringLiteral("origin")).toString(), expected.at(i).at(2));
    }
}

void tst_CompanionConfig::namesAnUnreadableFile_data()
{
    QTest::addColumn<bool>("randomBytes"); // false: a file that cannot be read
    QTest::addColumn<QString>("problem");  // empty: the system's words
    QTest::newRow("cannot be read") << false << QString();
    QTest::newRow("random bytes") << true
                                  << QStringLiteral("it is not in the settings file format");
}

// A system-wide file the user cannot read, or that is no settings file: the address it holds
// is not the one in effect.
void tst_CompanionConfig::namesAnUnreadableFile()
{
    QFETCH(bool, randomBytes);
    QFETCH(QString, problem);
    Desk desk;
    QFile::remove(desk.systemFile());
    if (randomBytes) {
        // The file can be opened but not parsed: control characters, a section name without its
        // closing bracket and a quote left open. The space after \x02 also ends the escape.
        QVERIFY(desk.system.writeText("\x01\x02 no [settings\n\"key=1\n"));
    } else if (::geteuid() == 0) {
        // root reads any file: a folder in its place cannot be read either
        QVERIFY(QDir().mkpath(desk.systemFile()));
    } else {
        // Written first, since the file cannot be written once its permissions are gone. With no
        // permission bits left the owner cannot read it either, and the temporary folder can still
        // be deleted, because that depends on the folder's rights.
        desk.set(desk.system, QStringLiteral("UpdateService/userName"), serviceUser);
        QVERIFY(QFile::setPermissions(desk.systemFile(), QFileDevice::Permissions()));
    }
    const CompanionRun run = desk.companion.run({QStringLiteral("config")});
    QCOMPARE(run.exitCode, 0);
    // For random bytes the prefix includes the cause. For the other row `problem` is empty and the
    // prefix stops after the second colon, so whatever the system says about the error is
    // accepted.
    const QString prefix =
        QStringLiteral("Unreadable settings file: %1: %2").arg(desk.systemFile(), problem);
    QVERIFY2(std::any_of(run.outLines.cbegin(), run.outLines.cend(),
                         [&](const QString &line) { return line.startsWith(prefix); }),
             qPrintable(run.out));
    QVERIFY2(run.err.contains(
                 QStringLiteral("Flashmate: cannot read the settings file %1: ").arg(desk.systemFile())),
             qPrintable(run.err));
    // No row stores an address in either file, so the one compiled in is in effect, and its origin
    // is given in words instead of a path.
    QVERIFY2(run.outLines.contains(QStringLiteral("UpdateService/baseUrl = %1  (from the build's default)")
                                       .arg(QStringLiteral(FLASHMATE_UPDATE_BASE_URL))),
             qPrintable(run.out));
}

// A token in the address's query is as secret as the login: printed, the query is "?…".
void tst_CompanionConfig::hidesTheQueryOfTheAddress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("config") << QStringList{QStringLiteral("config")} << true << 0;
    QTest::newRow("config --json")
        << QStringList{QStringLiteral("config"), QStringLiteral("--json")} << true << 0;
    QTest::newRow("config --test, the service answers")
        << QStringList{QStringLiteral("config"), QStringLiteral("--test")} << true << 0;
    QTest::newRow("config --test, nobody answers")
        << QStringList{QStringLiteral("config"), QStringLiteral("--test")} << false << 4;
    QTest::newRow("check, nobody answers")
        << QStringList{QStringLiteral("check"), QStringLiteral("--article"),
                       QStringLiteral("58012")}
        << false << 4;
}

void tst_CompanionConfig::hidesTheQueryOfTheAddress()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, reachable);
    QFETCH(int, exitCode);
    const QString token = QStringLiteral("Tok-SECRET-991");
    Desk desk;
    QUrl address =
        reachable ? service.baseUrl() : QUrl(QStringLiteral("https://127.0.0.1:1/api/"));
    // The stored address carries two things to hide, a token in the query and a login name before
    // the host. Both are searched for below.
    address.setQuery(QStringLiteral("token=") + token);
    address.setUserName(QStringLiteral("login-in-url"));
    desk.set(desk.user, QStringLiteral("UpdateService/baseUrl"), address.toString());
    desk.set(desk.user, QStringLiteral("UpdateService/userName"), serviceUser);
    desk.set(desk.user, QStringLiteral("UpdateService/password"), servicePassword);
    desk.set(desk.user, QStringLiteral("UpdateService/caCertificates"),
             certificate("untrusted-cert.pem"));

    const CompanionRun run = desk.companion.run(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    const QString said = run.out + run.err;
    QVERIFY2(!said.contains(token), qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String("login-in-url")), qPrintable(said));
    if (arguments.first() != QLatin1String("config"))
        return;
    // The expected text is built by cutting login and query and adding a question mark with the
    // ellipsis character: an address ending in /api/?token=x is to be shown ending in /api/?…
    const QString shown = address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString()
                          + QStringLiteral("?\u2026");
    // JSON is matched as raw text here, so the output must have no space after the colon and must
    // leave slashes and the ellipsis unescaped.
    QVERIFY2(run.out.contains(arguments.contains(QLatin1String("--json"))
                                  ? QStringLiteral("\"value\":\"%1\"").arg(shown)
                                  : QStringLiteral("UpdateService/baseUrl = %1  (from %2)")
                                        .arg(shown, desk.userFile())),
             qPrintable(run.out));
}

void tst_CompanionConfig::testAsksTheService_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("manifest"); // null: the service's good one
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output, or error for a failure
    QTest::addColumn<QString>("problem"); // check's JSON problem, empty when it is answered

    QTest::newRow("connected") << servicePassword << QByteArray() << 0
                               << QStringLiteral("Update service: connected; the manifest was loaded.")
                               << QString();
    QTest::newRow("login refused") << QStringLiteral("wrong-password") << QByteArray() << 4
                                   << QStringLiteral("refused the login")
                                   << QStringLiteral("authentication");
    QTest::newRow("an HTML page")
        << servicePassword
        << QByteArray("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n"
                      "<body>Maintenance</body></html>\n")
        << 4
        << QStringLiteral("the service's manifest is not a manifest (line 2: Opening and ending "
                          "tag mismatch.)")
        << QStringLiteral("service");
    QTest::newRow("truncated")
        << servicePassword << QByteArray("<firmware><model id=\"58012\" vers") << 4
        << QStringLiteral("the service's manifest is not a manifest (line 1: ")
        << QStringLiteral("service");
}

void tst_CompanionConfig::testAsksTheService()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, manifest);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QString, problem);
    Desk desk;
    desk.set(desk.user, QStringLiteral("UpdateService/baseUrl"), service.baseUrl().toString());
    desk.set(desk.user, QStringLiteral("UpdateService/userName"), serviceUser);
    desk.set(desk.user, QStringLiteral("UpdateService/password"), password);
    desk.set(desk.user, QStringLiteral("UpdateService/caCertificates"),
             certificate("untrusted-cert.pem"));
    // isNull and not isEmpty: a default-constructed value means that the good manifest stays,
    // while a row could still serve an empty one on purpose.
    if (!manifest.isNull())
        service.setManifest(manifest);
    // A failed check returns early, so the guard puts the good manifest back on the way out for
    // the next row. It must not run before the second companion run below, which needs the row's
    // manifest too.
    const auto restore = qScopeGuard([this] { service.setManifest(goodManifest); });

    const CompanionRun run = desk.companion.run({QStringLiteral("config"), QStringLiteral("--test")});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? run.out : run.err).contains(said), qPrintable(run.out + run.err));
    QVERIFY2(!(run.out + run.err).contains(password), qPrintable(run.out + run.err));

    const CompanionRun checked = desk.companion.run(
        {QStringLiteral("check"), QStringLiteral("--article"), QStringLiteral("58012"),
         QStringLiteral("--json")});
    // value() gives an empty string when there are no lines at all and the index is -1; at() would
    // not allow that.
    const QJsonObject result =
        QJsonDocument::fromJson(checked.outLines.value(checked.outLines.size() - 1).toUtf8())
            .object();
    QCOMPARE(result.value(QStringLiteral("problem")).toString(), problem);
    if (!problem.isEmpty()) {
        QCOMPARE(checked.exitCode, 4);
        QVERIFY2(result.value(QStringLiteral("reason")).toString().contains(said),
                 qPrintable(checked.out));
    }
}

QTEST_MAIN(tst_CompanionConfig)
#include "tst_companionconfig.moc"
