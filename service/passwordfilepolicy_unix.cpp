#include "passwordfilepolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString PasswordFilePolicy::refusal(const QString &location, QSettings::Scope scope)
{
    Q_UNUSED(scope) // a system-wide file readable by its owner (root) only is fine
    const QFileInfo info(location);
    if (!info.exists()
        || !(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        return QString();
    return QStringLiteral("the file may be read by group or others; run chmod go-rwx %1, or keep "
                          "the password in the system keyring with brvflashmate-cli login")
        .arg(location);
}

// QSettings writes through a temporary file that takes over the permissions of the file it
// replaces, so a file made private before the password is written never shows it to others.
bool PasswordFilePolicy::makePrivate(const QString &location, QString *why)
{
    const QFileInfo info(location);
    if (!QDir().mkpath(info.absolutePath())) {
        *why = QStringLiteral("cannot create %1").arg(info.absolutePath());
        return false;
    }
    QFile file(location);
    if (!info.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *why = QStringLiteral("cannot create %1: %2").arg(location, file.errorString());
        return false;
    }
    file.close();
    if (!QFile::setPermissions(location, ownerOnly)) {
        *why = QStringLiteral("cannot make %1 readable by its owner only").arg(location);
        return false;
    }
    return true;
}
