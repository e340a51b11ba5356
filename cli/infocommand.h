#pragma once

#include "exitcode.h"

#include <QString>

class CompanionSession;

// `info [FILE]`: the dongle's header, or FILE's, with the captions and formats of the window.
class InfoCommand
{
public:
    static ExitCode run(CompanionSession &session, const QString &file);
};
