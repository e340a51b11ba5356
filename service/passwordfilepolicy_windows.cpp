#include "passwordfilepolicy.h"

// The registry keeps its own access rights: the user's own key is private to the user, while
// every local user may read HKEY_LOCAL_MACHINE.
QString PasswordFilePolicy::refusal(const QString &location, QSettings::Scope scope)
{
    Q_UNUSED(location)
    if (scope != QSettings::SystemScope)
        return QString();
    return QStringLiteral("every local user may read HKEY_LOCAL_MACHINE; keep the password in "
                          "the Credential Manager with brvflashmate-cli login");
}

bool PasswordFilePolicy::makePrivate(const QString &location, QString *why)
{
    Q_UNUSED(location)
    Q_UNUSED(why)
    return true; // HKEY_CURRENT_USER is the user's own
}
