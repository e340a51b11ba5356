/*
 * Builds the history server's settings from the system-wide files and the user's QSettings file
 * and, as a separate step, fills in the password from the keyring. load() gives up on the first
 * unreadable system-wide file; otherwise it looks up the address and the CA file independently, so
 * the two can come from different files. readPassword() has to follow load(), since the keyring
 * key is made from the parsed address.
 */
#include "historyserversettings.h"

#include "qtcompat.h"
#include "servicecredentials.h"
#include "systemwidesettings.h"
#include "updateservicesettings.h"

#include <QSettings>

namespace {

struct Found
{
    QString value;
    QString file;
};

// The administrator's value first: a user's file cannot point the rows elsewhere.
Found valueOf(const SystemWideSettings &systemWide, const QSettings &user, const char *key)
{
    const QList<SystemWideSettings::Value> pinned = systemWide.values(QLatin1String(key));
    // Only the list's emptiness is tested, so a pinned entry whose text trims to nothing still
    // wins over the user's value.
    if (!pinned.isEmpty())
        return {pinned.first().value.toString().trimmed(), pinned.first().fileName};
    if (user.contains(QLatin1String(key)))
        return {user.value(QLatin1String(key)).toString().trimmed(), user.fileName()};
    return {};
}

} // namespace

HistoryServerSettings HistoryServerSettings::load()
{
    HistoryServerSettings settings;
    const SystemWideSettings systemWide = SystemWideSettings::read();
    if (!systemWide.unreadable().isEmpty()) {
        const SystemWideSettings::Unreadable &file = systemWide.unreadable().first();
        settings.problem = QStringLiteral("The history server is not used: the settings file "
                                          "%1 cannot be read (%2).")
                               .arg(file.fileName, file.problem);
        // The address is left unparsed, yet isConfigured() is true through problem, so callers
        // show the refusal instead of acting as if no server were set.
        return settings;
    }
    QSettings user(QSettings::NativeFormat, QSettings::UserScope,
                   UpdateServiceSettings::organisation(), UpdateServiceSettings::application());
    QtCompat::useUtf8(user);
    const Found server = valueOf(systemWide, user, HistoryServerAddress::settingKey);
    const Found caFile = valueOf(systemWide, user, HistoryServerAddress::caCertificatesKey);
    settings.address = HistoryServerAddress::parse(server.value, caFile.value);
    settings.origin = server.file;
    settings.caOrigin = caFile.file;
    return settings;
}

void HistoryServerSettings::readPassword()
{
    // Cleared before the check, so that unusable settings keep no password or problem from an
    // earlier call.
    password.clear();
    keyringProblem.clear();
    if (!isUsable())
        return;
    const ServiceCredentials::KeyringEntry entry =
        ServiceCredentials::readKeyring(keyringKey(address));
    if (entry.state == ServiceCredentials::KeyringEntry::State::Found)
        password = entry.password;
    else
        keyringProblem = entry.problem;
}

QString HistoryServerSettings::keyringKey(const HistoryServerAddress &address)
{
    // Login anna on host db, port 5432, database history gives "history-server
    // anna@db:5432/history". A password stored under one key is not found once any of the four
    // parts changes.
    return QStringLiteral("history-server %1@%2:%3/%4")
        .arg(address.userName(), address.hostName())
        .arg(address.port())
        .arg(address.databaseName());
}
