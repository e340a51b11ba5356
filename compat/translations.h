#pragma once

#include <QString>

class QCoreApplication;

// The German texts of both programs: the tool's own (flashmate_de.qm, embedded under
// :/translations) and Qt's (qtbase_de.qm from Qt's folder, for the standard buttons and
// dialogs, where the system has it). Loaded only when the system's locale is German: under
// C, C.UTF-8 or any other language every text stays the English source.
class Translations
{
public:
    // Installs the translators on `application` for the system's locale; true when the
    // tool's own German texts were loaded.
    static bool install(QCoreApplication &application);
};
