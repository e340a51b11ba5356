/*
 * Reads the recorded updates and shows them as a table, as JSON objects or as a CSV file; it also
 * sends rows to the history server and sets up that server's schema. The listing checks its
 * options first, then reads either this machine's database alone or, with a server configured, the
 * workshop's rows. Both readers report their own errors, so a false from them needs only an exit
 * code. The rows then go to the chosen form together with a View, which settles whether machines
 * are named and how an outcome is worded.
 */
#include "historycommand.h"

#include "companionoutput.h"
#include "historydatabase.h"
#include "historysender.h"
#include "historyserver.h"
#include "historyserversettings.h"
#include "historyserverstatus.h"
#include "outcometranslation.h"
#include "historycsv.h"
#include "historyserversettings.h"
#include "terminal.h"
#include "updatehistory.h"
#include "workshophistory.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QVector>

#include <cstdio>

namespace {

// Rows hold UTC and the table shows local time: at one hour ahead of UTC, 23:30 appears as 00:30
// of the next day. An invalid time gives an empty cell.
QString localMinute(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                         : QString();
}

// A default QJsonValue is null, so a missing text keeps its key in the object but is told apart
// from a real one.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// A negative number stands for "not known" and becomes null; 0 is a real value and stays 0.
QJsonValue numberOrNull(qint64 number)
{
    return number < 0 ? QJsonValue() : QJsonValue(number);
}

// How rows are shown: as this machine alone has them, or as the workshop's with their machine.
struct View
{
    // True whenever a server is configured, even if it could not be read and only local rows are
    // left.
    bool machines = false;
    // Filled only when machines is true; outcome() does not look at it otherwise.
    QString thisMachineId;

    QString outcome(const HistoryRow &row) const
    {
        return machines ? WorkshopHistory::shownOutcome(row, thisMachineId)
                        : UpdateHistory::shownOutcome(row);
    }
};

// Rows of one listing all have the same keys, with null where a value is missing, so a script need
// not test for a key. Times stay as the row holds them, to the millisecond, unlike the table's
// local minutes.
QJsonObject objectOf(const HistoryRow &row, const View &view)
{
    const auto utc = [](const QDateTime &time) {
        return time.isValid() ? QJsonValue(time.toString(Qt::ISODateWithMs)) : QJsonValue();
    };
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("history")},
                       {QStringLiteral("started"), utc(row.startedUtc)},
                       {QStringLiteral("ended"), utc(row.endedUtc)},
                       {QStringLiteral("program"), row.program},
                       {QStringLiteral("programVersion"), row.programVersion},
                       {QStringLiteral("serialNumber"), row.serialNumber},
                       {QStringLiteral("articleNumber"), row.articleNumber},
                       {QStringLiteral("oldVersion"), textOrNull(row.oldVersion)},
                       {QStringLiteral("newVersion"), textOrNull(row.newVersion)},
                       {QStringLiteral("firmwareSha256"), textOrNull(row.firmwareSha256)},
                       {QStringLiteral("firmwareSize"), numberOrNull(row.firmwareSize)},
                       {QStringLiteral("source"), textOrNull(row.source)},
                       {QStringLiteral("outcome"), view.outcome(row)},
                       {QStringLiteral("copyPath"), textOrNull(row.copyPath)},
                       {QStringLiteral("durationMs"), numberOrNull(row.durationMs)}};
    if (view.machines) {
        object.insert(QStringLiteral("machine"), WorkshopHistory::machineName(row));
        object.insert(QStringLiteral("machineId"), textOrNull(row.machineId));
    }
    return object;
}

// The table's captions and outcomes in the technician's language; JSON and CSV keep the
// recorded names.
const char *const captions[] = {
    QT_TRANSLATE_NOOP("HistoryCommand", "Started"),
    QT_TRANSLATE_NOOP("HistoryCommand", "Serial number"),
    QT_TRANSLATE_NOOP("HistoryCommand", "Article"),
    QT_TRANSLATE_NOOP("HistoryCommand", "Old"),
    QT_TRANSLATE_NOOP("HistoryCommand", "New"),
    QT_TRANSLATE_NOOP("HistoryCommand", "Outcome"),
    QT_TRANSLATE_NOOP("HistoryCommand", "Program"),
};
// After "Started" where rows of several machines are shown.
const char *const machineCaption = QT_TRANSLATE_NOOP("HistoryCommand", "Machine");

// Columns as wide as their widest cell; texts from the dongle's header shown harmlessly
// before they are measured.
void printTable(CompanionOutput &output, const QVector<HistoryRow> &rows, const View &view)
{
    QStringList header;
    for (const char *caption : captions)
        header << QCoreApplication::translate("HistoryCommand", caption);
    // Position 1 must be the same as for the machine's cell in the rows below, or captions and
    // cells would shift against each other.
    if (view.machines)
        header.insert(1, QCoreApplication::translate("HistoryCommand", machineCaption));
    // The captions are the table's first row, so they count towards the widths, and first() below
    // has a row to take the number of columns from.
    QVector<QStringList> table{header};
    for (const HistoryRow &row : rows) {
        QStringList cells{localMinute(row.startedUtc), Terminal::printable(row.serialNumber),
                          Terminal::printable(row.articleNumber), row.oldVersion,
                          row.newVersion, OutcomeTranslation::shown(view.outcome(row)),
                          row.program + QLatin1Char(' ') + row.programVersion};
        // The host name comes from another machine's row: shown harmlessly as well.
        if (view.machines)
            cells.insert(1, Terminal::printable(WorkshopHistory::machineName(row)));
        table.append(cells);
    }
    // Indexing by cell relies on each row having as many cells as the header: seven, or eight with
    // the machine. A new caption needs its cell in the loop above.
    QVector<int> widths(table.first().size(), 0);
    for (const QStringList &cells : table) {
        for (int i = 0; i < cells.size(); ++i)
            widths[i] = qMax(widths[i], int(cells.at(i).size()));
    }
    for (const QStringList &cells : table) {
        QString line;
        for (int i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            // Two spaces part the columns: with a widest cell of 10 characters, each cell is
            // filled up to 12. The last one is left unfilled, so lines do not end in blanks.
            line += last ? cells.at(i) : cells.at(i).leftJustified(widths[i] + 2);
        }
        output.line(line);
    }
}

// This machine's rows alone, as the history had them before there were servers.
bool readLocal(CompanionOutput &output, const QString &serialNumber, QVector<HistoryRow> *rows)
{
    HistoryDatabase database;
    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        // No file yet: nothing was ever recorded, an empty history.
        if (database.isMissing())
            return true;
        output.error(database.errorString());
        return false;
    }
    UpdateHistory history(database);
    *rows = history.rows(serialNumber);
    // A failed read shows only in errorString(), so it is asked after rows(). By then *rows has
    // been overwritten, and the caller must not use it when this returns false.
    if (!history.errorString().isEmpty()) {
        output.error(QStringLiteral("cannot read the update history %1 (%2)")
                         .arg(database.path(), history.errorString()));
        return false;
    }
    return true;
}

// Every machine's rows: this machine's and the server's. A server that cannot be read leaves
// this machine's rows, and says so; a history of this machine that cannot be read is an error,
// as without a server.
bool readWorkshop(CompanionOutput &output, const HistoryCommand::Options &options,
                  const QDateTime &since, HistoryServerSettings settings,
                  QVector<HistoryRow> *rows)
{
    // The settings come by value because this call works on them: the caller's copy stays as it
    // was, and the keyring's problem is read from this copy further down.
    settings.readPassword();
    // A serial number selects one dongle's rows, and the date then plays no part. In the other
    // case the date may be invalid, which is how run() passes on that no --since was given.
    const WorkshopHistory::Rows found =
        options.workshop || options.serialNumber.isEmpty()
            ? WorkshopHistory::since(since, settings)
            : WorkshopHistory::forSerial(options.serialNumber, settings);
    if (!found.localProblem.isEmpty()) {
        output.error(QStringLiteral("cannot read the update history %1 (%2)")
                         .arg(HistoryDatabase::defaultPath(), found.localProblem));
        return false;
    }
    // Reported as an error, yet the function goes on to return true, so the listing still appears
    // and the command can end with Done. With the keyring problem "locked" and a server problem
    // "login failed" broken over two lines, the reason reads "locked; login failed".
    if (!found.serverProblem.isEmpty()) {
        // Without a password from the keyring the server's refusal alone would not say why.
        // The driver's texts run over several lines: one line here.
        const QString reason = settings.keyringProblem.isEmpty()
                                   ? found.serverProblem
                                   : settings.keyringProblem + QStringLiteral("; ")
                                         + found.serverProblem;
        output.error(QStringLiteral("The history server cannot be read (%1); only this "
                                    "machine's rows are shown.")
                         .arg(reason.simplified()));
    }
    *rows = found.rows;
    return true;
}

} // namespace

// The length decides the format. "2026-12-01" has ten characters and means local midnight;
// "2026-12-01T08:00" has sixteen and is read as ISO 8601. A text of ten characters that is no
// date, such as "2026-13-01", is refused without trying the second format.
QDateTime HistoryCommand::parseSince(const QString &text)
{
    const QString day = QStringLiteral("yyyy-MM-dd");
    if (text.size() == day.size()) {
        const QDate date = QDate::fromString(text, day);
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// The background sender starts before the options are checked, so it runs even when they are then
// refused. No history is read for display until the checks have passed.
ExitCode HistoryCommand::run(CompanionOutput &output, const Options &options)
{
    // Each start sends what the workshop's server still lacks, beside this command.
    HistorySender::startInBackground(HistoryDatabase::defaultPath());
    if (!options.workshop && !options.since.isEmpty()) {
        output.error(QStringLiteral("--since goes only with --workshop"));
        return ExitCode::OtherError;
    }
    if (options.workshop && !options.serialNumber.isEmpty()) {
        output.error(QStringLiteral("--serial does not go with --workshop"));
        return ExitCode::OtherError;
    }
    // Stays invalid without --since, which means no limit; validity is therefore tested only when
    // a text was given.
    QDateTime since;
    if (!options.since.isEmpty()) {
        since = parseSince(options.since);
        if (!since.isValid()) {
            output.error(QStringLiteral("--since takes a date as yyyy-MM-dd or ISO 8601 "
                                        "(2026-12-01T08:00), not '%1'")
                             .arg(Terminal::printable(options.since)));
            return ExitCode::OtherError;
        }
    }
    // Without a server the history is this machine's, shown as it always was.
    const HistoryServerSettings settings = HistoryServerSettings::load();
    View view;
    view.machines = settings.isConfigured();
    // A plain listing can do without a server, but --workshop asks for the server's rows and must
    // not quietly show the local ones instead.
    if (options.workshop && !view.machines) {
        output.error(QStringLiteral("no history server is configured (History/server)"));
        return ExitCode::OtherError;
    }
    QVector<HistoryRow> rows;
    if (view.machines) {
        if (!readWorkshop(output, options, since, settings, &rows))
            return ExitCode::OtherError;
        // Must be set before any form is written, as the wording of outcomes depends on it.
        view.thisMachineId = WorkshopHistory::thisMachineId();
    } else if (!readLocal(output, options.serialNumber, &rows)) {
        return ExitCode::OtherError;
    }

    // A CSV file takes the place of the listing: with JSON output too, no row objects follow, only
    // the count and the file's name as the result.
    if (!options.csvFile.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failure leaves an existing file as it was.
        QSaveFile file(options.csvFile);
        // The workshop's CSV is given functions for the machine's name and the outcome; the local
        // one needs neither.
        const QByteArray csv =
            view.machines
                ? HistoryCsv::of(rows, {WorkshopHistory::machineName,
                                        [&view](const HistoryRow &row) {
                                            return view.outcome(row);
                                        }})
                : UpdateHistory::csv(rows);
        // The order counts: open, write, commit, each only if the one before succeeded. A short
        // write, say 500 of 800 bytes, is a failure and is never committed.
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size()
            || !file.commit()) {
            output.error(QStringLiteral("cannot write %1 (%2)")
                             .arg(options.csvFile, file.errorString()));
            return ExitCode::OtherError;
        }
        output.line(QStringLiteral("%1 rows written to %2").arg(rows.size()).arg(options.csvFile));
        output.addResult({{QStringLiteral("rows"), int(rows.size())},
                          {QStringLiteral("csvFile"), options.csvFile}});
        return ExitCode::Done;
    }
    // Added for an empty history as well, where rows is 0 and no row object follows in JSON.
    output.addResult({{QStringLiteral("rows"), int(rows.size())}});
    if (output.isJson()) {
        for (const HistoryRow &row : rows)
            output.object(objectOf(row, view));
    } else if (rows.isEmpty()) {
        output.line(QStringLiteral("No updates recorded."));
    } else {
        printTable(output, rows, view);
    }
    if (!output.isJson()) {
        // The server's state is for people only, so JSON output leaves it out; an empty text means
        // there is nothing to tell.
        const QString server =
            HistoryServerStatus::line(settings, HistoryDatabase::defaultPath());
        if (!server.isEmpty())
            output.line(server);
    }
    return ExitCode::Done;
}

// Runs the sender in the foreground and waits for its result.
ExitCode HistoryCommand::forward(CompanionOutput &output)
{
    bool steppedAside = false;
    const HistoryForwarder::Result result =
        HistorySender::run(HistoryDatabase::defaultPath(), &steppedAside);
    // Looked at before the result, because another sender already doing the work counts as success
    // here and not as a failure to send.
    if (steppedAside) {
        output.line(QStringLiteral("Another sender is sending the rows."));
        return ExitCode::Done;
    }
    if (!result.ok) {
        output.error(QStringLiteral("The rows were not sent to the history server: %1.")
                         .arg(result.failure));
        return ExitCode::OtherError;
    }
    output.line(QStringLiteral("%1 row(s) sent to the history server.").arg(result.sent));
    output.addResult({{QStringLiteral("sent"), result.sent}});
    return ExitCode::Done;
}

// The settings are checked before the password is asked for, so nobody types one in vain for a
// server that is missing or refused.
ExitCode HistoryCommand::setUpServer(CompanionOutput &output, const QString &administrator)
{
    const HistoryServerSettings settings = HistoryServerSettings::load();
    if (!settings.isConfigured()) {
        output.error(QStringLiteral("no history server is configured (History/server)"));
        return ExitCode::OtherError;
    }
    if (!settings.isUsable()) {
        output.error(settings.refusal());
        return ExitCode::OtherError;
    }
    // The administrator's name goes only into this address; the loaded settings keep their own
    // user.
    const HistoryServerAddress address = administrator.isEmpty()
                                             ? settings.address
                                             : settings.address.withUserName(administrator);
    // The prompt goes to stderr, so redirected results stay free of it.
    std::fputs(qPrintable(QCoreApplication::translate("HistoryCommand",
                                                      "Password for %1 on the history server: ")
                              .arg(address.userName())),
               stderr);
    std::fflush(stderr);
    const QString password = Terminal::readSecretLine();
    HistoryServer server(address, password);
    // Each step runs only if the one before succeeded, so the error told is that of the first
    // failure. The plain open() comes last: setting up counts as done only when the server can
    // also be opened in the ordinary way.
    if (!server.openForSetUp() || !server.setUp(HistoryServer::schemaStatements())
        || !server.open()) {
        output.error(server.errorString());
        return ExitCode::OtherError;
    }
    output.line(QStringLiteral("The history server %1 is set up (schema version %2).")
                    .arg(address.displayText())
                    .arg(server.schemaVersion()));
    return ExitCode::Done;
}
