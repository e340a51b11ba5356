/*
 * Sums up the state of sending as one line of text, without connecting to the server: the counts
 * and the last failure come from the journal in the local history database. The cases are tested
 * in order, each needing the ones before it to have passed: a configured server, a usable one, a
 * database that opens, a count that succeeds.
 */
#include "historyserverstatus.h"

#include "historydatabase.h"
#include "historyjournal.h"
#include "historyserversettings.h"

QString HistoryServerStatus::line(const HistoryServerSettings &settings,
                                  const QString &historyPath)
{
    if (!settings.isConfigured())
        return QString();
    if (!settings.isUsable())
        return settings.refusal();
    HistoryDatabase database(historyPath);
    // ExistingOnly goes with the isMissing() test below: a history that does not exist yet is
    // reported as nothing recorded, not as an error.
    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        return database.isMissing()
                   ? QStringLiteral("History server %1: nothing recorded yet.")
                         .arg(settings.address.displayText())
                   : QStringLiteral("History server %1: the rows waiting cannot be counted (%2).")
                         .arg(settings.address.displayText(), database.errorString());
    }
    const HistoryJournal::State state = HistoryJournal(database).state();
    // A negative count means the counting failed. It has to be caught before the comparison with
    // 0, or it would be shown as a number of waiting rows.
    if (state.waiting < 0) {
        return QStringLiteral("History server %1: the rows waiting cannot be counted (%2).")
            .arg(settings.address.displayText(), HistoryJournal(database).errorString());
    }
    QString line = state.waiting == 0
                       ? QStringLiteral("History server %1: every row sent.")
                             .arg(settings.address.displayText())
                       : QStringLiteral("History server %1: %2 row(s) waiting to be sent.")
                             .arg(settings.address.displayText())
                             .arg(state.waiting);
    // Added whatever the count is, so the failure can also follow "every row sent".
    if (!state.lastFailure.isEmpty()) {
        line += QStringLiteral(" The last send failed at %1: %2.")
                    .arg(state.lastFailureUtc.toLocalTime().toString(
                             QStringLiteral("yyyy-MM-dd HH:mm")),
                         state.lastFailure);
    }
    return line;
}
