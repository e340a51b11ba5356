/*
 * Turns a command line into one command run and its exit code. run() logs the words, lets
 * runCommand do the work and logs the code. runCommand declares the options, answers requests for
 * help and refuses what does not fit together before a command starts. A refused line goes through
 * usageError; an accepted one gets a CompanionOutput, whose finish() closes the command with its
 * result. info, check, update and restore are dispatched last and share the set-up of one
 * CompanionSession, while the other commands return before it is created.
 */
#include "companion.h"

#include "batchupdate.h"
#include "checkcommand.h"
#include "configcommand.h"
#include "commandhelp.h"
#include "companionlogging.h"
#include "companionoutput.h"
#include "companionsession.h"
#include "historycommand.h"
#include "infocommand.h"
#include "interruptsignals.h"
#include "logincommand.h"
#include "restorecommand.h"
#include "supportcommand.h"
#include "terminal.h"
#include "updatecommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// Only marked for translation here; runCommand passes it through tr() at run time. The text is the
// key of its translation, so an edit shows English until the translation follows.
const char description[] = QT_TRANSLATE_NOOP(
    "Companion",
    "Brevant Flashmate for the command line: shows the connected dongle's data, checks for\n"
    "and installs newer firmware from the update service, with the settings of the window.\n"
    "\n"
    "Commands:\n"
    "  info [FILE]          the dongle's data file header (or FILE's)\n"
    "  check [--article N]  the firmware the service offers for the dongle (or article N)\n"
    "  update [--yes] [--reinstall]\n"
    "                       downloads and installs newer firmware on the dongle (--reinstall:\n"
    "                       also the same version again, never an older one)\n"
    "  update --each [--yes]\n"
    "                       serves dongles plugged in one after another: each updated as by\n"
    "                       update (one that is up to date is not written), one result each;\n"
    "                       Ctrl+C between dongles ends with a summary and exit code 0 when\n"
    "                       every dongle ended installed or up to date, otherwise the highest\n"
    "                       exit code among them (130 for an update Ctrl+C cancelled)\n"
    "  restore [--serial N] [--yes] [FILE]\n"
    "                       writes a kept copy of an old data file back onto the dongle: the\n"
    "                       newest copy for serial number N, or FILE\n"
    "  login [--user NAME] [--store-in-file]\n"
    "                       stores the service login (password read without echo)\n"
    "  login --history      stores the history server's password in the keyring\n"
    "  logout               forgets the stored service login\n"
    "  history [--serial N] [--csv FILE]\n"
    "                       the update history, newest first: every installation attempt\n"
    "                       of either program (--csv: written to FILE as CSV); with a\n"
    "                       history server, every machine's, each with its machine\n"
    "  history --workshop [--since DATE] [--csv FILE]\n"
    "                       every row of every machine on the history server (--since:\n"
    "                       those started at or after DATE, yyyy-MM-dd or ISO 8601)\n"
    "  history --forward    sends the rows the history server lacks now\n"
    "  history --server-setup [--user NAME]\n"
    "                       sets up the history server's schema (an administrator's login)\n"
    "  config [--test]      the settings in effect and where each comes from (--test: also\n"
    "                       one manifest request, with the exit codes of check)\n"
    "  support [--output FILE]\n"
    "                       the support information of the window's Help menu, on standard\n"
    "                       output or in FILE\n"
    "\n"
    "Exit codes:\n"
    "  0  done: update installed, data file restored, or information shown\n"
    "  1  any other error, including a usage error\n"
    "  2  nothing to do: no newer firmware\n"
    "  3  no dongle found\n"
    "  4  service error (authentication, TLS, network, stall, an address that is not https)\n"
    "  5  installation failed, the firmware does not fit or the dongle is read-only;\n"
    "     old firmware kept\n"
    "  6  installation or restore failed, dongle needs attention\n"
    "  7  another Flashmate process is updating the dongle, nothing written\n"
    "  130  interrupted (Ctrl+C, SIGTERM) before anything was written");

// The help's texts in the user's language; lupdate files the tr() calls of Companion's
// functions under its name, the context looked up here.
QString tr(const char *source)
{
    return QCoreApplication::translate("Companion", source);
}

// A refused command line. With --json on it a script waits for a result as well: the command
// word as given (empty without one), exit code 1 and the reason.
int usageError(const QString &text, const QStringList &arguments = QStringList(),
               const QString &command = QString())
{
    std::fprintf(stderr, "brvflashmate-cli: %s\nTry 'brvflashmate-cli --help'.\n",
                 qPrintable(text));
    // What follows a bare "--" is a positional argument even if it looks like an option. For prog,
    // info, --, --json the index is 2, so prog and info remain and no JSON is written. Without a
    // "--" indexOf gives -1, and mid(0, -1) keeps the whole list.
    const QStringList options = arguments.mid(0, arguments.indexOf(QStringLiteral("--")));
    // The words are searched by hand because the parser may have failed on this very line. mid(1)
    // leaves out the program name. With the default empty list, as answerCommandHelp leaves it, no
    // object is written.
    if (options.mid(1).contains(QStringLiteral("--json"))) {
        CompanionOutput(true).object({{QStringLiteral("event"), QStringLiteral("result")},
                                      {QStringLiteral("command"), command},
                                      {QStringLiteral("exitCode"), int(ExitCode::OtherError)},
                                      {QStringLiteral("reason"), text}});
    }
    return int(ExitCode::OtherError);
}

// `help COMMAND` and `COMMAND --help` show that command's own help; `help` alone shows the
// global one. Nothing when the command line asks for no command's help: --help alone,
// --version and unknown options are left to the parser, as they always were.
std::optional<int> answerCommandHelp(QCommandLineParser &parser, const QStringList &arguments,
                                     const QCommandLineOption &help,
                                     const QCommandLineOption &version)
{
    // parse() reports an error by its return value, where process() would print it and exit. A
    // line that does not parse is handed back, so that runCommand parses it again and refuses it
    // with the parser's message. A set --version wins over a request for help.
    if (!parser.parse(arguments) || parser.isSet(version))
        return std::nullopt;
    const QStringList words = parser.positionalArguments();
    QString command;
    if (words.value(0) == QLatin1String("help")) {
        if (words.size() == 1)
            parser.showHelp(); // exits
        // One word has ended the process in showHelp() and three or more are refused here, so
        // at(1) below has exactly two words to read from.
        if (words.size() > 2)
            return usageError(QStringLiteral("too many arguments for help"));
        command = words.at(1);
    } else if (parser.isSet(help) && !words.isEmpty()) {
        // The first word names the command and the rest is ignored: "restore --help copy.bin"
        // shows the help of restore.
        command = words.first();
    } else {
        return std::nullopt;
    }
    const QString text = CommandHelp::text(command);
    if (text.isEmpty())
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    std::fputs(text.toUtf8().constData(), stdout);
    return int(ExitCode::Done);
}

// The command line as the support log keeps it: without the program, each word shown
// harmlessly and quoted where a shell would split it, and without the value of --user (the
// log holds no user name). No option takes a password: login reads it from standard input.
QString loggedCommandLine(const QStringList &arguments)
{
    const QString userOption = QStringLiteral("--user");
    QStringList words;
    // Carries over to the next round that the word before was a bare --user. So "--user NAME" is
    // logged as --user (hidden), and "--user=NAME", a single word, as --user=(hidden).
    bool userValue = false;
    for (const QString &argument : arguments.mid(1)) {
        QString word = Terminal::printable(argument);
        if (userValue)
            word = QStringLiteral("(hidden)");
        else if (argument.startsWith(userOption + QLatin1Char('=')))
            word = userOption + QStringLiteral("=(hidden)");
        // Tests the word as given, not the form shown in the log. The word after --user is its
        // value even when it reads --user itself, so a value does not cause the word behind it to
        // be hidden.
        userValue = !userValue && argument == userOption;
        // An inner quote closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'. An empty word becomes '', as it would otherwise vanish in the joined line.
        if (word.isEmpty() || word.contains(QLatin1Char(' ')) || word.contains(QLatin1Char('\'')))
            word = QLatin1Char('\'') + word.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                   + QLatin1Char('\'');
        words.append(word);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

int Companion::run(const QStringList &arguments)
{
    // Logged before parsing, so a refused line is in the log too. noquote() keeps QDebug from
    // adding quotes and escapes around words that loggedCommandLine has already quoted.
    qCInfo(lcCompanion).noquote() << "Command line:" << loggedCommandLine(arguments);
    // When the parser shows the global help or the version, the process ends inside this call and
    // no exit code line is logged.
    const int code = runCommand(arguments);
    qCInfo(lcCompanion).noquote() << "Exit code:" << code;
    return code;
}

int Companion::runCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr(description));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Positional arguments are declared for the help text; the parser does not check their number,
    // which the tests further down do.
    parser.addPositionalArgument(QStringLiteral("command"),
                                 tr("info, check, update, restore, login, logout, "
                                    "history, config or support"));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 tr("info: a data file instead of the dongle's; "
                                    "restore: the copy to write back"),
                                 QStringLiteral("[FILE]"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        tr("One JSON object per line, the last the result (info, check, "
           "update, restore, history, config)."));
    const QCommandLineOption article(QStringLiteral("article"),
                                     tr("check only: the article number to look up."),
                                     QStringLiteral("N"));
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 tr("update and restore: write without asking."));
    const QCommandLineOption reinstall(
        QStringLiteral("reinstall"),
        tr("update only: install the offered firmware also when the dongle reports "
           "the same version."));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    tr("restore and history: the dongle's serial "
                                       "number."),
                                    QStringLiteral("N"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  tr("login only: the service user name."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption storeInFile(
        QStringLiteral("store-in-file"),
        tr("login only: without a keyring, keep the login in a settings file "
           "that only you can read."));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 tr("history only: write the rows to FILE as CSV."),
                                 QStringLiteral("FILE"));
    parser.addOptions({json, article, yes, reinstall, serial, user, storeInFile, csv});
    const QCommandLineOption each(
        QStringLiteral("each"),
        tr("update only: serve dongles plugged in one after another until Ctrl+C."));
    parser.addOption(each);
    const QCommandLineOption test(
        QStringLiteral("test"),
        tr("config only: also ask the service for its manifest and report how it "
           "went."));
    parser.addOption(test);
    const QCommandLineOption from(
        QStringLiteral("from"),
        tr("check and update: take manifest and firmware from the update folder "
           "DIR instead of the service."),
        QStringLiteral("DIR"));
    parser.addOption(from);
    const QCommandLineOption outputFile(
        QStringLiteral("output"),
        tr("support only: write the support information to FILE."),
        QStringLiteral("FILE"));
    parser.addOption(outputFile);
    const QCommandLineOption forward(
        QStringLiteral("forward"),
        tr("history only: send the rows the history server lacks now."));
    const QCommandLineOption serverSetUp(
        QStringLiteral("server-setup"),
        tr("history only: set up the history server's schema with an administrator's login "
           "(--user NAME, the password is asked for)."));
    const QCommandLineOption historyLogin(
        QStringLiteral("history"),
        tr("login only: store the history server's password in the keyring."));
    parser.addOptions({forward, serverSetUp, historyLogin});
    const QCommandLineOption workshop(
        QStringLiteral("workshop"),
        tr("history only: every row of every machine on the history server."));
    const QCommandLineOption since(
        QStringLiteral("since"),
        tr("history --workshop only: the rows started at or after DATE (yyyy-MM-dd or "
           "ISO 8601)."),
        QStringLiteral("DATE"));
    parser.addOptions({workshop, since});
    // Has to follow the last addOptions(), since parse() fails on an undeclared option, and to
    // precede process(), which would answer "check --help" with the global help.
    if (const std::optional<int> answered = answerCommandHelp(parser, arguments, help, version))
        return *answered;
    // Parsed again because answerCommandHelp leaves a failed parse unreported. The positional
    // words are read before the result is tested, so that a refusal can name the command in its
    // JSON object.
    const bool parsed = parser.parse(arguments);
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    const auto refuse = [&arguments, &command](const QString &text) {
        return usageError(text, arguments, command);
    };
    // Refused here and not by process(), which would print the error itself and exit, leaving a
    // script that gave --json without its object.
    if (!parsed)
        return refuse(parser.errorText());
    parser.process(arguments); // --help and --version end here

    if (positional.isEmpty())
        return refuse(QStringLiteral("no command given"));
    const QStringList rest = positional.mid(1);

    // Which options go with which command, held as addresses of the local options above because
    // QCommandLineOption has no comparison of its own. The loop below therefore has to use the
    // same addresses and not copies. --each and the history server's options are not in this table
    // and have their own checks.
    const QMap<QString, QList<const QCommandLineOption *>> allowed{
        {QStringLiteral("info"), {&json}},
        {QStringLiteral("check"), {&json, &article, &from}},
        {QStringLiteral("update"), {&json, &yes, &reinstall, &from}},
        {QStringLiteral("restore"), {&json, &yes, &serial}},
        {QStringLiteral("login"), {&user, &storeInFile}},
        {QStringLiteral("logout"), {}},
        {QStringLiteral("history"), {&json, &serial, &csv, &workshop, &since}},
        {QStringLiteral("config"), {&json, &test}},
        {QStringLiteral("support"), {&outputFile}},
    };
    // Tested before the options: value() of an unknown command is an empty list, so an option
    // would be blamed instead of the word.
    if (!allowed.contains(command))
        return refuse(QStringLiteral("unknown command '%1'").arg(command));
    for (const QCommandLineOption *option :
         {&json, &article, &yes, &reinstall, &serial, &user, &storeInFile, &csv, &test, &from,
          &outputFile, &workshop, &since}) {
        // login owns --user, and history may have it beside --server-setup. The exception does not
        // look at the command: "info --server-setup --user NAME" gets past this loop and is
        // refused in the next one, for --server-setup.
        const bool administrator = option == &user && parser.isSet(serverSetUp);
        if (parser.isSet(*option) && !allowed.value(command).contains(option) && !administrator) {
            return refuse(QStringLiteral("--%1 does not go with %2")
                              .arg(option->names().constFirst(), command));
        }
    }
    // The history server's own commands take nothing else but an administrator's name.
    for (const QCommandLineOption *own : {&forward, &serverSetUp, &historyLogin}) {
        const QString wanted = own == &historyLogin ? QStringLiteral("login")
                                                    : QStringLiteral("history");
        if (parser.isSet(*own) && command != wanted) {
            return refuse(QStringLiteral("--%1 does not go with %2")
                              .arg(own->names().constFirst(), command));
        }
    }
    // "history --server-setup --user NAME" passes, as --user counts against the line only while
    // --server-setup is missing. "login --history --user NAME" is refused by that same part, and
    // "history --forward --json" by the test for json.
    if ((parser.isSet(forward) || parser.isSet(serverSetUp) || parser.isSet(historyLogin))
        && (parser.isSet(json) || parser.isSet(serial) || parser.isSet(csv)
            || parser.isSet(storeInFile) || (parser.isSet(forward) && parser.isSet(serverSetUp))
            || (parser.isSet(user) && !parser.isSet(serverSetUp)))) {
        return refuse(QStringLiteral("--forward, --server-setup and login --history take no "
                                     "other option but --user with --server-setup"));
    }
    if (parser.isSet(each) && command != QLatin1String("update"))
        return refuse(QStringLiteral("--each does not go with %1").arg(command));
    // The table admits --reinstall for update, so the pair needs a test of its own.
    // BatchUpdate::run has no parameter for it and the option would be dropped without a word.
    if (parser.isSet(each) && parser.isSet(reinstall))
        return refuse(QStringLiteral("--each does not go with --reinstall"));
    const bool takesFile = command == QLatin1String("info") || command == QLatin1String("restore");
    // info and restore take one word after the command, the others none: "info a b" leaves two and
    // is refused, as is "check a" with one.
    if (rest.size() > (takesFile ? 1 : 0))
        return refuse(QStringLiteral("too many arguments for %1").arg(command));

    // Every command ends through finish(): one result, and a failure said on standard error.
    CompanionOutput output(parser.isSet(json));
    const auto finish = [&output, &command](ExitCode code) {
        return int(output.finish(command, code));
    };
    // The special forms come before the plain commands: the tests for login and history further
    // down look at the command word alone and would take "login --history" or "history --forward"
    // as ordinary runs.
    if (command == QLatin1String("login") && parser.isSet(historyLogin))
        return finish(LoginCommand::loginHistory(output));
    if (command == QLatin1String("history") && parser.isSet(forward))
        return finish(HistoryCommand::forward(output));
    if (command == QLatin1String("history") && parser.isSet(serverSetUp))
        return finish(HistoryCommand::setUpServer(output, parser.value(user)));
    if (command == QLatin1String("login"))
        return finish(LoginCommand::login(parser.value(user), parser.isSet(storeInFile), output));
    if (command == QLatin1String("logout"))
        return finish(LoginCommand::logout(output));
    if (command == QLatin1String("history"))
        return finish(HistoryCommand::run(output, {parser.value(serial), parser.value(csv),
                                                   parser.isSet(workshop), parser.value(since)}));
    // From before the first request on, SIGINT and SIGTERM end a command that asks the
    // service or writes a dongle with its result and 130, wherever they come.
    std::optional<InterruptSignals> interrupts;
    if (command == QLatin1String("check") || command == QLatin1String("update")
        || command == QLatin1String("restore")
        || (command == QLatin1String("config") && parser.isSet(test)))
        interrupts.emplace();
    // Null for a command without a handler, such as info or config without --test. The optional is
    // declared before the session and so destroyed after it, which keeps the pointer in
    // session.interrupts valid for as long as the session exists.
    InterruptSignals *const interruptHandler = interrupts ? &*interrupts : nullptr;
    if (command == QLatin1String("config"))
        return finish(ConfigCommand::run(output, parser.isSet(test), interruptHandler));
    if (command == QLatin1String("support"))
        return finish(SupportCommand::run(output, parser.value(outputFile)));

    CompanionSession session(output);
    session.interrupts = interruptHandler;
    // Has to come before the command, which fetches the manifest itself. A folder that is not
    // accepted ends the run instead of letting it go on with the service.
    if (parser.isSet(from) && !session.useUpdateFolder(parser.value(from)))
        return finish(ExitCode::OtherError);
    ExitCode code = ExitCode::OtherError;
    // An option that was not given arrives as an empty string, which CheckCommand reads as a
    // request to use the dongle. update is the one command left for the last two branches: of the
    // nine in the table, five have returned above and three are tested first. That is why --each
    // is tested here without the command word.
    if (command == QLatin1String("info"))
        code = InfoCommand::run(session, rest.value(0));
    else if (command == QLatin1String("check"))
        code = CheckCommand::run(session, parser.value(article));
    else if (command == QLatin1String("restore"))
        code = RestoreCommand::run(session,
                                   {parser.value(serial), rest.value(0), parser.isSet(yes)});
    else if (parser.isSet(each))
        code = BatchUpdate::run(session, parser.isSet(yes));
    else
        code = UpdateCommand::run(session, {parser.isSet(yes), parser.isSet(reinstall)});
    return finish(code);
}
