// brvflashmate-cli names a failed manifest request for what failed, in its own error line, in
// JSON ("problem" and "reason") and in the support log, against local peers that each fail in
// one way: proxies, names, ports, certificates, the login, the service's answer, the address.
#include "companionprocess.h"
#include "networkfaultpeers.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QStringList check{QStringLiteral("check"), QStringLiteral("--article"),
                        QStringLiteral("58012")};

// The companion's home: its settings file, its log.
struct Desk
{
    explicit Desk(const NetworkFaultPeers::Case &fault)
        : companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                    home.filePath(QStringLiteral("system")))
    {
        QDir().mkpath(QFileInfo(settingsFile()).path());
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("UpdateService/baseUrl"), fault.baseUrl);
            settings.setValue(QStringLiteral("UpdateService/userName"),
                              NetworkFaultPeers::serviceUser());
            settings.setValue(QStringLiteral("UpdateService/password"), fault.password);
            settings.setValue(QStringLiteral("UpdateService/caCertificates"),
                              fault.caCertificates);
        }
        QFile::setPermissions(settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        companion.environment.remove(QStringLiteral("HTTPS_PROXY"));
        if (fault.httpsProxy.isEmpty())
            companion.environment.remove(QStringLiteral("https_proxy"));
        else
            companion.environment.insert(QStringLiteral("https_proxy"),
                                         QString::fromUtf8(fault.httpsProxy));
    }
    QString settingsFile() const
    {
        return home.filePath(QStringLiteral("config/Brevant/Flashmate.conf"));
    }
    // Every line of the support log, without its stamp and level.
    QStringList logTexts() const
    {
        static const QRegularExpression linePattern(QStringLiteral("^\\S+ \\w+ [\\w.]+: (.*)$"));
        const QDir logs(home.filePath(QStringLiteral("data/Brevant/brvFlashmate/logs")));
        QStringList texts;
        for (const QString &name :
             logs.entryList({QStringLiteral("flashmate-*.log")}, QDir::Files)) {
            const QStringList lines =
                QString::fromUtf8(readFile(logs.filePath(name))).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                const QRegularExpressionMatch match = linePattern.match(line);
                if (match.hasMatch())
                    texts << match.captured(1);
            }
        }
        return texts;
    }

    QTemporaryDir home;
    CompanionProcess companion;
};

} // namespace

class tst_CompanionFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manifestFaults_data();
    void manifestFaults();

private:
    NetworkFaultPeers peers;
};

void tst_CompanionFaults::initTestCase()
{
    QVERIFY2(peers.start(), qPrintable(peers.errorString()));
}

void tst_CompanionFaults::manifestFaults_data()
{
    QTest::addColumn<NetworkFaultPeers::Case>("fault");
    QTest::addColumn<bool>("json");
    for (const NetworkFaultPeers::Case &fault : peers.cases()) {
        QTest::addRow("%s", qPrintable(fault.name)) << fault << false;
        QTest::addRow("%s, --json", qPrintable(fault.name)) << fault << true;
    }
}

void tst_CompanionFaults::manifestFaults()
{
    QFETCH(NetworkFaultPeers::Case, fault);
    QFETCH(bool, json);

    Desk desk(fault);
    const QString reason = QString(fault.reason)
                               .replace(NetworkFaultPeers::settingsPlaceholder(),
                                        desk.settingsFile());
    const CompanionRun run =
        desk.companion.run(json ? check + QStringList{QStringLiteral("--json")} : check);
    const QString seen = QStringLiteral("exit %1\nout: %2\nerr: %3")
                             .arg(run.exitCode)
                             .arg(run.out, run.err);
    const QStringList texts = desk.logTexts();

    if (fault.problem.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(seen));
        QVERIFY2(run.err.isEmpty(), qPrintable(seen));
        QVERIFY(texts.filter(QStringLiteral("Manifest not loaded")).isEmpty());
        return;
    }
    // Exit 4 for every fault of the service, whichever it is.
    QVERIFY2(run.exitCode == 4, qPrintable(seen));
    const QStringList errorLines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    for (const QString &secret : NetworkFaultPeers::secrets()) {
        QVERIFY2(!run.out.contains(secret) && !run.err.contains(secret), qPrintable(secret));
        QVERIFY2(!texts.join(QLatin1Char('\n')).contains(secret), qPrintable(secret));
    }
}

QTEST_GUILESS_MAIN(tst_CompanionFaults)
#include "tst_companionfaults.moc"
