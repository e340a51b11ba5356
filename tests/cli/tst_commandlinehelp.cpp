// What both programs tell a person who asks for help: the companion's help of each command, its
// bash completion, and the window program's --help and --version where there is no display.
#include "companionprocess.h"

#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = CompanionRun;

// Every option of the companion, with a value where it takes one.
const QMap<QString, QStringList> everyOption{
    {QStringLiteral("--json"), {}},
    {QStringLiteral("--article"), {QStringLiteral("58012")}},
    {QStringLiteral("--yes"), {}},
    {QStringLiteral("--reinstall"), {}},
    {QStringLiteral("--each"), {}},
    {QStringLiteral("--serial"), {QStringLiteral("SN-4711")}},
    {QStringLiteral("--user"), {QStringLiteral("workshop")}},
    {QStringLiteral("--store-in-file"), {}},
    {QStringLiteral("--csv"), {QStringLiteral("history.csv")}},
    {QStringLiteral("--test"), {}},
    {QStringLiteral("--from"), {QStringLiteral("updates")}},
    {QStringLiteral("--output"), {QStringLiteral("support.txt")}},
    {QStringLiteral("--workshop"), {}},
    {QStringLiteral("--since"), {QStringLiteral("2026-12-01")}},
    {QStringLiteral("--forward"), {}},
    {QStringLiteral("--server-setup"), {}},
    {QStringLiteral("--history"), {}},
};

// The options each command goes with: its help lists these and the companion refuses the rest.
const QMap<QString, QStringList> commandOptions{
    {QStringLiteral("info"), {QStringLiteral("--json")}},
    {QStringLiteral("check"),
     {QStringLiteral("--article"), QStringLiteral("--from"), QStringLiteral("--json")}},
    {QStringLiteral("update"),
     {QStringLiteral("--each"), QStringLiteral("--from"), QStringLiteral("--json"),
      QStringLiteral("--reinstall"), QStringLiteral("--yes")}},
    {QStringLiteral("restore"),
     {QStringLiteral("--json"), QStringLiteral("--serial"), QStringLiteral("--yes")}},
    {QStringLiteral("login"),
     {QStringLiteral("--history"), QStringLiteral("--store-in-file"), QStringLiteral("--user")}},
    {QStringLiteral("logout"), {}},
    {QStringLiteral("history"),
     {QStringLiteral("--csv"), QStringLiteral("--forward"), QStringLiteral("--json"),
      QStringLiteral("--serial"), QStringLiteral("--server-setup"), QStringLiteral("--since"),
      QStringLiteral("--workshop")}},
    {QStringLiteral("config"), {QStringLiteral("--json"), QStringLiteral("--test")}},
    {QStringLiteral("support"), {QStringLiteral("--output")}},
};

// The lines of a help section ("Options:", "Exit codes:") up to the blank line after it.
QStringList section(const QString &help, const QString &title)
{
    // The split keeps empty parts, so the blank line that ends a section stays in the list as an
    // empty string and the loop below can stop on it.
    const QStringList lines = help.split(QLatin1Char('\n'));
    // The title must be a whole line: "Options:" is found, "Options: " with a trailing space is
    // not.
    const int start = lines.indexOf(title);
    // A help without the title gives an empty list, the same as a title with nothing under it. A
    // command without options, such as logout in commandOptions, passes commandHelp() either way.
    if (start < 0)
        return {};
    QStringList body;
    for (int i = start + 1; i < lines.size() && !lines.at(i).isEmpty(); ++i)
        body.append(lines.at(i));
    return body;
}

// The first word of each entry of a section, "--yes" or "130"; continuation lines have none.
QStringList entryNames(const QStringList &sectionLines)
{
    // Two spaces and then a non-space: "  --yes  text" gives "--yes", while a continuation line
    // indented deeper has a third space where the word should start and gives no match. The
    // capture ends at the first space, so a value name after an option is dropped.
    static const QRegularExpression entry(QStringLiteral("^  (\\S+)"));
    QStringList names;
    for (const QString &line : sectionLines) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            names.append(match.captured(1));
    }
    return names;
}

} // namespace

// Qt Test calls initTestCase() first and then the other private slots in turn, running a test once
// per row of the slot that has its name with _data. The programs are started through run(), one
// process per call, and what they leave in the shared home stays for the tests that follow.
class tst_CommandLineHelp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandHelp_data();
    void commandHelp();
    void optionsMissingFromTheHelpAreRefused_data();
    void optionsMissingFromTheHelpAreRefused();
    void globalHelpStaysAsItWas();
    void helpOfNoCommand_data();
    void helpOfNoCommand();
    void windowAnswersWithoutADisplay_data();
    void windowAnswersWithoutADisplay();
    void bashCompletion_data();
    void bashCompletion();

private:
    // Runs the program with its home in the test's folder: settings and support log stay here.
    Run run(const QString &program, const QStringList &arguments,
            const QStringList &unset = QStringList());
    Run companion(const QStringList &arguments)
    {
        return run(QStringLiteral(FLASHMATE_CLI_PATH), arguments);
    }

    // One folder for the whole run of this class, removed together with the test object.
    QTemporaryDir home;
};

void tst_CommandLineHelp::initTestCase()
{
    // QTemporaryDir reports a failed creation only through isValid(). Qt Test runs none of the
    // tests when initTestCase() fails, so none of them starts a program without a home.
    QVERIFY(home.isValid());
}

Run tst_CommandLineHelp::run(const QString &program, const QStringList &arguments,
                             const QStringList &unset)
{
    CompanionProcess process(program, home.path());
    // A relative file name, such as history.csv or support.txt in everyOption, then resolves in
    // the temporary folder and not where the test was started.
    process.workingDirectory = home.path();
    for (const QString &name : unset)
        process.environment.remove(name);
    return process.run(arguments);
}

void tst_CommandLineHelp::commandHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("exitCodes");

    // The codes stand in the order in which the help lists them, as commandHelp() compares them
    // unsorted. A new command needs an entry here and in commandOptions, which gives an empty list
    // for a name it does not know.
    const QMap<QString, QStringList> exitCodes{
        {QStringLiteral("info"), {"0", "1", "3"}},
        {QStringLiteral("check"), {"0", "1", "2", "3", "4"}},
        {QStringLiteral("update"), {"0", "1", "2", "3", "4", "5", "6", "7", "130"}},
        {QStringLiteral("restore"), {"0", "1", "3", "6", "7"}},
        {QStringLiteral("login"), {"0", "1"}},
        {QStringLiteral("logout"), {"0", "1"}},
        {QStringLiteral("history"), {"0", "1"}},
        {QStringLiteral("config"), {"0", "1", "4"}},
        {QStringLiteral("support"), {"0", "1"}},
    };
    for (auto it = exitCodes.cbegin(); it != exitCodes.cend(); ++it) {
        const QString &command = it.key();
        QTest::addRow("help %s", qPrintable(command))
            << QStringList{QStringLiteral("help"), command} << command << it.value();
        QTest::addRow("%s --help", qPrintable(command))
            << QStringList{command, QStringLiteral("--help")} << command << it.value();
        // Help wins over the check of options: "--json login -h" must print login's help with exit
        // code 0, although --json does not go with login.
        QTest::addRow("%s -h among options", qPrintable(command))
            << QStringList{QStringLiteral("--json"), command, QStringLiteral("-h")} << command
            << it.value();
    }
}

// Each command's help: its synopsis, exactly the options it goes with, and its exit codes.
void tst_CommandLineHelp::commandHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    QFETCH(QStringList, exitCodes);

    const Run help = companion(arguments);
    QCOMPARE(help.exitCode, 0);
    QCOMPARE(help.err, QString());
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: brvflashmate-cli %1").arg(command)),
             qPrintable(help.out));
    // commandOptions keeps its lists in alphabetical order, so the names from the help are sorted
    // before the comparison. An option missing, added or listed twice makes it fail, and so would
    // a line for -h or --help in this section.
    QStringList options = entryNames(section(help.out, QStringLiteral("Options:")));
    options.sort();
    QCOMPARE(options, commandOptions.value(command));
    QCOMPARE(entryNames(section(help.out, QStringLiteral("Exit codes:"))), exitCodes);
    // At most 79 characters, so that no line wraps on a terminal of 80 columns.
    for (const QString &line : help.out.split(QLatin1Char('\n')))
        QVERIFY2(line.size() < 80, qPrintable(line));
}

void tst_CommandLineHelp::optionsMissingFromTheHelpAreRefused_data()
{
    QTest::addColumn<QString>("command");
    for (const QString &command : commandOptions.keys())
        QTest::newRow(qPrintable(command)) << command;
}

// The helps and the parser agree: an option a command's help does not list is a usage error.
void tst_CommandLineHelp::optionsMissingFromTheHelpAreRefused()
{
    QFETCH(QString, command);
    // Tries the options a command does not list, one process for each: 17 options times 9 commands
    // less the 25 listed pairs make 128 starts over the rows. An option that is missing from
    // everyOption is not tried here.
    for (auto it = everyOption.cbegin(); it != everyOption.cend(); ++it) {
        if (commandOptions.value(command).contains(it.key()))
            continue;
        // An option that takes a value gets one, as in "logout --serial SN-4711"; otherwise the
        // parser could refuse it for the missing value, which is another error than the one
        // tested.
        const Run refused = companion(QStringList{command, it.key()} + it.value());
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(
            refused.err.contains(QStringLiteral("%1 does not go with %2").arg(it.key(), command)),
            qPrintable(refused.err));
    }
}

void tst_CommandLineHelp::globalHelpStaysAsItWas()
{
    const Run help = companion({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *expected : {"Usage: ", "Commands:\n  info [FILE]", "Exit codes:\n  0  done",
                                 "  130  interrupted", "--store-in-file"})
        QVERIFY2(help.out.contains(QLatin1String(expected)), expected);
    const Run helpCommand = companion({QStringLiteral("help")});
    QCOMPARE(helpCommand.exitCode, 0);
    QCOMPARE(helpCommand.out, help.out);
}

void tst_CommandLineHelp::helpOfNoCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("help NOSUCH") << QStringList{QStringLiteral("help"), QStringLiteral("nosuch")}
                                 << QStringLiteral("unknown command 'nosuch'");
    QTest::newRow("NOSUCH --help")
        << QStringList{QStringLiteral("nosuch"), QStringLiteral("--help")}
        << QStringLiteral("unknown command 'nosuch'");
    QTest::newRow("two commands") << QStringList{QStringLiteral("help"), QStringLiteral("check"),
                                                 QStringLiteral("update")}
                                  << QStringLiteral("too many arguments for help");
    // Unlike an option of another command, an option that no command has is refused even when
    // --help stands beside it. The message names it without its dashes.
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("update"), QStringLiteral("--force"),
                       QStringLiteral("--help")}
        << QStringLiteral("Unknown option 'force'");
}

void tst_CommandLineHelp::helpOfNoCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const Run refused = companion(arguments);
    QCOMPARE(refused.exitCode, 1);
    // Nothing on standard output: a script that reads it must not take an error for help.
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.contains(problem), qPrintable(refused.err));
}

void tst_CommandLineHelp::windowAnswersWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");

    QTest::newRow("version") << QStringLiteral("--version")
                             << QStringLiteral("brvFlashmate " FLASHMATE_VERSION "\n");
    QTest::newRow("help") << QStringLiteral("--help")
                          << QStringLiteral("For terminals and scripts, see brvflashmate-cli "
                                            "--help.\n");
    QTest::newRow("help-all") << QStringLiteral("--help-all")
                              << QStringLiteral("For terminals and scripts, see brvflashmate-cli "
                                                "--help.\n");
}

// As help2man and an SSH session run it: no display and no platform chosen, where making the
// QApplication would abort in the platform plugin.
void tst_CommandLineHelp::windowAnswersWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, expected);

    // All three have to go. On a desktop, or on a build machine that sets QT_QPA_PLATFORM to
    // offscreen, a QApplication made too early would start without trouble and the test would
    // prove nothing.
    const Run answer = run(QStringLiteral(FLASHMATE_APP_PATH), {option},
                           {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                            QStringLiteral("QT_QPA_PLATFORM")});
    QCOMPARE(answer.exitCode, 0);
    QVERIFY2(answer.out.contains(expected), qPrintable(answer.out));
    QCOMPARE(answer.err, QString());
}

void tst_CommandLineHelp::bashCompletion_data()
{
    // The words typed after the program's name; the last one is the word that Tab completes, and
    // an empty one stands for Tab after a space.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");
    // The two lists name samples and not the full reply: --from goes with update but is in neither
    // list of its row, so it is not checked there.
    QTest::addColumn<QStringList>("notOffered");

    QTest::newRow("command") << QStringList{QStringLiteral("ch")}
                             << QStringList{QStringLiteral("check")} << QStringList();
    QTest::newRow("every command")
        << QStringList{QString()}
        << QStringList{QStringLiteral("info"),    QStringLiteral("check"),
                       QStringLiteral("update"),  QStringLiteral("restore"),
                       QStringLiteral("login"),   QStringLiteral("logout"),
                       QStringLiteral("history"), QStringLiteral("config"),
                       QStringLiteral("support"), QStringLiteral("help")}
        << QStringList();
    QTest::newRow("update's options")
        << QStringList{QStringLiteral("update"), QStringLiteral("--")}
        << QStringList{QStringLiteral("--yes"), QStringLiteral("--reinstall"),
                       QStringLiteral("--each"), QStringLiteral("--json")}
        << QStringList{QStringLiteral("--csv"), QStringLiteral("--serial")};
    QTest::newRow("after another option")
        << QStringList{QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--r")}
        << QStringList{QStringLiteral("--reinstall")} << QStringList();
    QTest::newRow("command after an option")
        << QStringList{QStringLiteral("--json"), QStringLiteral("hi")}
        << QStringList{QStringLiteral("history")} << QStringList();
    // "SN" is the value of --serial. Taken for a command, it would hide history and --csv would
    // not be offered.
    QTest::newRow("option value is no command")
        << QStringList{QStringLiteral("history"), QStringLiteral("--serial"), QStringLiteral("SN"),
                       QStringLiteral("--")}
        << QStringList{QStringLiteral("--csv")} << QStringList{QStringLiteral("--yes")};
    QTest::newRow("history's options")
        << QStringList{QStringLiteral("history"), QStringLiteral("--")}
        << QStringList{QStringLiteral("--workshop"), QStringLiteral("--since"),
                       QStringLiteral("--forward"), QStringLiteral("--server-setup")}
        << QStringList{QStringLiteral("--yes")};
    QTest::newRow("since's date is no command")
        << QStringList{QStringLiteral("history"), QStringLiteral("--workshop"),
                       QStringLiteral("--since"), QStringLiteral("2026-12-01"),
                       QStringLiteral("--c")}
        << QStringList{QStringLiteral("--csv")} << QStringList();
    QTest::newRow("login's options")
        << QStringList{QStringLiteral("login"), QStringLiteral("--")}
        << QStringList{QStringLiteral("--history"), QStringLiteral("--store-in-file")}
        << QStringList{QStringLiteral("--json")};
    QTest::newRow("help's commands")
        << QStringList{QStringLiteral("help"), QStringLiteral("lo")}
        << QStringList{QStringLiteral("login"), QStringLiteral("logout")} << QStringList();
    QTest::newRow("support's option")
        << QStringList{QStringLiteral("support"), QStringLiteral("--")}
        << QStringList{QStringLiteral("--output")} << QStringList{QStringLiteral("--json")};
}

// The completion function as bash calls it on Tab, with the words typed so far.
void tst_CommandLineHelp::bashCompletion()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, notOffered);

    // bash takes the word after the script as $0, so $1 is the completion file; once it is
    // sourced, shift leaves the program's name and the words. For update, --yes, --r that is four
    // words and COMP_CWORD is 3, the index of the last. The parts are joined by &&, so a
    // completion function that returns non-zero fails the exit code below, even if it filled
    // COMPREPLY.
    const QString script = QStringLiteral(
        "source \"$1\" && shift && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && "
        "_brvflashmate_cli && printf '%s\\n' \"${COMPREPLY[@]}\"");
    // Without the startup files, helpers that a user's shell would load are not there, so the
    // completion has to work on its own; a missing helper would show on standard error.
    const Run completion = run(QStringLiteral("bash"),
                               QStringList{QStringLiteral("--noprofile"), QStringLiteral("--norc"),
                                           QStringLiteral("-c"), script, QStringLiteral("bash"),
                                           QStringLiteral(FLASHMATE_BASH_COMPLETION_PATH),
                                           QStringLiteral("brvflashmate-cli")} +
                                   words);
    QCOMPARE(completion.exitCode, 0);
    QCOMPARE(completion.err, QString());
    // An empty COMPREPLY makes printf write one blank line, which SkipEmptyParts drops.
    const QStringList replies = completion.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &word : offered)
        QVERIFY2(replies.contains(word), qPrintable(replies.join(QLatin1Char(' '))));
    for (const QString &word : notOffered)
        QVERIFY2(!replies.contains(word), qPrintable(replies.join(QLatin1Char(' '))));
}

// A main() with a QCoreApplication only, so the test itself needs no display either. The .moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_CommandLineHelp)
#include "tst_commandlinehelp.moc"
