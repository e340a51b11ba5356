#pragma once

#include "exitcode.h"

#include <QString>

class CompanionOutput;

// `support [--output FILE]`: what the window's Help > Copy Support Information copies (the
// versions, where each setting comes from, the support log's last lines and the update
// history's last rows; never a password), on standard output or in FILE.
class SupportCommand
{
public:
    static ExitCode run(CompanionOutput &output, const QString &file);
};
