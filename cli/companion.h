#pragma once

#include <QStringList>

// brvflashmate-cli: the window's dongle information, update check and update for terminals
// and scripts. Reads the command line, runs one command and returns the exit code.
class Companion
{
public:
    static int run(const QStringList &arguments);
};
