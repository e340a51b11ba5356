#pragma once

#include "exitcode.h"

class CompanionOutput;
class InterruptSignals;

// `config [--test]`: the settings in effect and where each came from (a settings file, the
// keyring or the build's default), the proxy, the extra CA file and the manifest keys. With
// --test, one manifest request, reported as check would. Never shows a password.
class ConfigCommand
{
public:
    // `interrupts` ends the test's wait for the manifest (null: none).
    static ExitCode run(CompanionOutput &output, bool test, InterruptSignals *interrupts);
};
