/*
 * Brings the history's waiting rows to the history server. One pass opens the database, reads a
 * batch, sends it and marks it sent, until a read gives no more rows; the outer loop repeats
 * passes with growing pauses. What has been sent is kept in the journal and not in this object, so
 * each pass opens the history afresh and goes on where the last one stopped.
 */
#include "historyforwarder.h"

#include "historydatabase.h"
#include "historyjournal.h"
#include "historylogging.h"
#include "historyserver.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

HistoryForwarder::HistoryForwarder(const QString &historyPath,
                                   const HistoryServerSettings &settings)
    : historyPath(historyPath)
    , settings(settings)
{
}

HistoryForwarder::Result HistoryForwarder::fail(Result result, const QString &reason)
{
    // The sent count stays as it is, so a pass that fails midway still reports the batches that
    // went through.
    result.ok = false;
    result.failure = reason;
    qCWarning(lcHistory).noquote() << "History server: send failed:" << reason;
    return result;
}

HistoryForwarder::Result HistoryForwarder::sendWaiting()
{
    Result result;
    if (!settings.isUsable()) {
        // The history is not opened here, so the number of waiting rows is unknown, not zero.
        result.waiting = -1;
        return fail(result, settings.refusal().isEmpty()
                                ? QStringLiteral("no history server is configured")
                                : settings.refusal());
    }
    HistoryDatabase database(historyPath);
    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        if (database.isMissing()) {
            result.ok = true; // no history yet: nothing to send
            return result;
        }
        result.waiting = -1;
        return fail(result, database.errorString());
    }
    HistoryJournal journal(database);
    // For failures once the journal is open: the reason is stored in the history as well as
    // logged, and the rows still waiting are counted.
    const auto noteFailure = [&](Result failed, const QString &reason) {
        journal.noteFailure(reason, QDateTime::currentDateTimeUtc());
        failed.waiting = journal.state().waiting;
        return fail(failed, reason);
    };

    // Rows are sent as this machine's: without its id (a damaged id file) nothing is sent,
    // rather than rows the server would count as another machine's.
    const MachineIdentity machine = MachineIdentity::ofFolder(QFileInfo(historyPath).path());
    if (!machine.isValid())
        return noteFailure(result, QStringLiteral("this machine's id cannot be read (%1)")
                                       .arg(machine.errorString()));

    // Read before the server is opened, so a pass with nothing to send makes no connection.
    QVector<HistoryJournal::WaitingRow> batch = journal.waiting(batchRows);
    if (batch.isEmpty()) {
        // An empty batch means either that nothing waits or that the read failed; the journal's
        // error text tells which.
        result.ok = journal.errorString().isEmpty();
        result.waiting = result.ok ? 0 : -1;
        return result.ok ? result : fail(result, journal.errorString());
    }
    HistoryServer server(settings.address, settings.password);
    if (!server.open()) {
        QString reason = server.errorString();
        if (settings.password.isEmpty() && !settings.keyringProblem.isEmpty())
            reason += QStringLiteral("; no password from the keyring: %1 (brvflashmate-cli "
                                     "login --history)")
                          .arg(settings.keyringProblem);
        return noteFailure(result, reason);
    }
    // With 4500 rows waiting the batches are 2000, 2000 and 500, and the next, empty read ends the
    // loop. Each batch must be marked before the next read, which would otherwise return the same
    // rows.
    while (!batch.isEmpty()) {
        QVector<HistoryRow> rows;
        rows.reserve(batch.size());
        for (const HistoryJournal::WaitingRow &waiting : batch)
            rows.append(waiting.row);
        if (!server.send(rows, machine.machineIdText()))
            return noteFailure(result, server.errorString());
        // The server has them now; a crash before this mark sends them once more, which
        // replaces them with themselves.
        if (!journal.markSent(batch))
            return noteFailure(result, QStringLiteral("cannot note the sent rows in %1 (%2)")
                                           .arg(historyPath, journal.errorString()));
        result.sent += batch.size();
        batch = journal.waiting(batchRows);
    }
    journal.noteSuccess(QDateTime::currentDateTimeUtc());
    result.ok = journal.errorString().isEmpty();
    // Counted again, as rows may have been written since the last read; the caller makes another
    // pass for them.
    result.waiting = journal.state().waiting;
    qCInfo(lcHistory).noquote() << "History server: sent" << result.sent << "rows to"
                                << settings.address.displayText();
    return result;
}

std::chrono::milliseconds HistoryForwarder::pauseAfter(int failures,
                                                       std::chrono::milliseconds first)
{
    std::chrono::milliseconds pause = first;
    // The first failure gets the first pause unchanged. From 5 s, the sixth gives 160 s and the
    // seventh 320 s, cut to 300 s. Stopping at the limit also keeps a large failure count from
    // overflowing the value.
    for (int i = 1; i < failures && pause < longestPause; ++i)
        pause *= 2;
    return std::min<std::chrono::milliseconds>(pause, longestPause);
}

HistoryForwarder::Result HistoryForwarder::sendUntilDone()
{
    for (int failures = 0;;) {
        const Result result = sendWaiting();
        if (result.ok) {
            if (result.waiting <= 0)
                return result;
            failures = 0; // rows came in while sending
            continue;
        }
        // The count is checked before the pause, so the eighth failure in a row returns at once,
        // after seven pauses of 615 s in all.
        if (++failures >= failedPassesBeforeGivingUp)
            return result;
        QThread::msleep(static_cast<unsigned long>(pauseAfter(failures, firstPause).count()));
    }
}
