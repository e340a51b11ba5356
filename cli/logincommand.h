#pragma once

#include "exitcode.h"

#include <QString>

class CompanionOutput;

// `login` and `logout`: the technician's login to the update service, kept in the system
// keyring (or, when asked to, in a settings file only its owner can read).
class LoginCommand
{
public:
    static ExitCode login(const QString &userName, bool storeInFile, CompanionOutput &output);
    static ExitCode logout(CompanionOutput &output);
    // `login --history`: the history server's password, in the keyring only.
    static ExitCode loginHistory(CompanionOutput &output);
};
