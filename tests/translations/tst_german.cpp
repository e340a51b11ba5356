// The German texts: the window and its progress lines under a German locale, the support log
// still in English beside them, and the companion's help and plain output in German or exactly
// English by LANG.
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "companionsettings.h"
#include "confirmation.h"
#include "historydatabase.h"
#include "historydialog.h"
#include "httpsupdateservice.h"
#include "mainwindow.h"
#include "servicestatuslabel.h"
#include "statuslinetranslation.h"
#include "translations.h"
#include "ui_mainwindow.h"
#include "updatehistory.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

#include <csignal>
#include <unistd.h>

namespace {

// A message handler is a plain function without state of its own, so keepLogLine puts its lines
// here; a test clears the list before it records.
QStringList loggedLines;

// While installed, this takes the place of the handler before it: the messages go into the list
// and not to their usual output. Type and context are dropped, so a test compares the text alone.
void keepLogLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    loggedLines.append(message);
}

using Run = CompanionRun;

// The companion under `lang`, in the test's own environment.
Run runCompanion(const QString &lang, const QStringList &arguments)
{
    // FLASHMATE_CLI_PATH has to expand to a string literal, as QStringLiteral builds its string at
    // compile time.
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH));
    companion.setLanguage(lang);
    return companion.run(arguments);
}

// The companion under `lang`, with the settings, data and keyring of `home` only.
CompanionProcess companionIn(const QString &lang, const QString &home)
{
    // The system folder lies below home as well, so it goes away together with the test's
    // temporary folder.
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home,
                               QDir(home).filePath(QStringLiteral("system")));
    companion.setLanguage(lang);
    return companion;
}

// One ended row of the dongle SN-4711 in the history of `dataHome`, as a program records it.
bool storeHistoryRow(const QString &dataHome, const QString &outcome)
{
    // Set before the database is made and opened: no path is passed to it, and the dialog tests
    // look for the file below this folder.
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    HistoryDatabase database;
    bool stored = database.open();
    if (stored) {
        HistoryRow row;
        // A fixed moment in UTC, so that the row depends neither on the clock nor on the time zone
        // of the machine.
        row.startedUtc = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
        row.endedUtc = row.startedUtc.addSecs(30);
        row.program = QStringLiteral("brvflashmate-cli");
        row.programVersion = QStringLiteral("1.0.2.0");
        row.serialNumber = QStringLiteral("SN-4711");
        row.articleNumber = QStringLiteral("58012");
        row.oldVersion = QStringLiteral("1.00");
        row.newVersion = QStringLiteral("1.05");
        row.outcome = outcome;
        // A started row of a process that holds no lock: one cut off by a crash.
        row.pid = 1;
        stored = UpdateHistory(database).insertEnded(row) > 0;
    }
    // Reached after a failed open too. Companions started in the test's own environment would
    // otherwise inherit this folder. The variable is removed, not set back to a value it had
    // before.
    qunsetenv("XDG_DATA_HOME");
    return stored;
}

} // namespace

// QtTest calls initTestCase first and then the other slots in the order of their declaration; a
// slot with a _data partner runs once for each row of it. The checks inside this process rely on
// the translator initTestCase installs. The companion is a process of its own and gets its
// language from the environment it is started with, so its tests can compare German with English
// although this process stays German to the end.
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
    void historyOutcomes_data();
    void historyOutcomes();
    void historyDialogOutcomes_data();
    void historyDialogOutcomes();
    void historyDialogNewerHistory();
    void checkWithoutEntry_data();
    void checkWithoutEntry();
    void batchWithoutDongle_data();
    void batchWithoutDongle();
    void statusBarFault();
    void loginAndLogout_data();
    void loginAndLogout();
};

// Turns this process German for all the tests that follow. When a check in here fails, QtTest runs
// none of them, so they needn't ask again whether the translator is there.
void TestGerman::initTestCase()
{
    // Before the translator is installed: no German without it.
    QCOMPARE(StatusLineTranslation::shown(QStringLiteral("Download finished")),
             QStringLiteral("Download finished"));
    // The locale comes before the install call, which is handed the application but no language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The application exists by now, as QTEST_MAIN makes it before it runs the tests; without it
    // the dereference would be undefined.
    QVERIFY(Translations::install(*QCoreApplication::instance()));
}

// Each row is a whole line as the program writes it in English and the German the technician sees.
// The rows go from lines without a changing part over lines with several to lines whose parts are
// known lines themselves, and end with lines that must come back unchanged.
void TestGerman::statusLineInGerman_data()
{
    // Columns come before the first row, and a row streams its values in the same order. The names
    // and types are what QFETCH asks for later; a plain literal becomes a QString, read as UTF-8,
    // which the umlauts need.
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    // The spelling "successfull" is the one the program writes, as in goneSuccess. With another
    // spelling the line would be unknown and come back in English.
    QTest::newRow("plain") << "Update successfull. Please disconnect usb from device."
                           << "Update erfolgreich. Bitte trennen Sie den Dongle vom "
                              "USB-Anschluss.";
    QTest::newRow("one part") << "looking for 58012" << "Suche nach 58012";
    // The line also fits the general form with any reason in the brackets. The entry for the whole
    // line has to win, or the technician could read "cancelled" inside a German sentence.
    QTest::newRow("specific before general")
        << "Download failed (cancelled)" << "Download fehlgeschlagen (abgebrochen)";
    QTest::newRow("the status bar's first line")
        << "Update service: connecting" << "Update-Dienst: Verbindung wird aufgebaut";
    // Here only the frame is known. The system's own text in the brackets has no German and is
    // carried over as it is.
    QTest::newRow("part stays as said")
        << "Download failed (Connection refused)"
        << "Download fehlgeschlagen (Connection refused)";
    // The counterpart of the row before: the text behind "Reason: " is known by itself, so frame
    // and part are both translated.
    QTest::newRow("known part translated")
        << "Reason: the data read back differs from the download"
        << "Grund: die zurückgelesenen Daten weichen vom Download ab";
    QTest::newRow("volume with room left")
        << "Reason: the dongle's volume at /media/tech/BRV reports 4096 bytes free; a dongle in "
           "update mode reports its volume full"
        << "Grund: das Laufwerk des Dongles unter /media/tech/BRV meldet 4096 Bytes frei; ein "
           "Dongle im Update-Modus meldet sein Laufwerk voll";
    // The two sizes differ on purpose of the comparison: exchanged, they would still make a proper
    // sentence, but one that says the opposite about the volume.
    QTest::newRow("volume of another size")
        << "Reason: the volume labelled BRV at /media/tech/BRV has 8388608 bytes, a dongle's "
           "has 1474560"
        << "Grund: das Laufwerk mit der Bezeichnung BRV unter /media/tech/BRV hat 8388608 "
           "Bytes, das eines Dongles 1474560";
    QTest::newRow("read-only dongle refused")
        << "Dongle with serial number 123456 cannot be updated: the dongle's volume at "
           "/media/tech/BRV is mounted read-only. Nothing was written."
        << "Der Dongle mit der Seriennummer 123456 kann nicht aktualisiert werden: das "
           "Laufwerk des Dongles unter /media/tech/BRV ist schreibgeschützt eingehängt. Es "
           "wurde nichts geschrieben.";
    // Fixed text follows the part, so the part has to end at the bracket and not run to the end of
    // the line. The button named in the German advice has the label windowTexts expects; a change
    // of that label concerns both.
    QTest::newRow("advice after a part")
        << "Old Firmware could not be restored [..BRV.BIN]. Reconnect the dongle and press "
           "Start Online-Update again."
        << "Alte Firmware konnte nicht wiederhergestellt werden [..BRV.BIN]. Schließen Sie "
           "den Dongle wieder an und drücken Sie erneut „Online-Update starten“.";
    // QString::arg fills the lowest marker left in the text, including one that came in with an
    // earlier value. A serial number with %2 in it must therefore not be filled again by a later
    // part and has to come out as %2-A.
    QTest::newRow("marker inside a part")
        << "Waiting for the dongle with serial number %2-A"
        << "Warte auf den Dongle mit der Seriennummer %2-A";
    // The path, the size needed and the room each go to their own place: 5000 stays the size of
    // the firmware and 4096 the room on the dongle.
    QTest::newRow("three parts")
        << "New Firmware does not fit on the dongle [..BRV.BIN]: 5000 bytes, room for 4096. "
           "Nothing was written."
        << "Neue Firmware passt nicht auf den Dongle [..BRV.BIN]: 5000 Bytes, Platz für 4096. "
           "Es wurde nichts geschrieben.";
    // The advice is a second sentence in the same line. It has to be translated with the fault, or
    // the status bar would mix the languages.
    QTest::newRow("service fault in the status bar")
        << "Update service: the service's name updates.invalid was not found. Check the "
           "network connection and the service address."
        << "Update-Dienst: der Name des Dienstes updates.invalid wurde nicht gefunden. Prüfen "
           "Sie die Netzwerkverbindung und die Adresse des Dienstes.";
    // The same certificate text comes again behind "Download failed" further down, with the same
    // German words: the fault is worded once, whatever stands in front of it.
    QTest::newRow("certificate problem as a part")
        << "Update service: the certificate of updates.example.com has expired"
        << "Update-Dienst: das Zertifikat von updates.example.com ist abgelaufen";
    // The address has a colon of its own, so a colon alone doesn't mark the end of a part. The
    // setting's name in the brackets stays, as it is the name the technician has to look for.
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
    // Four texts are joined by colons here: the source, the failed check, the store with its path
    // and the reason. German is needed at each level; one unknown level would leave English from
    // there on.
    QTest::newRow("refused manifest")
        << "Update service: manifest signature check failed: the store of accepted serials "
           "/home/t/serials.json cannot be read: it is damaged"
        << "Update-Dienst: Prüfung der Manifest-Signatur fehlgeschlagen: der Speicher der "
           "angenommenen Seriennummern /home/t/serials.json ist nicht lesbar: beschädigt";
    // The check's text is the same behind "Update folder" as behind "Update service". The numbers
    // must keep their order: 3 is the serial refused, 5 the one accepted before.
    QTest::newRow("refused manifest from a folder")
        << "Update folder: manifest signature check failed: serial 3 is older than 5 already "
           "accepted"
        << "Update-Ordner: Prüfung der Manifest-Signatur fehlgeschlagen: Seriennummer 3 ist "
           "älter als die bereits angenommene 5";
    // This line stands without a prefix. The companion prints the same German for it, which
    // checkWithoutEntry compares.
    QTest::newRow("no entry for the article")
        << "no entry for article 47110 in the manifest"
        << "kein Eintrag für Artikel 47110 im Manifest";
    QTest::newRow("download failed with a status")
        << "Download failed (HTTP status 404)" << "Download fehlgeschlagen (HTTP-Status 404)";
    // The reason is the fault from the "timed out" row without its advice, so the fault has to be
    // known with and without the second sentence.
    QTest::newRow("download failed, the reason as logged")
        << "Download failed (the connection to updates.example.com:443 timed out)"
        << "Download fehlgeschlagen (die Verbindung zu updates.example.com:443 hat das "
           "Zeitlimit überschritten)";
    // Brackets inside brackets: the first closing one ends the certificate's detail, the last one
    // the reason. A part cut at the first would lose a bracket. The detail itself stays in
    // English, as it isn't the program's own wording.
    QTest::newRow("download failed, the certificate with its detail")
        << "Download failed (the certificate of updates.example.com has expired (subject a, "
           "issuer b: The certificate has expired))"
        << "Download fehlgeschlagen (das Zertifikat von updates.example.com ist abgelaufen "
           "(subject a, issuer b: The certificate has expired))";
    QTest::newRow("not a manifest, with its line")
        << "Update service: the service's manifest is not a manifest (line 1: no root element)"
        << "Update-Dienst: das Manifest des Dienstes ist kein Manifest (Zeile 1: kein "
           "Wurzelelement)";
    // German puts the path in front of the verb, so the translation needs numbered places and
    // can't just replace the words around the parts.
    QTest::newRow("update folder not readable")
        << "Update folder: cannot read /srv/u/manifest.xml: Permission denied"
        << "Update-Ordner: /srv/u/manifest.xml kann nicht gelesen werden: Permission denied";
    QTest::newRow("update folder without keys")
        << "an update folder needs pinned manifest keys"
        << "ein Update-Ordner erfordert hinterlegte Manifest-Schlüssel";
    // The first serial number is the one found on the volume, the second the one expected. Both
    // are needed in this order, or the message would name the wrong dongle as the one plugged in.
    QTest::newRow("restore refused in the window")
        << "The dongle volume /media/d holds the data file of another dongle (serial number "
           "SN-1, not SN-2). Nothing was written."
        << "Das Dongle-Laufwerk /media/d enthält die Datendatei eines anderen Dongles "
           "(Seriennummer SN-1, nicht SN-2). Es wurde nichts geschrieben.";
    // The reason loses its "it is" in German, as it follows a colon. statusBarFault expects the
    // same words behind another beginning.
    QTest::newRow("unreadable settings file with its reason")
        << "Unreadable settings file: /h/Flashmate.conf: it is not in the settings file format"
        << "Nicht lesbare Einstellungsdatei: /h/Flashmate.conf: nicht im Format einer "
           "Einstellungsdatei";
    // Three levels again, the innermost from the system: the frame and "cannot write the copy"
    // become German, the text in the inner brackets stays.
    QTest::newRow("why the copy was not kept")
        << "Old Firmware cannot be backed up [..BRV.BIN]: cannot write the copy (No space left "
           "on device)"
        << "Alte Firmware kann nicht gesichert werden [..BRV.BIN]: die Kopie kann nicht "
           "geschrieben werden (No space left on device)";
    QTest::newRow("why the write failed") << "Reason: only 100 of 200 bytes written"
                                          << "Grund: nur 100 von 200 Bytes geschrieben";
    // The same statement comes twice, as the sentence and as the reason in the brackets, and the
    // German differs between them: the reason is a clause of its own with "sie ist".
    QTest::newRow("restore of a copy that is no data file")
        << "The copy /b/SN-1.brv is not a dongle data file (it is not a dongle data file). "
           "Nothing was written."
        << "Die Kopie /b/SN-1.brv ist keine Datendatei eines Dongles (sie ist keine Datendatei "
           "eines Dongles). Es wurde nichts geschrieben.";
    QTest::newRow("why a dongle's data file cannot be read")
        << "the dongle volume is no longer mounted"
        << "das Dongle-Laufwerk ist nicht mehr eingehängt";
    // A line without a German text is shown in English and not dropped, so a new status line
    // reaches the technician even before it is translated.
    QTest::newRow("unknown line") << "Manifest not loaded: timeout"
                                  << "Manifest not loaded: timeout";
    // The beginning is a known line, but the rest isn't. The whole line has to match; a match on
    // the beginning alone would lose or misplace "twice".
    QTest::newRow("known line with more") << "Download finished twice"
                                          << "Download finished twice";
}

void TestGerman::statusLineInGerman()
{
    QFETCH(QString, english);
    QFETCH(QString, german);
    // Nothing is passed but the line itself: the language comes from the translator installed for
    // the whole process.
    QCOMPARE(StatusLineTranslation::shown(english), german);
}

// The answers a technician may type at the prompt and whether each counts as a yes. Whatever isn't
// clearly a yes has to be a no, since a yes leads to writing on the dongle.
void TestGerman::confirmationInGerman_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("yes");
    QTest::newRow("j") << "j" << true;
    QTest::newRow("ja") << "ja" << true;
    // A line read from a terminal may still have its line end. It is ignored together with the
    // blanks and the difference between capital and small letters.
    QTest::newRow("Ja with blanks") << " Ja\n" << true;
    // The English answers count under a German locale as well, so hands or scripts used to "y" go
    // on working.
    QTest::newRow("y still") << "y" << true;
    QTest::newRow("yes still") << "yes" << true;
    QTest::newRow("n") << "n" << false;
    QTest::newRow("nein") << "nein" << false;
    // Enter alone declines, which is what the capital N in "[j/N]" promises.
    QTest::newRow("empty") << "" << false;
    // Begins like a yes and isn't one: the whole answer is compared, not its first letter.
    QTest::newRow("jein") << "jein" << false;
}

// A German technician answers in German: the question, its choice and the answer.
void TestGerman::confirmationInGerman()
{
    QFETCH(QString, answer);
    QFETCH(bool, yes);
    QCOMPARE(Confirmation::isYes(answer), yes);
    // The prompt doesn't depend on the row and is simply checked again with each answer. It adds
    // the choice and a blank, after which the answer is typed. In German the verb moves behind the
    // serial number, so the parts stand in the middle of the sentence.
    QCOMPARE(Confirmation::prompt(QStringLiteral("Install 58012 / 1.05 on the dongle with serial "
                                                 "number SN-4716?")),
             QStringLiteral("58012 / 1.05 auf dem Dongle mit der Seriennummer SN-4716 "
                            "installieren? [j/N] "));
    QCOMPARE(Confirmation::prompt(QStringLiteral("Write /var/copy.brv back onto the dongle?")),
             QStringLiteral("/var/copy.brv wieder auf den Dongle schreiben? [j/N] "));
}

// The window takes its texts when it is made, so the translator has to be installed before this
// constructor runs; initTestCase has done that.
void TestGerman::windowTexts()
{
    MainWindow window;
    // The ampersand marks the letter that opens the entry by keyboard. It belongs to the
    // translated text and has to stand in the German one too.
    QCOMPARE(window.ui->action_Open->text(), QStringLiteral("&Öffnen"));
    QCOMPARE(window.ui->button_OnlineUpdatepushButton->text(),
             QStringLiteral("Online-Update starten"));
    // The state of a window that has just been made. The markup is part of the text compared: only
    // the word inside it may change with the language.
    QCOMPARE(window.ui->lbl_Locked->text(), QStringLiteral("<font color=green>Nein</font>"));
}

// One status line has two readers: the technician sees German in the progress window, while the
// log keeps the English line so that support can read it. The test sends a line through the
// updater's signal and looks at both ends.
void TestGerman::progressLineGermanLogEnglish()
{
    // Takes the place of the progress window. Declared before the main window, it is destroyed
    // after it, so the window never holds a pointer to a widget that is gone.
    QWidget progress;
    auto *browser = new QTextBrowser(&progress);
    // The main window is handed only the outer widget. The browser has its name before the window
    // is made, so that a lookup by name among the children can find it from the start.
    browser->setObjectName(QStringLiteral("HRStatusMessages"));
    MainWindow window(&progress);

    // Lines of an earlier recording would otherwise satisfy the check for the logged line.
    loggedLines.clear();
    // The earlier handler is kept and put back right after the signal, before the checks, so that
    // a failing check can't leave this one installed.
    const QtMessageHandler previous = qInstallMessageHandler(keepLogLine);
    // Emitted from outside the updater, so no update has to run. The checks follow without an
    // event loop in between: the line has to be shown and logged before emit returns.
    emit window.updater->MessageBroadcast(QStringLiteral("Update cancelled. Nothing was written."));
    qInstallMessageHandler(previous);

    // The whole content is compared, so the browser must hold this one line and nothing else, no
    // English copy of it either.
    QCOMPARE(browser->toPlainText(),
             QStringLiteral("Update abgebrochen. Es wurde nichts geschrieben."));
    // Other lines may be logged as well, so the list only has to contain this one. The log puts
    // "Status: " in front of it; on failure all recorded lines are printed.
    QVERIFY2(loggedLines.contains(
                 QStringLiteral("Status: Update cancelled. Nothing was written.")),
             qPrintable(loggedLines.join(QLatin1Char('\n'))));
}

// Only the first line of a help text is compared, enough to tell its language. The command's name
// and its options are the same in both languages, as they are what one types.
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
    // Asks in the other way, "help check" in place of "check --help", and has to get the same
    // text.
    QTest::newRow("check, C.UTF-8") << "C.UTF-8" << QStringList{"help", "check"}
                                    << "Usage: brvflashmate-cli check [--json] [--article N] "
                                       "[--from DIR]";
    // A language without a translation gets English, not German and not an empty text.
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
    // split returns at least one entry, even for empty output, so taking the first line away below
    // is defined in that case too.
    QStringList lines = run.out.split(QLatin1Char('\n'));
    // The global help starts with Qt's usage line.
    if (arguments == QStringList{QStringLiteral("--help")})
        lines.removeFirst();
    // value gives an empty string when no line is left, so missing output fails the comparison and
    // doesn't stop the program.
    QCOMPARE(lines.value(0), firstLine);
}

// Scripts read these: the usage errors stay English under a German locale.
void TestGerman::companionErrorsStayEnglish()
{
    const Run run = runCompanion(QStringLiteral("de_DE.UTF-8"), {QStringLiteral("bogus")});
    // Compared as a whole, with both line ends: any added word, German or not, would fail here.
    QCOMPARE(run.err, QStringLiteral("brvflashmate-cli: unknown command 'bogus'\n"
                                     "Try 'brvflashmate-cli --help'.\n"));
}

// The data file's fields in the window's words, and the history's captions and outcomes; the
// values stay as they are.
void TestGerman::companionTables_data()
{
    // The German and the English row describe the same data file and the same stored history.
    // Captions and the words for states differ; the serial number, the article and the flags are
    // equal in both.
    QTest::addColumn<QString>("lang");
    // The marker holds the place of the data file's path, which is known only when the test has
    // made its temporary folder.
    QTest::addColumn<QStringList>("infoLines"); // %1: the data file
    QTest::addColumn<QStringList>("historyCaptions");
    QTest::addColumn<QString>("installed");
    QTest::newRow("German") << "de_DE.UTF-8"
                            << QStringList{"Datei: %1", "Artikel-ID: 58012",
                                           "Seriennummer: SN-4711", "FIN: WVW123",
                                           "TN1: 5Q0", "Status-Flags: 00000001:00000000:00000000",
                                           "Erfolgreich codiert und gesperrt: Ja"}
                            << QStringList{"Begonnen", "Seriennummer", "Artikel", "Alt", "Neu",
                                           "Ergebnis", "Programm"}
                            << "installiert";
    QTest::newRow("C") << "C"
                       << QStringList{"File: %1", "Article-ID: 58012", "Serialnumber: SN-4711",
                                      "VIN: WVW123", "PN1: 5Q0",
                                      "State-Flags: 00000001:00000000:00000000",
                                      "Successfully coded and locked: Yes"}
                       << QStringList{"Started", "Serial number", "Article", "Old", "New",
                                      "Outcome", "Program"}
                       << "installed";
}

void TestGerman::companionTables()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, infoLines);
    QFETCH(QStringList, historyCaptions);
    QFETCH(QString, installed);

    QTemporaryDir folder;
    const QString dataFile = folder.filePath(QStringLiteral("firmware.brv"));
    QFile file(dataFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A header with known values, so that each line of the output can be foretold: the flags 1, 0,
    // 0 are shown as 00000001:00000000:00000000, and the locked flag 1 as "Yes" or "Ja".
    file.write(BrvHeaderBuilder()
                   .articleNumber("58012")
                   .serialNumber("SN-4711")
                   .vin("WVW123")
                   .partNumber1("5Q0")
                   .stateFlags(1, 0, 0)
                   .lockedFlag(1)
                   .version(1, 0)
                   .fileWithTail(64));
    // Closing writes out what QFile still holds in its buffer; without it the companion could read
    // a shorter file.
    file.close();
    // The data file is named on the command line, so the test needs no dongle.
    const Run info = runCompanion(lang, {QStringLiteral("info"), dataFile});
    const QStringList lines = info.out.split(QLatin1Char('\n'));
    // A copy and not a reference, as the path is put into it while the row's list stays as it is.
    for (QString expected : infoLines) {
        // arg on a text without a marker prints a warning, so it is called only where there is
        // one.
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(dataFile);
        // Compares whole lines, so a caption with the wrong value behind it isn't enough. The
        // message shows the full output, as the list alone wouldn't say what came in place of the
        // line.
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + info.out));
    }

    // The companion reads the history where this process writes it.
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    // The history's folder has this name in its path, as the dialog tests show. It is set before
    // the database is opened and stays set for the tests that follow.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    {
        // The block ends the database object before the companion opens the same file from its own
        // process.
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
        // The recorded outcome is the English name under both languages; it is translated only
        // when the table is shown.
        row.outcome = QStringLiteral("installed");
        QVERIFY2(UpdateHistory(database).insertEnded(row) > 0, "the row was not stored");
    }
    // The companion inherits the data folder set above, so the variable may be removed only after
    // this run.
    const Run history = runCompanion(lang, {QStringLiteral("history")});
    qunsetenv("XDG_DATA_HOME");
    const QStringList table = history.out.split(QLatin1Char('\n'));
    // Columns are at least two blanks apart, while a caption such as "Serial number" has a single
    // one inside. Splitting at two or more keeps it in one piece.
    QCOMPARE(table.value(0).split(QRegularExpression(QStringLiteral("\\s{2,}"))), historyCaptions);
    // The blanks on both sides make sure that the outcome is a word by itself and not a piece of a
    // longer one. One always follows, as the program's column comes after the outcome.
    QVERIFY2(table.value(1).contains(QLatin1Char(' ') + installed + QLatin1Char(' ')),
             qPrintable(history.out));
}

// Each setting with where it came from: the captions and the tool's own words in German, the
// values and the system's detail as they are.
void TestGerman::companionConfig_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("lines"); // %1: the settings file
    // Only the beginning is given, as the text in the brackets depends on the machine the test
    // runs on.
    QTest::addColumn<QString>("keyringLineStart");
    // The address and the password are in the settings file, so they are shown with its path as
    // their source. The certificates are not, and fall back to the build's default. The password
    // is only said to be set; its value isn't part of the expected line.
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
    const CompanionSettings user(home.filePath(QStringLiteral("config")));
    // The path as the helper knows it is the one the companion has to name as the source,
    // character by character.
    const QString settingsFile = user.file();
    // The file holds a password and is therefore written with access for its owner only.
    QVERIFY(user.writeText("[UpdateService]\nbaseUrl=https://updates.example.com/\n"
                           "userName=tech\npassword=secret\n",
                           CompanionSettings::Access::OwnerOnly));

    // Not const, unlike in the other tests: the environment is changed before the process starts.
    CompanionProcess companion = companionIn(lang, home.path());
    // The proxy variables of the machine would mix with the one under test, and no_proxy could
    // exempt the service's address. Both spellings are removed, since names in the environment
    // differ by case.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        companion.environment.remove(QString::fromLatin1(name));
    companion.environment.insert(QStringLiteral("https_proxy"),
                                 QStringLiteral("http://proxy.example:3128"));
    const Run config = companion.run({QStringLiteral("config")});

    const QStringList shown = config.out.split(QLatin1Char('\n'));
    for (QString expected : lines) {
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(settingsFile);
        QVERIFY2(shown.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + config.out));
    }
    // The rest of this line isn't known, so one line with the right beginning is enough.
    QVERIFY2(std::any_of(shown.cbegin(), shown.cend(),
                         [&](const QString &line) { return line.startsWith(keyringLineStart); }),
             qPrintable(config.out));
}

// Each outcome in the technician's words in the history's table; JSON keeps the recorded name
// for scripts, in either language.
void TestGerman::historyOutcomes_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("json");
    // Each entry gives two rows, one in German and one in English, ten in all. Recorded and shown
    // names are the same in English except for "started": a row that never got an end is shown as
    // "interrupted".
    const struct
    {
        const char *stored;
        const char *german;
        const char *english;
    } outcomes[] = {
        {"installed", "installiert", "installed"},
        {"cancelled", "abgebrochen", "cancelled"},
        {"busy", "belegt", "busy"},
        {"dongle needs attention", "Dongle braucht Aufmerksamkeit", "dongle needs attention"},
        {"started", "unterbrochen", "interrupted"},
    };
    for (const auto &outcome : outcomes) {
        // The JSON value is the English name under both languages, so a script needs to know only
        // one set. For the row recorded as "started" it is "interrupted" here too.
        const QString json = outcome.english;
        // addRow builds the name like printf does; the outcome and the language together keep the
        // names apart.
        QTest::addRow("%s, German", outcome.stored)
            << "de_DE.UTF-8" << outcome.stored << outcome.german << json;
        QTest::addRow("%s, C", outcome.stored) << "C" << outcome.stored << outcome.english << json;
    }
}

void TestGerman::historyOutcomes()
{
    QFETCH(QString, lang);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, json);

    QTemporaryDir home;
    // The folder has to be "data" below home, as companionIn is given home alone and the companion
    // must find the row there.
    QVERIFY(storeHistoryRow(home.filePath(QStringLiteral("data")), stored));
    const CompanionProcess companion = companionIn(lang, home.path());

    const CompanionRun table = companion.run({QStringLiteral("history")});
    QCOMPARE(table.exitCode, 0);
    const QStringList cells =
        table.outLines.value(1).split(QRegularExpression(QStringLiteral("\\s{2,}")));
    // Checked before the cells are taken by position, as at must not go beyond the end of the
    // list. The count also shows that no outcome was torn apart or grown into its neighbour.
    QVERIFY2(cells.size() == 7, qPrintable(table.out));
    // Position 5 is the outcome and 6 the program, the last column, whose start is compared with
    // its caption below.
    QCOMPARE(cells.at(5), shown);
    // The columns stay aligned with the outcome's own width.
    QCOMPARE(table.outLines.value(1).indexOf(cells.at(6)),
             table.outLines.value(0).lastIndexOf(QRegularExpression(QStringLiteral("\\S+$"))));

    const CompanionRun objects = companion.run({QStringLiteral("history"),
                                                QStringLiteral("--json")});
    QCOMPARE(objects.exitCode, 0);
    // Only one row is stored, so the first line holds the whole object. Text that isn't JSON gives
    // an empty object, and the comparison below then fails on an empty string.
    const QJsonObject row = QJsonDocument::fromJson(objects.outLines.value(0).toUtf8()).object();
    QCOMPARE(row.value(QStringLiteral("outcome")).toString(), json);
}

// The window's history table shows each outcome in the technician's words; its export keeps the
// recorded names.
void TestGerman::historyDialogOutcomes_data()
{
    // No column for the English name: the test derives it from the recorded one when it looks at
    // the export.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("installed") << "installed" << "installiert";
    QTest::newRow("old firmware restored") << "old firmware restored"
                                           << "alte Firmware wiederhergestellt";
    QTest::newRow("does not fit") << "does not fit" << "passt nicht";
    // A row without an end has its own word in the window as well, not a translation of "started".
    QTest::newRow("interrupted") << "started" << "unterbrochen";
}

void TestGerman::historyDialogOutcomes()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    QTemporaryDir home;
    const QString dataHome = home.filePath(QStringLiteral("data"));
    QVERIFY(storeHistoryRow(dataHome, stored));
    // The dialog gets the file's path itself, as storeHistoryRow has already removed the variable
    // that led to this folder.
    HistoryDialog dialog(QDir(dataHome).filePath(
                             QStringLiteral("Brevant/brvFlashmate/history.sqlite")));
    // Found by its object name in the dialog's form; renaming it there means renaming it here.
    const auto *table = dialog.findChild<QTableView *>(QStringLiteral("tableView_History"));
    QVERIFY(table);
    const QAbstractItemModel *model = table->model();
    QCOMPARE(model->rowCount(), 1);
    // The column is looked up by its German caption, so the test doesn't depend on the order of
    // the columns and checks the caption at the same time. It stays -1 when no caption fits.
    int outcomeColumn = -1;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Ergebnis"))
            outcomeColumn = column;
    }
    QVERIFY(outcomeColumn >= 0);
    QCOMPARE(model->index(0, outcomeColumn).data().toString(), shown);

    const QString csvFile = home.filePath(QStringLiteral("history.csv"));
    QString error;
    QVERIFY2(dialog.exportTo(csvFile, &error), qPrintable(error));
    QFile csv(csvFile);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The export has the recorded name, with the one exception already known from the table:
    // "started" is written as "interrupted".
    const QString english = stored == QLatin1String("started") ? QStringLiteral("interrupted")
                                                               : stored;
    // With a comma on each side the outcome has to be a complete field of the CSV file with
    // neighbours before and after it.
    QVERIFY2(csv.readAll().contains(',' + english.toUtf8() + ','), "the export is not English");
}

// A history of a newer program is left alone, and the window says so in German.
void TestGerman::historyDialogNewerHistory()
{
    // A proper history is made first and then only its version number is raised. So the version is
    // the one reason left for refusing the file.
    QTemporaryDir home;
    const QString dataHome = home.filePath(QStringLiteral("data"));
    QVERIFY(storeHistoryRow(dataHome, QStringLiteral("installed")));
    const QString path =
        QDir(dataHome).filePath(QStringLiteral("Brevant/brvFlashmate/history.sqlite"));
    {
        // The block ends the query and the database, in this order, before the dialog opens the
        // file.
        HistoryDatabase database(path);
        QVERIFY2(database.open(), qPrintable(database.errorString()));
        QSqlQuery query(database.connection());
        // SQLite keeps user_version as a free number in the database file for the program's use;
        // 99 stands for a schema far ahead of the program's own.
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=99")));
    }
    HistoryDialog dialog(path);
    const auto *status = dialog.findChild<QLabel *>(QStringLiteral("lbl_HistoryStatus"));
    QVERIFY(status);
    // The text stops before the program's own schema version, so the test needn't follow when that
    // number grows.
    const QString start =
        QStringLiteral("der Update-Verlauf %1 hat die Schema-Version 99, neuer als die ").arg(path);
    QVERIFY2(status->text().startsWith(start), qPrintable(status->text()));
}

// A manifest without the article: the technician reads why in German, the script's result keeps
// the English reason.
void TestGerman::checkWithoutEntry_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("line");
    QTest::newRow("German") << "de_DE.UTF-8" << "kein Eintrag für Artikel 47110 im Manifest";
    QTest::newRow("C") << "C" << "no entry for article 47110 in the manifest";
}

void TestGerman::checkWithoutEntry()
{
    QFETCH(QString, lang);
    QFETCH(QString, line);

    HttpsUpdateService service;
    // Started before the settings are written, as the address that goes into them is asked from
    // the running service.
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(QStringLiteral("workshop"), QStringLiteral("pass-4711"));
    // The manifest offers article 58012 only, so the request for 47110 is answered properly and
    // still finds nothing. The user name and password set for the service are the same as in the
    // companion's settings.
    service.setManifest("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                        "url=\"https://127.0.0.1/fw.bin\"/></firmwarelist>");
    QTemporaryDir home;
    QVERIFY(writeCompanionSettings(home.filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), QStringLiteral("workshop"),
                                   QStringLiteral("pass-4711")));
    const CompanionProcess companion = companionIn(lang, home.path());
    const QStringList arguments{QStringLiteral("check"), QStringLiteral("--article"),
                                QStringLiteral("47110")};

    const CompanionRun plain = companion.run(arguments);
    // The exit code is 2 in both languages and with or without --json, so a script can tell the
    // case without reading any text.
    QCOMPARE(plain.exitCode, 2);
    // The reason is the only line: nothing else may be written to the output beside it.
    QCOMPARE(plain.outLines, QStringList{line});

    const CompanionRun json = companion.run(arguments + QStringList{QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 2);
    const QJsonObject result = QJsonDocument::fromJson(json.outLines.value(0).toUtf8()).object();
    // English in the German row too. A script comparing the reason would break if it followed the
    // technician's language.
    QCOMPARE(result.value(QStringLiteral("reason")).toString(),
             QStringLiteral("no entry for article 47110 in the manifest"));
}

// A batch that no dongle came to: its summary in the technician's words.
void TestGerman::batchWithoutDongle_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("summary");
    QTest::newRow("German") << "de_DE.UTF-8" << "Warte auf einen Dongle. Strg+C beendet die Serie."
                            << "Zusammenfassung: kein Dongle";
    QTest::newRow("C") << "C" << "Waiting for a dongle. Ctrl+C ends the batch."
                       << "Summary: no dongle";
}

// Starts a batch, lets it wait and ends it as a technician would with Ctrl+C. No dongle comes, so
// only the first and the last line are left to compare.
void TestGerman::batchWithoutDongle()
{
    QFETCH(QString, lang);
    QFETCH(QString, waiting);
    QFETCH(QString, summary);

    QTemporaryDir home;
    // No request is made before a dongle comes: the address only has to be one.
    QVERIFY(writeCompanionSettings(home.filePath(QStringLiteral("config")),
                                   QStringLiteral("https://127.0.0.1:9/api/firmware/"),
                                   QStringLiteral("workshop"), QStringLiteral("pass-4711")));
    const CompanionProcess companion = companionIn(lang, home.path());
    bool interrupted = false; // once: a second Ctrl+C while the batch ends would kill it
    // run hands the running process and its output to the function, which is how the test can act
    // in the middle of the run. With --yes and empty input no answer has to be typed.
    const CompanionRun run = companion.run(
        {QStringLiteral("update"), QStringLiteral("--each"), QStringLiteral("--yes")},
        QByteArray(), [&](QProcess &batch, const QByteArray &out) {
            // The signal waits for the line that tells of Ctrl+C. Sent earlier, it could meet a
            // process that doesn't handle SIGINT yet and would end it at once, without a summary.
            if (!interrupted && QString::fromUtf8(out).contains(waiting)) {
                interrupted = true;
                ::kill(pid_t(batch.processId()), SIGINT);
            }
        });
    // Ending the batch by Ctrl+C is the normal way out and no failure.
    QCOMPARE(run.exitCode, 0);
    // Exactly these two lines in this order; a second summary or a stray message would fail.
    QCOMPARE(run.outLines, (QStringList{waiting, summary}));
}

// The status bar names an unreadable settings file with its reason in German, beside the
// service's fault in German; the log keeps the English line.
void TestGerman::statusBarFault()
{
    QTemporaryDir home;
    const QDir root(home.path());
    const CompanionSettings user(root.filePath(QStringLiteral("config")));
    // Neither sections nor keys in a form QSettings can read, so the file exists and can be
    // opened, but is refused for its format.
    QVERIFY(user.writeText("\x01\x02 no [settings\n\"key=1\n"));
    // QSettings took the user's folder when the window was first made: set it for this label.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       root.filePath(QStringLiteral("config")));
    ServiceStatusLabel label;
    // setPath affects only the QSettings made after it. Put back at once, it keeps the later ones
    // away from the temporary folder, which is deleted at the end of this test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // The line is handed over in English, as the program passes it on; the label translates it
    // when it shows it.
    label.showState(QStringLiteral("Update service: the service's manifest is not a manifest "
                                   "(line 1: no root element)"));
    // Two faults in one tooltip, each on its own line: first the service's, then the settings
    // file's. The second comes from the label itself, as the test never tells it about the file.
    QCOMPARE(label.toolTip(),
             QStringLiteral("Update-Dienst: das Manifest des Dienstes ist kein Manifest "
                            "(Zeile 1: kein Wurzelelement)\n"
                            "Die Einstellungsdatei %1 kann nicht gelesen werden: nicht im "
                            "Format einer Einstellungsdatei")
                 .arg(user.file()));
}

// What login and logout did, sentence by sentence in the technician's language; the prompt as
// well. "…" stands for the system's own words on its D-Bus, %1 for the settings file.
void TestGerman::loginAndLogout_data()
{
    // In German as in English both commands answer in one line of two sentences: that no keyring
    // was reached, and what was done with the settings file. Logout adds advice for a keyring that
    // runs elsewhere.
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("logout");
    QTest::newRow("German")
        << "de_DE.UTF-8" << "Passwort für tech: "
        << "Kein Schlüsselbund des Systems erreichbar (kein D-Bus-Sitzungsbus (…)). Benutzername "
           "und Passwort wurden in %1 gespeichert, nur für Sie lesbar."
        << "Kein Schlüsselbund des Systems erreichbar (kein D-Bus-Sitzungsbus (…)); wo einer "
           "läuft, melden Sie sich auch dort ab. Benutzername und Passwort wurden aus %1 "
           "entfernt.";
    QTest::newRow("C")
        << "C" << "Password for tech: "
        << "No system keyring can be reached (no D-Bus session bus (…)). Stored the user name "
           "and the password in %1, readable by you only."
        << "No system keyring can be reached (no D-Bus session bus (…)); where one runs, log "
           "out there as well. Removed the user name and the password from %1.";
}

void TestGerman::loginAndLogout()
{
    QFETCH(QString, lang);
    QFETCH(QString, prompt);
    QFETCH(QString, login);
    QFETCH(QString, logout);

    QTemporaryDir home;
    // The path is written out and not asked from a helper, so the test also fixes where login puts
    // the file below home.
    const QString settingsFile = home.filePath(QStringLiteral("config/Brevant/Flashmate.conf"));
    // The path is filled in first and then all of it is escaped, so that dots and brackets stand
    // for themselves. Escaping may put a backslash before "…" too, so the escaped form is what
    // gets replaced; otherwise that backslash would stay and turn ".*" into plain dots.
    const auto matches = [&settingsFile](const QString &expected, const QString &line) {
        QString pattern = QRegularExpression::escape(expected.arg(settingsFile));
        pattern.replace(QRegularExpression::escape(QStringLiteral("…")), QStringLiteral(".*"));
        // \A and \z tie the pattern to the whole line, so nothing may stand before or after the
        // expected sentences.
        return QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"))
            .match(line)
            .hasMatch();
    };
    const CompanionProcess companion = companionIn(lang, home.path());

    // The password comes through the standard input, ended by a line end as if typed, and doesn't
    // appear among the arguments.
    const CompanionRun in = companion.run({QStringLiteral("login"), QStringLiteral("--user"),
                                           QStringLiteral("tech"),
                                           QStringLiteral("--store-in-file")},
                                          "secret\n");
    QCOMPARE(in.exitCode, 0);
    // The prompt goes to the error output, which leaves the standard output to the result line
    // alone.
    QCOMPARE(in.err, prompt);
    // The cast gives both sides the same type, which QCOMPARE needs, whatever integer type the
    // list's size has. The check also comes before first, which must not be called on an empty
    // list.
    QCOMPARE(int(in.outLines.size()), 1);
    QVERIFY2(matches(login, in.outLines.first()), qPrintable(in.out));

    // Uses the same home as the login, so there is a stored user name and password to remove; the
    // order of the two runs matters.
    const CompanionRun out = companion.run({QStringLiteral("logout")});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(int(out.outLines.size()), 1);
    QVERIFY2(matches(logout, out.outLines.first()), qPrintable(out.out));
}

// Makes the application object and runs the slots. The include below is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestGerman)
#include "tst_german.moc"
