// brvflashmate-cli names a failed manifest request for what failed, in its own error line, in
// JSON ("problem" and "reason") and in the support log, against local peers that each fail in
// one way: proxies, names, ports, certificates, the login, the service's answer, the address.
#include "companionprocess.h"
#include "companionsettings.h"
#include "httpsupdateservice.h"
#include "minisigner.h"
#include "networkfaultpeers.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// --article lets check work without a dongle, so a failure in these rows comes from the manifest
// request.
const QStringList check{QStringLiteral("check"), QStringLiteral("--article"),
                        QStringLiteral("58012")};

// The companion's home: its settings file, its log.
struct Desk
{
    explicit Desk(const NetworkFaultPeers::Case &fault)
        : companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                    home.filePath(QStringLiteral("system")))
    {
        CompanionSettings(home.filePath(QStringLiteral("config")))
            .writeService(fault.baseUrl, NetworkFaultPeers::serviceUser(), fault.password,
                          fault.caCertificates);
        // Both spellings of the variable are taken out, since a proxy of the machine running the
        // test would come between companion and peer. A case that wants a proxy then sets the
        // lower-case one.
        companion.environment.remove(QStringLiteral("HTTPS_PROXY"));
        if (fault.httpsProxy.isEmpty())
            companion.environment.remove(QStringLiteral("https_proxy"));
        else
            companion.environment.insert(QStringLiteral("https_proxy"),
                                         QString::fromUtf8(fault.httpsProxy));
    }
    QString settingsFile() const
    {
        return CompanionSettings(home.filePath(QStringLiteral("config"))).file();
    }
    // Every line of the support log, without its stamp and level.
    QStringList logTexts() const { return logTextsIn(home.path()); }
    // Static, with the home as a parameter, because faultSaidOnce has no Desk and keeps its own
    // home.
    static QStringList logTextsIn(const QString &home)
    {
        // Stamp, level and category come before the text. The category cannot contain a colon, so
        // the text keeps its own: a line ending in "info flashmate.companion: Exit code: 4" gives
        // "Exit code: 4". A line of another form is left out.
        static const QRegularExpression linePattern(QStringLiteral("^\\S+ \\w+ [\\w.]+: (.*)$"));
        QStringList texts;
        const QStringList lines = CompanionProcess::supportLogIn(home).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = linePattern.match(line);
            if (match.hasMatch())
                texts << match.captured(1);
        }
        return texts;
    }

    QTemporaryDir home;
    CompanionProcess companion;
};

} // namespace

// manifestFaults gets its failures from `peers`, faultSaidOnce makes its own by changing what
// `service` answers. Both are started once in initTestCase and outlive the rows, so faultSaidOnce
// sets the service back itself.
class tst_CompanionFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manifestFaults_data();
    void manifestFaults();
    void faultSaidOnce_data();
    void faultSaidOnce();

private:
    NetworkFaultPeers peers;
    HttpsUpdateService service;
};

void tst_CompanionFaults::initTestCase()
{
    QVERIFY2(peers.start(), qPrintable(peers.errorString()));
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
}

void tst_CompanionFaults::manifestFaults_data()
{
    QTest::addColumn<NetworkFaultPeers::Case>("fault");
    QTest::addColumn<bool>("json");
    for (const NetworkFaultPeers::Case &fault : peers.cases()) {
        // The name goes through "%s" so that a percent sign in it is not read as a format.
        QTest::addRow("%s", qPrintable(fault.name)) << fault << false;
        QTest::addRow("%s, --json", qPrintable(fault.name)) << fault << true;
    }
}

void tst_CompanionFaults::manifestFaults()
{
    QFETCH(NetworkFaultPeers::Case, fault);
    QFETCH(bool, json);

    Desk desk(fault);
    // A reason may name the settings file, whose path is known only once the Desk has its
    // temporary folder; the case therefore holds a placeholder.
    const QString reason = QString(fault.reason)
                               .replace(NetworkFaultPeers::settingsPlaceholder(),
                                        desk.settingsFile());
    const CompanionRun run =
        desk.companion.run(json ? check + QStringList{QStringLiteral("--json")} : check);
    const QString seen = QStringLiteral("exit %1\nout: %2\nerr: %3")
                             .arg(run.exitCode)
                             .arg(run.out, run.err);
    const QStringList texts = desk.logTexts();

    // A case without a problem is one where the manifest must load: exit code 0, nothing on
    // standard error and no failure in the log.
    if (fault.problem.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(seen));
        QVERIFY2(run.err.isEmpty(), qPrintable(seen));
        QVERIFY(texts.filter(QStringLiteral("Manifest not loaded")).isEmpty());
        return;
    }
    // Exit 4 for every fault of the service, whichever it is.
    QVERIFY2(run.exitCode == 4, qPrintable(seen));
    const QStringList errorLines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The reason has to be a whole line, but other lines may stand beside it here; faultSaidOnce
    // is the one that asks for a single line.
    QVERIFY2(errorLines.contains(QStringLiteral("brvflashmate-cli: ") + reason), qPrintable(seen));
    if (json) {
        const QJsonObject last =
            QJsonDocument::fromJson(run.outLines.value(run.outLines.size() - 1).toUtf8())
                .object();
        QCOMPARE(last.value(QStringLiteral("command")).toString(), QStringLiteral("check"));
        QCOMPARE(last.value(QStringLiteral("problem")).toString(), fault.problem);
        QCOMPARE(last.value(QStringLiteral("reason")).toString(), reason);
    }
    QVERIFY2(texts.contains(QStringLiteral("Manifest not loaded: ") + reason),
             qPrintable(texts.join(QLatin1Char('\n'))));
    // The reasons describe what went wrong with the address, proxy or login, so the secrets of the
    // cases are looked for on both streams and in the log.
    for (const QString &secret : NetworkFaultPeers::secrets()) {
        QVERIFY2(!run.out.contains(secret) && !run.err.contains(secret), qPrintable(secret));
        QVERIFY2(!texts.join(QLatin1Char('\n')).contains(secret), qPrintable(secret));
    }
}

// Each fault is one line on standard error, the companion's own, also from a terminal without
// XDG_RUNTIME_DIR, whose Qt warnings stay in the support log (see tst_supportlog).
void tst_CompanionFaults::faultSaidOnce_data()
{
    QTest::addColumn<bool>("pinnedKey"); // the manifest's signature is by another key
    QTest::addColumn<QString>("line");   // how the one line on standard error starts
    QTest::addColumn<bool>("json");
    for (const bool json : {false, true}) {
        const char *mode = json ? ", --json" : "";
        QTest::addRow("signature refused%s", mode)
            << true << QStringLiteral("brvflashmate-cli: manifest signature check failed: ")
            << json;
        QTest::addRow("HTTP status%s", mode)
            << false
            << QStringLiteral("brvflashmate-cli: the service answered with HTTP status 404")
            << json;
    }
}

void tst_CompanionFaults::faultSaidOnce()
{
    QFETCH(bool, pinnedKey);
    QFETCH(QString, line);
    QFETCH(bool, json);
    const QString missing = Minisigner::unavailableReason();
    // Only the signature rows need the signing tool; the HTTP rows run without it.
    if (pinnedKey && !missing.isEmpty())
        QSKIP(qPrintable(missing));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // No login is stored, and none is set on the service. No CA file is passed either: the service
    // was started with startTrusted.
    QVERIFY(writeCompanionSettings(home.filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), QString(), QString()));
    const QByteArray manifest = "<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                "url=\"https://updates.invalid/fw.bin\"/></firmwarelist>\n";
    const QString signaturePath = HttpsUpdateService::manifestPath() + "manifest.minisig";
    service.setManifest(manifest);
    // With a pinned key the manifest must arrive so that its signature can be judged; otherwise
    // the request itself fails with 404.
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         pinnedKey ? HttpsUpdateService::Behaviour::Normal
                                   : HttpsUpdateService::Behaviour::NotFound);
    Minisigner minisign;
    if (pinnedKey) {
        // Two key pairs: the first is pinned in the system-wide settings and the second signs, so
        // the signature is well formed but by a key the companion does not accept.
        QVERIFY2(minisign.makeKeys(2), qPrintable(minisign.errorString()));
        QVERIFY(CompanionSettings(home.filePath(QStringLiteral("system")))
                    .writeManifestKeys({minisign.keys().at(0).publicLine}));
        service.setFile(signaturePath,
                        minisign.sign(manifest, 1,
                                      QStringLiteral("serial=5 expires=2099-01-01T00:00:00Z")));
    }
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                               home.filePath(QStringLiteral("system")));
    // Without this variable Qt has something to warn about, and a warning on standard error would
    // break the one-line check below.
    companion.environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    companion.environment.remove(QStringLiteral("https_proxy"));
    companion.environment.remove(QStringLiteral("HTTPS_PROXY"));
    const CompanionRun run =
        companion.run(json ? check + QStringList{QStringLiteral("--json")} : check);
    // Put back before the checks, which return at the first failure and would leave the next row
    // with a service that answers 404 or with this row's signature.
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::Normal);
    service.setFile(signaturePath, QByteArray());

    const QString seen = QStringLiteral("exit %1\nout: %2\nerr: %3")
                             .arg(run.exitCode)
                             .arg(run.out, run.err);
    QVERIFY2(run.exitCode == 4, qPrintable(seen));
    const QStringList errorLines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(errorLines.size() == 1 && errorLines.first().startsWith(line), qPrintable(seen));
    // Cutting the 18 characters of the prefix leaves the bare reason, which JSON and log must
    // repeat word for word.
    const QString reason = errorLines.first().mid(int(qstrlen("brvflashmate-cli: ")));
    if (json) {
        const QJsonObject last =
            QJsonDocument::fromJson(run.outLines.value(run.outLines.size() - 1).toUtf8())
                .object();
        QCOMPARE(last.value(QStringLiteral("reason")).toString(), reason);
        // The error is told once as an event; the result line repeats the reason but is not an
        // error event.
        const QStringList errorObjects =
            run.outLines.filter(QStringLiteral("\"event\":\"error\""));
        QCOMPARE(errorObjects.size(), 1);
    }
    // The log still has the fault.
    const QString log = Desk::logTextsIn(home.path()).join(QLatin1Char('\n'));
    QVERIFY2(log.contains(reason), qPrintable(log));
}

QTEST_GUILESS_MAIN(tst_CompanionFaults)
#include "tst_companionfaults.moc"
