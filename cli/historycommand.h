#pragma once

#include "exitcode.h"

#include <QString>

class CompanionOutput;

// `history [--serial N] [--json] [--csv FILE]`: the update history, newest first, as a table,
// one JSON object per row, or a CSV file.
class HistoryCommand
{
public:
    struct Options
    {
        QString serialNumber;
        QString csvFile;
    };
    static ExitCode run(CompanionOutput &output, const Options &options);
};
