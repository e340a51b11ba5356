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
    // `history --forward`: sends the rows the history server lacks, now (the background
    // sender's own command).
    static ExitCode forward(CompanionOutput &output);
    // `history --server-setup [--user NAME]`: sets up the history server's schema with an
    // administrator's login, its password read without echo.
    static ExitCode setUpServer(CompanionOutput &output, const QString &administrator);

    // --since's DATE: yyyy-MM-dd (local midnight) or ISO 8601 (local time without an offset);
    // invalid when it is neither.
    static QDateTime parseSince(const QString &text);
};
