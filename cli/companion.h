#pragma once

#include <QStringList>

// brvflashmate-cli: the window's dongle information, update check and update for terminals
// and scripts. Reads the command line, runs one command and returns the exit code.
class Companion
{
public:
    // Also logs the command line and the exit code in the support log.
    static int run(const QStringList &arguments);

private:
    static int runCommand(const QStringList &arguments);
};
