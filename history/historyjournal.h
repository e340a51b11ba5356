#pragma once

#include "updatehistory.h"

#include <QDateTime>
#include <QString>
#include <QVector>

class HistoryDatabase;

// What of the local history the workshop's server has not confirmed yet. Each change of a row
// counts up its revision; the sender marks the revision the server took. A row changed while
// it was on its way stays waiting, so nothing is lost between reading and marking.
class HistoryJournal
{
public:
    struct WaitingRow
    {
        HistoryRow row;
        qint64 revision = 0;
    };

    struct State
    {
        qint64 waiting = 0;
        QString lastFailure;       // why the last send failed; empty after a success
        QDateTime lastFailureUtc;
        QDateTime lastSuccessUtc;
    };

    explicit HistoryJournal(HistoryDatabase &database);

    // The oldest rows not yet confirmed, at most `limit`.
    QVector<WaitingRow> waiting(int limit) const;
    // Notes that the server holds these rows at these revisions, in one transaction.
    bool markSent(const QVector<WaitingRow> &rows);
    // The outcome of a send, for those who ask later (other processes too).
    bool noteFailure(const QString &reason, const QDateTime &utc);
    bool noteSuccess(const QDateTime &utc);

    State state() const;
    QString errorString() const { return error; }

private:
    bool note(const QString &statement, const QString &reason, const QDateTime &utc);

    HistoryDatabase &database;
    mutable QString error;
};
