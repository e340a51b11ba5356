#pragma once

#include "exitcode.h"

#include <QDateTime>
#include <QString>

class CompanionOutput;

// `history [--serial N] [--json] [--csv FILE]`: the update history, newest first, as a table,
// one JSON object per row, or a CSV file. With a history server configured, the rows of every
// machine there as well, each with its machine; `--workshop [--since DATE]` lists them all.
class HistoryCommand
{
public:
    struct Options
    {
        QString serialNumber;
        QString csvFile;
        bool workshop = false;
        QString since;
    };
    static ExitCode run(CompanionOutput &output, const Options &options);

    // --since's DATE: yyyy-MM-dd (local midnight) or ISO 8601 (local time without an offset);
    // invalid when it is neither.
    static QDateTime parseSince(const QString &text);
};
