/*
 * Reads the address and login through one QSettings object that looks in the user's settings first
 * and then in the system-wide ones. The password takes an extra step: the file that supplies it is
 * found and its permissions are checked before the value is taken. A refused password leaves the
 * field empty, while the address and user name are still returned.
 */
#include "updateservicesettings.h"

#include "qtcompat.h"

#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

#ifndef FLASHMATE_UPDATE_BASE_URL
#define FLASHMATE_UPDATE_BASE_URL "https://updates.invalid/api/firmware/"
#endif

namespace {

const QString organisation = QStringLiteral("Brevant");
const QString application = QStringLiteral("Flashmate");
const QString baseUrlKey = QStringLiteral("UpdateService/baseUrl");
const QString userNameKey = QStringLiteral("UpdateService/userName");
const QString passwordKey = QStringLiteral("UpdateService/password");

// The settings file (or registry key) that the password is read from: the user's own when it
// holds one, else the system-wide one.
QString passwordSource()
{
    QSettings user(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
    // With fallbacks on, contains() would also find a system-wide password, and the user's file
    // would be named as its source.
    user.setFallbacksEnabled(false);
    if (user.contains(passwordKey))
        return user.fileName();
    QSettings system(QSettings::NativeFormat, QSettings::SystemScope, organisation, application);
    system.setFallbacksEnabled(false);
    return system.fileName();
}

bool othersMayRead(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    // One of the two bits is enough: mode 0640 counts as readable by others, 0600 does not. A path
    // that does not exist gives false.
    return info.exists()
           && (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
#else
    Q_UNUSED(path)
    return false; // the registry keeps its own access rights
#endif
}

} // namespace

UpdateServiceSettings UpdateServiceSettings::load(QTextStream &warnings)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
    QtCompat::useUtf8(settings);
    UpdateServiceSettings result;
    // The default stands in only for an absent key; one that is present but empty gives an empty
    // address.
    result.baseUrl = settings.value(baseUrlKey, QStringLiteral(FLASHMATE_UPDATE_BASE_URL)).toString();
    result.userName = settings.value(userNameKey, QStringLiteral("update")).toString();

    if (settings.contains(passwordKey)) {
        const QString source = passwordSource();
        if (othersMayRead(source)) {
            warnings << "Flashmate: not using the update service password in " << source
                     << ": the file may be read by group or others; run chmod go-rwx "
                     << source << '\n';
            warnings.flush();
        } else {
            result.password = settings.value(passwordKey).toString();
        }
    }
    return result;
}

UpdateServiceSettings UpdateServiceSettings::load()
{
    // The stream lives only for this call.
    QTextStream standardError(stderr);
    QtCompat::useUtf8(standardError);
    return load(standardError);
}
