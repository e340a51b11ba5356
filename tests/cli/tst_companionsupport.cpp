// brvflashmate-cli support: the window's support information for a technician on a terminal,
// and what the companion itself leaves in the support log: each command line, never a password
// nor a user name, and its exit code.
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "companionsettings.h"
#include "historydatabase.h"
#include "testfiles.h"
#include "updatehistory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both values are unusual enough not to occur by chance in a path or a log line, as the tests
// search whole texts for them and fail on any match.
const QString serviceUser = QStringLiteral("svc-support-207");
const QString servicePassword = QStringLiteral("Support-pass#9931");

// A user's settings folder, data folder and support log of the test's own.
struct Desk
{
    // The companion gets the same home directory that settings, dataFolder() and log() work on, so
    // what a test prepares or reads there is what the process uses.
    Desk()
        : settings(home.filePath(QStringLiteral("config")))
        , companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                    home.filePath(QStringLiteral("system")))
    {
        // Stores a user name and a password so that there is something to keep back: without them
        // the checks that neither is printed would pass on their own.
        settings.set({{QStringLiteral("UpdateService/baseUrl"),
                       QStringLiteral("https://127.0.0.1:1/api/firmware/")},
                      {QStringLiteral("UpdateService/userName"), serviceUser},
                      {QStringLiteral("UpdateService/password"), servicePassword}});
    }
    QString settingsFile() const { return settings.file(); }
    QString dataFolder() const
    {
        // The companion looks for history.sqlite in this folder. A database put elsewhere would
        // leave the history part of the support information without the expected row.
        return home.filePath(QStringLiteral("data/Brevant/brvFlashmate"));
    }
    // Returns the text of the log, not its path. It is read at each call, so call it after the run
    // whose lines are wanted.
    QString log() const { return CompanionProcess::supportLogIn(home.path()); }

    // Has to stay the first member: settings and companion are initialized from its paths, and
    // members are initialized in the order of their declaration.
    QTemporaryDir home;
    CompanionSettings settings;
    CompanionProcess companion;
};

} // namespace

class tst_CompanionSupport : public QObject
{
    Q_OBJECT

private slots:
    void supportInformation_data();
    void supportInformation();
    void fileThatCannotBeWritten();
    void commandLineInTheLog_data();
    void commandLineInTheLog();
};

void tst_CompanionSupport::supportInformation_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output") << false;
    QTest::newRow("--output FILE") << true;
}

// The versions, the settings' origins without their secrets, the log's lines and the
// history's rows, as the window's Help menu copies them.
void tst_CompanionSupport::supportInformation()
{
    QFETCH(bool, toFile);
    Desk desk;
    {
        HistoryDatabase database(desk.dataFolder() + QStringLiteral("/history.sqlite"));
        QVERIFY2(database.open(), qPrintable(database.errorString()));
        HistoryRow row;
        row.startedUtc = QDateTime::currentDateTimeUtc();
        // Start and end are the same moment, as the row goes in as an update that has already
        // ended.
        row.endedUtc = row.startedUtc;
        row.program = QStringLiteral("brvflashmate-cli");
        row.programVersion = QStringLiteral(FLASHMATE_VERSION);
        row.serialNumber = QStringLiteral("SN-2207");
        row.articleNumber = QStringLiteral("58012");
        row.outcome = QStringLiteral("does not fit");
        UpdateHistory history(database);
        QVERIFY2(history.insertEnded(row) > 0, qPrintable(history.errorString()));
    }
    const QString dataFile = desk.home.filePath(QStringLiteral("firmware.brv"));
    QVERIFY(BrvHeaderBuilder().serialNumber("SN-2207").version(1, 2).writeTo(dataFile));
    // A run of its own before the support command, to leave a command line and an exit code in the
    // log. The dongle file is just a valid argument for it.
    QCOMPARE(desk.companion.run({QStringLiteral("info"), dataFile}).exitCode, 0);

    QStringList arguments{QStringLiteral("support")};
    const QString file = desk.home.filePath(QStringLiteral("support.txt"));
    if (toFile)
        arguments << QStringLiteral("--output") << file;
    const CompanionRun run = desk.companion.run(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QString information = run.out;
    if (toFile) {
        // With --output, standard output carries this one line and nothing else; the information
        // itself is then read back from the file.
        QCOMPARE(run.outLines,
                 QStringList{QStringLiteral("Support information written to ") + file});
        information = QString::fromUtf8(readFile(file));
    }

    // Most of these end in a line break, so they match up to the end of the line. "Exit code: 0"
    // belongs to the info run, because the support run has not ended while it collects the text.
    // "Last 1 of 1 rows" also shows that info adds no row to the history.
    for (const QString &expected :
         {QStringLiteral("Program: brvflashmate-cli " FLASHMATE_VERSION "\n"),
          QStringLiteral("UpdateService/password: from ") + desk.settingsFile() + '\n',
          QStringLiteral(" info flashmate.companion: Command line: info ") + dataFile + '\n',
          QStringLiteral(" info flashmate.companion: Exit code: 0\n"),
          QStringLiteral("Last 1 of 1 rows, newest first:\n")}) {
        QVERIFY2(information.contains(expected), qPrintable(expected + '\n' + information));
    }
    // Serial number and article number side by side show that the row's values are listed, not
    // just counted.
    QVERIFY2(information.contains(QStringLiteral("SN-2207,58012")), qPrintable(information));
    QVERIFY2(!information.contains(servicePassword), qPrintable(information));
    QVERIFY2(!information.contains(serviceUser), qPrintable(information));
}

void tst_CompanionSupport::fileThatCannotBeWritten()
{
    Desk desk;
    // The folder "missing" is never created, so opening the file fails for every user, even for
    // one whom file permissions would not stop.
    const QString file = desk.home.filePath(QStringLiteral("missing/support.txt"));
    const CompanionRun run =
        desk.companion.run({QStringLiteral("support"), QStringLiteral("--output"), file});
    QCOMPARE(run.exitCode, 1);
    // The information must not fall back to standard output when the file can't be written.
    QCOMPARE(run.out, QString());
    // Only the beginning is compared, as the rest of the message is not fixed by this test.
    QVERIFY2(run.err.startsWith(QStringLiteral("brvflashmate-cli: cannot write ") + file),
             qPrintable(run.err));
}

// The two ways to pass an option's value, as a separate argument and after "=". In both, the name
// alone is hidden while the option and the argument after it stay readable.
void tst_CompanionSupport::commandLineInTheLog_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logged");

    QTest::newRow("--user NAME")
        << QStringList{QStringLiteral("login"), QStringLiteral("--user"), serviceUser,
                       QStringLiteral("--store-in-file")}
        << QStringLiteral("login --user (hidden) --store-in-file");
    QTest::newRow("--user=NAME")
        << QStringList{QStringLiteral("login"), QStringLiteral("--user=") + serviceUser,
                       QStringLiteral("--store-in-file")}
        << QStringLiteral("login --user=(hidden) --store-in-file");
}

// The command line and its exit code, without the login: the password typed at the prompt
// and the user name never reach the log.
void tst_CompanionSupport::commandLineInTheLog()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, logged);

    Desk desk;
    const QString typed = QStringLiteral("Typed-Login-Word-77");
    // The password goes in through standard input and is not part of the arguments. The line break
    // ends the entry at the prompt.
    const CompanionRun run = desk.companion.run(arguments, typed.toUtf8() + '\n');
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString log = desk.log();
    // The line break after the expected text makes sure that nothing more follows the hidden
    // command line.
    QVERIFY2(log.contains(QStringLiteral(" info flashmate.companion: Command line: ") + logged
                          + '\n'),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(" info flashmate.companion: Exit code: 0\n")),
             qPrintable(log));
    // Looks for two passwords: the one just typed and the one that was in the settings before the
    // login.
    QVERIFY2(!log.contains(typed) && !log.contains(servicePassword), qPrintable(log));
    QVERIFY2(!log.contains(serviceUser), qPrintable(log));
}

QTEST_GUILESS_MAIN(tst_CompanionSupport)
#include "tst_companionsupport.moc"
