#include "historycommand.h"

#include "companionoutput.h"
#include "historydatabase.h"
#include "historysender.h"
#include "historyserver.h"
#include "historyserversettings.h"
#include "historyserverstatus.h"
#include "outcometranslation.h"
#include "terminal.h"
#include "updatehistory.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QVector>

#include <cstdio>

namespace {

QString localMinute(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                         : QString();
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue numberOrNull(qint64 number)
{
    return number < 0 ? QJsonValue() : QJsonValue(number);
}

QJsonObject objectOf(const HistoryRow &row)
{
    const auto utc = [](const QDateTime &time) {
        return time.isValid() ? QJsonValue(time.toString(Qt::ISODateWithMs)) : QJsonValue();
    };
    return {{QStringLiteral("event"), QStringLiteral("history")},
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
            {QStringLiteral("outcome"), UpdateHistory::shownOutcome(row)},
            {QStringLiteral("copyPath"), textOrNull(row.copyPath)},
            {QStringLiteral("durationMs"), numberOrNull(row.durationMs)}};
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

// Columns as wide as their widest cell; texts from the dongle's header shown harmlessly
// before they are measured.
void printTable(CompanionOutput &output, const QVector<HistoryRow> &rows)
{
    QStringList header;
    for (const char *caption : captions)
        header << QCoreApplication::translate("HistoryCommand", caption);
    QVector<QStringList> table{header};
    for (const HistoryRow &row : rows) {
        table.append({localMinute(row.startedUtc), Terminal::printable(row.serialNumber),
                      Terminal::printable(row.articleNumber), row.oldVersion, row.newVersion,
                      OutcomeTranslation::shown(UpdateHistory::shownOutcome(row)),
                      row.program + QLatin1Char(' ') + row.programVersion});
    }
    QVector<int> widths(table.first().size(), 0);
    for (const QStringList &cells : table) {
        for (int i = 0; i < cells.size(); ++i)
            widths[i] = qMax(widths[i], int(cells.at(i).size()));
    }
    for (const QStringList &cells : table) {
        QString line;
        for (int i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            line += last ? cells.at(i) : cells.at(i).leftJustified(widths[i] + 2);
        }
        output.line(line);
    }
}

} // namespace

ExitCode HistoryCommand::run(CompanionOutput &output, const Options &options)
{
    // Each start sends what the workshop's server still lacks, beside this command.
    HistorySender::startInBackground(HistoryDatabase::defaultPath());
    HistoryDatabase database;
    QVector<HistoryRow> rows;
    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        // No file yet: nothing was ever recorded, an empty history.
        if (!database.isMissing()) {
            output.error(database.errorString());
            return ExitCode::OtherError;
        }
    } else {
        UpdateHistory history(database);
        rows = history.rows(options.serialNumber);
        if (!history.errorString().isEmpty()) {
            output.error(QStringLiteral("cannot read the update history %1 (%2)")
                             .arg(database.path(), history.errorString()));
            return ExitCode::OtherError;
        }
    }

    if (!options.csvFile.isEmpty()) {
        QSaveFile file(options.csvFile);
        const QByteArray csv = UpdateHistory::csv(rows);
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
    output.addResult({{QStringLiteral("rows"), int(rows.size())}});
    if (output.isJson()) {
        for (const HistoryRow &row : rows)
            output.object(objectOf(row));
    } else if (rows.isEmpty()) {
        output.line(QStringLiteral("No updates recorded."));
    } else {
        printTable(output, rows);
    }
    if (!output.isJson()) {
        const QString server =
            HistoryServerStatus::line(HistoryServerSettings::load(), HistoryDatabase::defaultPath());
        if (!server.isEmpty())
            output.line(server);
    }
    return ExitCode::Done;
}

ExitCode HistoryCommand::forward(CompanionOutput &output)
{
    bool steppedAside = false;
    const HistoryForwarder::Result result =
        HistorySender::run(HistoryDatabase::defaultPath(), &steppedAside);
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
    const HistoryServerAddress address = administrator.isEmpty()
                                             ? settings.address
                                             : settings.address.withUserName(administrator);
    std::fputs(qPrintable(QCoreApplication::translate("HistoryCommand",
                                                      "Password for %1 on the history server: ")
                              .arg(address.userName())),
               stderr);
    std::fflush(stderr);
    const QString password = Terminal::readSecretLine();
    HistoryServer server(address, password);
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
