#pragma once

#include <QSettings>
#include <QString>

// Which settings files (or registry keys) may hold the update service password. The rule is the
// platform's: passwordfilepolicy_unix.cpp (files no one but their owner may read),
// passwordfilepolicy_windows.cpp (nothing under HKEY_LOCAL_MACHINE).
class PasswordFilePolicy
{
public:
    // Why the password found in `location` (a QSettings file name) of `scope` must not be used,
    // as the rest of one line that names the fix; empty when it may be used.
    static QString refusal(const QString &location, QSettings::Scope scope);
    // Makes the user's settings file at `location` fit for a password before one is written to
    // it, creating it if need be. False with `why` set when it cannot be done.
    static bool makePrivate(const QString &location, QString *why);
};
