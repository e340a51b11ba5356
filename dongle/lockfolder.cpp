#include "lockfolder.h"

#include <QFile>

#include <sys/stat.h>

QString LockFolder::machineWide()
{
#ifdef FLASHMATE_TEST_LOCK_FOLDER_HOOK
    // Test builds only: tests running side by side keep their locks apart. Packages are built
    // without it, so no environment moves the lock of a real update.
    const QString forTests = qEnvironmentVariable("FLASHMATE_TEST_LOCK_FOLDER");
    if (!forTests.isEmpty())
        return forTests;
#endif
    return firstShared({QStringLiteral("/run/lock"), QStringLiteral("/tmp")});
}

QString LockFolder::firstShared(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        struct stat info = {};
        if (::stat(QFile::encodeName(candidate).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) && (info.st_mode & S_ISVTX))
            return candidate;
    }
    return QString();
}
