#pragma once

#include "exitcode.h"

class CompanionSession;

// `update [--yes]`: the whole update of the dongle, as the window's "Start Online-Update"
// runs it, with the same status lines.
class UpdateCommand
{
public:
    static ExitCode run(CompanionSession &session, bool confirmed);
};
