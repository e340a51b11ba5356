#pragma once

#include <QString>

// Whether the system keyring can be reached at all, asked before a keyring request so that a
// machine without one gets a plain answer instead of a back end's error text. The rule is the
// platform's: keyringprobe_linux.cpp (a Secret Service on the D-Bus session bus),
// keyringprobe_windows.cpp (the Credential Manager is always there).
class KeyringProbe
{
public:
    // Why no keyring can be reached, or empty when one can.
    static QString unavailableReason();
    // The keyring's name as the technician knows it, e.g. "Secret Service".
    static QString keyringName();
};
