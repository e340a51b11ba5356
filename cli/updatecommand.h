#pragma once

#include "exitcode.h"

class CompanionSession;

// `update [--yes] [--reinstall]`: the whole update of the dongle, as the window's "Start
// Online-Update" runs it, with the same status lines. --reinstall also installs the offered
// firmware when the dongle reports the same version (never an older one), which together with
// `restore` repairs a torn dongle.
class UpdateCommand
{
public:
    struct Options
    {
        bool confirmed = false;
        bool reinstall = false;
    };
    static ExitCode run(CompanionSession &session, const Options &options);
};
