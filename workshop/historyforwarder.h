#pragma once

#include "historyserversettings.h"

#include <QString>

#include <chrono>

// Sends the rows of this machine's history that the workshop's server has not confirmed, in
// batches, each in one transaction, and notes in the history what the server took and why a
// send failed. The local history stays the record: a failed send changes nothing there but the
// note, and the next send repeats what was not confirmed.
class HistoryForwarder
{
public:
    // Rows read from the history and sent in one transaction.
    static constexpr int batchRows = 2000;
    static constexpr std::chrono::seconds longestPause{300};
    // With the first pause of 5 s: 5, 10, 20 ... 300 s, about ten minutes in all.
    static constexpr int failedPassesBeforeGivingUp = 8;

    struct Result
    {
        bool ok = false;
        qint64 sent = 0;
        qint64 waiting = 0; // after the send; -1 when the history could not be read
        QString failure;
    };

    HistoryForwarder(const QString &historyPath, const HistoryServerSettings &settings);

    // One pass: everything waiting, batch by batch.
    Result sendWaiting();

    // Passes until nothing waits: after a failure the next pass comes after a pause that
    // doubles from firstPause up to longestPause; after failedPassesBeforeGivingUp failed
    // passes in a row it leaves the rows for the next start. The last pass's result.
    Result sendUntilDone();

    // The pause after `failures` failed passes in a row.
    static std::chrono::milliseconds pauseAfter(int failures, std::chrono::milliseconds first);
    void setFirstPause(std::chrono::milliseconds pause) { firstPause = pause; }

private:
    Result fail(Result result, const QString &reason);

    QString historyPath;
    HistoryServerSettings settings;
    std::chrono::milliseconds firstPause{5000};
};
