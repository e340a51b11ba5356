#pragma once

#include <QString>

struct HistoryRow;

// Whether an update that a `started` row names is still running or was cut off by a crash, a
// kill or a power cut. It asks the dongle's update lock, which its process held: the lock is
// looked at, never taken.
class StartedRowLiveness
{
public:
    // A row still `started` whose process no longer holds the dongle's lock. A row of this
    // very process is never called interrupted.
    static bool isInterrupted(const HistoryRow &row);
    // The outcome as the programs show it: a `started` row is "interrupted" or "running".
    static QString shownOutcome(const HistoryRow &row);
};
