#pragma once

#include "exitcode.h"

#include <QString>

class CompanionSession;

// `check [--article N]`: what the service offers for the dongle (or for article N).
class CheckCommand
{
public:
    static ExitCode run(CompanionSession &session, const QString &article);
};
