// The German texts: the window and its progress lines under a German locale, the support log
// still in English beside them, and the companion's help and plain output in German or exactly
// English by LANG.
#include "brvheaderbuilder.h"
#include "confirmation.h"
#include "historydatabase.h"
#include "mainwindow.h"
#include "statuslinetranslation.h"
#include "translations.h"
#include "ui_mainwindow.h"
#include "updatehistory.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int processTimeoutMs = 30000;

QStringList loggedLines;

void keepLogLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    loggedLines.append(message);
}

struct Run
{
    QString out;
    QString err;
};

Run runCompanion(const QString &lang, const QStringList &arguments,
                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LANG"), lang);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FLASHMATE_CLI_PATH), arguments);
    if (!process.waitForFinished(processTimeoutMs))
        return {};
    return {QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestGerman : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusLineInGerman_data();
    void statusLineInGerman();
    void confirmationInGerman_data();
    void confirmationInGerman();
    void windowTexts();
    void progressLineGermanLogEnglish();
    void companionHelp_data();
    void companionHelp();
    void companionErrorsStayEnglish();
    void companionTables_data();
    void companionTables();
    void companionConfig_data();
    void companionConfig();
};

void TestGerman::initTestCase()
{
    // Before the translator is installed: no German without it.
    QCOMPARE(StatusLineTranslation::shown(QStringLiteral("Download finished")),
             QStringLiteral("Download finished"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(Translations::install(*QCoreApplication::instance()));
}

void TestGerman::statusLineInGerman_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::newRow("plain") << "Update successfull. Please disconnect usb from device."
                           << "Update erfolgreich. Bitte trennen Sie den Dongle vom "
                              "USB-Anschluss.";
    QTest::newRow("one part") << "looking for 58012" << "Suche nach 58012";
    QTest::newRow("specific before general")
        << "Download failed (cancelled)" << "Download fehlgeschlagen (abgebrochen)";
    QTest::newRow("the status bar's first line")
        << "Update service: connecting" << "Update-Dienst: Verbindung wird aufgebaut";
    QTest::newRow("part stays as said")
        << "Download failed (Connection refused)"
        << "Download fehlgeschlagen (Connection refused)";
    QTest::newRow("known part translated")
        << "Reason: the data read back differs from the download"
        << "Grund: die zurückgelesenen Daten weichen vom Download ab";
    QTest::newRow("advice after a part")
        << "Old Firmware could not be restored [..BRV.BIN]. Reconnect the dongle and press "
           "Start Online-Update again."
        << "Alte Firmware konnte nicht wiederhergestellt werden [..BRV.BIN]. Schließen Sie "
           "den Dongle wieder an und drücken Sie erneut „Online-Update starten“.";
    QTest::newRow("marker inside a part")
        << "Waiting for the dongle with serial number %2-A"
        << "Warte auf den Dongle mit der Seriennummer %2-A";
    QTest::newRow("three parts")
        << "New Firmware does not fit on the dongle [..BRV.BIN]: 5000 bytes, room for 4096. "
           "Nothing was written."
        << "Neue Firmware passt nicht auf den Dongle [..BRV.BIN]: 5000 Bytes, Platz für 4096. "
           "Es wurde nichts geschrieben.";
    QTest::newRow("service fault in the status bar")
        << "Update service: the service's name updates.invalid was not found. Check the "
           "network connection and the service address."
        << "Update-Dienst: der Name des Dienstes updates.invalid wurde nicht gefunden. Prüfen "
           "Sie die Netzwerkverbindung und die Adresse des Dienstes.";
    QTest::newRow("certificate problem as a part")
        << "Update service: the certificate of updates.example.com has expired"
        << "Update-Dienst: das Zertifikat von updates.example.com ist abgelaufen";
    QTest::newRow("proxy fault naming the setting")
        << "Update service: the proxy 10.0.0.1:3128 refused the connection. Check the proxy "
           "setting (https_proxy)."
        << "Update-Dienst: der Proxy 10.0.0.1:3128 hat die Verbindung abgelehnt. Prüfen Sie "
           "die Proxy-Einstellung (https_proxy).";
    QTest::newRow("timed out")
        << "Update service: the connection to updates.example.com:443 timed out. Check the "
           "network connection."
        << "Update-Dienst: die Verbindung zu updates.example.com:443 hat das Zeitlimit "
           "überschritten. Prüfen Sie die Netzwerkverbindung.";
    QTest::newRow("refused manifest")
        << "Update service: manifest signature check failed: the store of accepted serials "
           "/home/t/serials.json cannot be read: it is damaged"
        << "Update-Dienst: Prüfung der Manifest-Signatur fehlgeschlagen: der Speicher der "
           "angenommenen Seriennummern /home/t/serials.json ist nicht lesbar: beschädigt";
    QTest::newRow("refused manifest from a folder")
        << "Update folder: manifest signature check failed: serial 3 is older than 5 already "
           "accepted"
        << "Update-Ordner: Prüfung der Manifest-Signatur fehlgeschlagen: Seriennummer 3 ist "
           "älter als die bereits angenommene 5";
    QTest::newRow("unknown line") << "Manifest not loaded: timeout"
                                  << "Manifest not loaded: timeout";
    QTest::newRow("known line with more") << "Download finished twice"
                                          << "Download finished twice";
}

void TestGerman::statusLineInGerman()
{
    QFETCH(QString, english);
    QFETCH(QString, german);
    QCOMPARE(StatusLineTranslation::shown(english), german);
}

void TestGerman::confirmationInGerman_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("yes");
    QTest::newRow("j") << "j" << true;
    QTest::newRow("ja") << "ja" << true;
    QTest::newRow("Ja with blanks") << " Ja\n" << true;
    QTest::newRow("y still") << "y" << true;
    QTest::newRow("yes still") << "yes" << true;
    QTest::newRow("n") << "n" << false;
    QTest::newRow("nein") << "nein" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("jein") << "jein" << false;
}

// A German technician answers in German: the question, its choice and the answer.
void TestGerman::confirmationInGerman()
{
    QFETCH(QString, answer);
    QFETCH(bool, yes);
    QCOMPARE(Confirmation::isYes(answer), yes);
    QCOMPARE(Confirmation::prompt(QStringLiteral("Install 58012 / 1.05 on the dongle with serial "
                                                 "number SN-4716?")),
             QStringLiteral("58012 / 1.05 auf dem Dongle mit der Seriennummer SN-4716 "
                            "installieren? [j/N] "));
    QCOMPARE(Confirmation::prompt(QStringLiteral("Write /var/copy.brv back onto the dongle?")),
             QStringLiteral("/var/copy.brv wieder auf den Dongle schreiben? [j/N] "));
}

void TestGerman::windowTexts()
{
    MainWindow window;
    QCOMPARE(window.ui->action_Open->text(), QStringLiteral("&Öffnen"));
    QCOMPARE(window.ui->button_OnlineUpdatepushButton->text(),
             QStringLiteral("Online-Update starten"));
    QCOMPARE(window.ui->lbl_Locked->text(), QStringLiteral("<font color=green>Nein</font>"));
}

void TestGerman::progressLineGermanLogEnglish()
{
    QWidget progress;
    auto *browser = new QTextBrowser(&progress);
    browser->setObjectName(QStringLiteral("HRStatusMessages"));
    MainWindow window(&progress);

    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLogLine);
    emit window.updater->MessageBroadcast(QStringLiteral("Update cancelled. Nothing was written."));
    qInstallMessageHandler(previous);

    QCOMPARE(browser->toPlainText(),
             QStringLiteral("Update abgebrochen. Es wurde nichts geschrieben."));
    QVERIFY2(loggedLines.contains(
                 QStringLiteral("Status: Update cancelled. Nothing was written.")),
             qPrintable(loggedLines.join(QLatin1Char('\n'))));
}

void TestGerman::companionHelp_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("check, German") << "de_DE.UTF-8" << QStringList{"check", "--help"}
                                   << "Aufruf: brvflashmate-cli check [--json] [--article N] "
                                      "[--from DIR]";
    QTest::newRow("check, C") << "C" << QStringList{"check", "--help"}
                              << "Usage: brvflashmate-cli check [--json] [--article N] "
                                 "[--from DIR]";
    QTest::newRow("check, C.UTF-8") << "C.UTF-8" << QStringList{"help", "check"}
                                    << "Usage: brvflashmate-cli check [--json] [--article N] "
                                       "[--from DIR]";
    QTest::newRow("check, French") << "fr_FR.UTF-8" << QStringList{"check", "--help"}
                                   << "Usage: brvflashmate-cli check [--json] [--article N] "
                                      "[--from DIR]";
    QTest::newRow("global, German") << "de_DE.UTF-8" << QStringList{"--help"}
                                    << "Brevant Flashmate für die Kommandozeile: zeigt die "
                                       "Daten des angeschlossenen";
    QTest::newRow("global, C") << "C" << QStringList{"--help"}
                               << "Brevant Flashmate for the command line: shows the "
                                  "connected dongle's data, checks for";
}

void TestGerman::companionHelp()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    const Run run = runCompanion(lang, arguments);
    QStringList lines = run.out.split(QLatin1Char('\n'));
    // The global help starts with Qt's usage line.
    if (arguments == QStringList{QStringLiteral("--help")})
        lines.removeFirst();
    QCOMPARE(lines.value(0), firstLine);
}

// Scripts read these: the usage errors stay English under a German locale.
void TestGerman::companionErrorsStayEnglish()
{
    const Run run = runCompanion(QStringLiteral("de_DE.UTF-8"), {QStringLiteral("bogus")});
    QCOMPARE(run.err, QStringLiteral("brvflashmate-cli: unknown command 'bogus'\n"
                                     "Try 'brvflashmate-cli --help'.\n"));
}

// The data file's fields in the window's words, and the history's captions; the values and the
// recorded outcomes stay as they are.
void TestGerman::companionTables_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("infoLines"); // %1: the data file
    QTest::addColumn<QStringList>("historyCaptions");
    QTest::newRow("German") << "de_DE.UTF-8"
                            << QStringList{"Datei: %1", "Artikel-ID: 58012",
                                           "Seriennummer: SN-4711", "FIN: WVW123",
                                           "TN1: 5Q0", "Status-Flags: 00000001:00000000:00000000",
                                           "Erfolgreich codiert und gesperrt: Ja"}
                            << QStringList{"Begonnen", "Seriennummer", "Artikel", "Alt", "Neu",
                                           "Ergebnis", "Programm"};
    QTest::newRow("C") << "C"
                       << QStringList{"File: %1", "Article-ID: 58012", "Serialnumber: SN-4711",
                                      "VIN: WVW123", "PN1: 5Q0",
                                      "State-Flags: 00000001:00000000:00000000",
                                      "Successfully coded and locked: Yes"}
                       << QStringList{"Started", "Serial number", "Article", "Old", "New",
                                      "Outcome", "Program"};
}

void TestGerman::companionTables()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, infoLines);
    QFETCH(QStringList, historyCaptions);

    QTemporaryDir folder;
    const QString dataFile = folder.filePath(QStringLiteral("firmware.brv"));
    QFile file(dataFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(BrvHeaderBuilder()
                   .articleNumber("58012")
                   .serialNumber("SN-4711")
                   .vin("WVW123")
                   .partNumber1("5Q0")
                   .stateFlags(1, 0, 0)
                   .lockedFlag(1)
                   .version(1, 0)
                   .fileWithTail(64));
    file.close();
    const Run info = runCompanion(lang, {QStringLiteral("info"), dataFile});
    const QStringList lines = info.out.split(QLatin1Char('\n'));
    for (QString expected : infoLines) {
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(dataFile);
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + info.out));
    }

    // The companion reads the history where this process writes it.
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    {
        HistoryDatabase database;
        QVERIFY2(database.open(), qPrintable(database.errorString()));
        HistoryRow row;
        row.startedUtc = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
        row.endedUtc = row.startedUtc.addSecs(30);
        row.program = QStringLiteral("brvflashmate-cli");
        row.programVersion = QStringLiteral("1.0.2.0");
        row.serialNumber = QStringLiteral("SN-4711");
        row.articleNumber = QStringLiteral("58012");
        row.oldVersion = QStringLiteral("1.00");
        row.newVersion = QStringLiteral("1.05");
        row.outcome = QStringLiteral("installed");
        QVERIFY2(UpdateHistory(database).insertEnded(row) > 0, "the row was not stored");
    }
    const Run history = runCompanion(lang, {QStringLiteral("history")});
    qunsetenv("XDG_DATA_HOME");
    const QStringList table = history.out.split(QLatin1Char('\n'));
    QCOMPARE(table.value(0).split(QRegularExpression(QStringLiteral("\\s{2,}"))), historyCaptions);
    QVERIFY2(table.value(1).contains(QStringLiteral(" installed ")), qPrintable(history.out));
}

// Each setting with where it came from: the captions and the tool's own words in German, the
// values and the system's detail as they are.
void TestGerman::companionConfig_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("lines"); // %1: the settings file
    QTest::addColumn<QString>("keyringLineStart");
    QTest::newRow("German")
        << "de_DE.UTF-8"
        << QStringList{"UpdateService/baseUrl = https://updates.example.com/  (Herkunft: %1)",
                       "UpdateService/password = gesetzt (nicht angezeigt)  (Herkunft: %1)",
                       "UpdateService/caCertificates = keiner  (Herkunft: Standardwert des "
                       "Builds)",
                       "Proxy: HTTP-Proxy proxy.example:3128",
                       "Manifest-Schlüssel: Manifest-Signaturen werden nicht geprüft: kein "
                       "Schlüssel festgelegt"}
        << "Schlüsselbund: der Schlüsselbund des Systems (";
    QTest::newRow("C")
        << "C"
        << QStringList{"UpdateService/baseUrl = https://updates.example.com/  (from %1)",
                       "UpdateService/password = set (not shown)  (from %1)",
                       "UpdateService/caCertificates = none  (from the build's default)",
                       "Proxy: HTTP proxy proxy.example:3128",
                       "Manifest keys: Manifest signatures not checked: no key pinned"}
        << "Keyring: the system keyring (";
}

void TestGerman::companionConfig()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, lines);
    QFETCH(QString, keyringLineStart);

    QTemporaryDir home;
    const QDir root(home.path());
    QVERIFY(root.mkpath(QStringLiteral("config/Brevant")));
    const QString settingsFile = root.filePath(QStringLiteral("config/Brevant/Flashmate.conf"));
    QFile file(settingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[UpdateService]\nbaseUrl=https://updates.example.com/\nuserName=tech\n"
               "password=secret\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("system")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
    for (const char *name : {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://proxy.example:3128"));
    const Run config = runCompanion(lang, {QStringLiteral("config")}, environment);

    const QStringList shown = config.out.split(QLatin1Char('\n'));
    for (QString expected : lines) {
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(settingsFile);
        QVERIFY2(shown.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + config.out));
    }
    QVERIFY2(std::any_of(shown.cbegin(), shown.cend(),
                         [&](const QString &line) { return line.startsWith(keyringLineStart); }),
             qPrintable(config.out));
}

QTEST_MAIN(TestGerman)
#include "tst_german.moc"
