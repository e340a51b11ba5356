/*
 * Builds the path of a folder under a standard location and, as a separate step, creates a folder
 * with owner-only access.
 */
#include "sharedfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace SharedFolders {

QString windowFolder(QStandardPaths::StandardLocation genericLocation)
{
    const QString base = QStandardPaths::writableLocation(genericLocation);
    // Without this check an empty base would yield "/brvFlashmate", a folder at the file system's
    // root.
    if (base.isEmpty())
        return QString();
    // Base "/b" with organisation "Org" gives "/b/Org/brvFlashmate"; without one the separator
    // goes too, giving "/b/brvFlashmate".
    const QString organisation = QCoreApplication::organizationName();
    return base + (organisation.isEmpty() ? QString() : QLatin1Char('/') + organisation)
           + QStringLiteral("/brvFlashmate");
}

bool makePrivate(const QString &path, QString *error)
{
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create the folder %1").arg(path);
        return false;
    }
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                         | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // mkpath also succeeds on an existing folder, so its permissions are reset here as well.
    if (!QFile::setPermissions(path, ownerOnly)) {
        *error = QStringLiteral("cannot make the folder %1 private").arg(path);
        return false;
    }
    return true;
}

} // namespace SharedFolders
