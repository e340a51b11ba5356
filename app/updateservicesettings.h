#pragma once

#include <QString>

class QTextStream;

// Where the update service lives and how to log in: deployment settings, read with QSettings
// (organisation "Brevant", application "Flashmate"; the user's settings over the system-wide
// ones). The program itself carries no password.
struct UpdateServiceSettings
{
    QString baseUrl;
    QString userName;
    QString password;

    // Reads the settings. A password kept in a file that group or others may read is not used;
    // one line on `warnings` names the file and the fix.
    static UpdateServiceSettings load(QTextStream &warnings);
    // The same, warning on standard error.
    static UpdateServiceSettings load();
};
