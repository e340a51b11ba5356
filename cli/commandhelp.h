#pragma once

#include <QString>

// One brvflashmate-cli command's own help, as `help COMMAND` and `COMMAND --help` show it: its
// synopsis, what it does, its options and the exit codes it ends with.
class CommandHelp
{
public:
    // The command's help, ending in a line break; empty for a command that does not exist.
    static QString text(const QString &command);
};
