#include "startedrowliveness.h"

#include "dongleupdatelock.h"
#include "updatehistory.h"

#include <QCoreApplication>

bool StartedRowLiveness::isInterrupted(const HistoryRow &row)
{
    if (row.outcome != UpdateHistory::startedOutcome())
        return false;
    if (row.pid == QCoreApplication::applicationPid())
        return false;
    // Free: no process is updating the dongle, so nobody will end this row. Held: that holder
    // may be this row's process, still at work. Unknown: can't be told. Only looked at: taking
    // the lock, even for a moment, would refuse an update starting then.
    return DongleUpdateLock::probe(row.serialNumber) == DongleUpdateLock::State::Free;
}

QString StartedRowLiveness::shownOutcome(const HistoryRow &row)
{
    if (row.outcome != UpdateHistory::startedOutcome())
        return row.outcome;
    return isInterrupted(row) ? QStringLiteral("interrupted") : QStringLiteral("running");
}
