#pragma once

#include "exitcode.h"

#include <QString>

class CompanionSession;

// `restore [--serial N] [--yes] [FILE]`: writes a kept copy of a dongle's old data file back
// onto the dongle.
class RestoreCommand
{
public:
    struct Options
    {
        QString serialNumber;
        QString file;
        bool confirmed = false;
    };
    static ExitCode run(CompanionSession &session, const Options &options);
};
