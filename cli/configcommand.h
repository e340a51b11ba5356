#pragma once

#include "exitcode.h"

class CompanionOutput;

// `config [--test]`: the settings in effect and where each came from (a settings file, the
// keyring or the build's default), the proxy, the extra CA file and the manifest keys. With
// --test, one manifest request, reported as check would. Never shows a password.
class ConfigCommand
{
public:
    static ExitCode run(CompanionOutput &output, bool test);
};
