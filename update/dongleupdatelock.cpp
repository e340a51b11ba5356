#include "dongleupdatelock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>

DongleUpdateLock::DongleUpdateLock() = default;

DongleUpdateLock::~DongleUpdateLock() = default;

QString DongleUpdateLock::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString DongleUpdateLock::filePathFor(const QString &serialNumber)
{
    // The serial number comes from the dongle's header: encoded, it can name no other folder.
    const QByteArray name = QUrl::toPercentEncoding(serialNumber, QByteArray(), "._~");
    return directory() + QStringLiteral("/brvflashmate-dongle-")
           + QString::fromLatin1(name) + QStringLiteral(".lock");
}

QString DongleUpdateLock::busyLine(const QString &serialNumber)
{
    return QStringLiteral("Dongle with serial number %1 is being updated by another Flashmate "
                          "process. Nothing was written.")
        .arg(serialNumber);
}

bool DongleUpdateLock::tryLock(const QString &serialNumber)
{
    unlock();
    holder = 0;
    error.clear();
    if (directory().isEmpty()) {
        error = QStringLiteral("no runtime folder for the lock file");
        return false;
    }
    QDir().mkpath(directory());
    auto candidate = std::make_unique<QLockFile>(filePathFor(serialNumber));
    // Only a dead holder makes a lock stale, never its age: an update may wait for its dongle
    // for a minute, and a live process must never lose its lock.
    candidate->setStaleLockTime(0);
    if (candidate->tryLock(0)) {
        lock = std::move(candidate);
        return true;
    }
    switch (candidate->error()) {
    case QLockFile::LockFailedError: {
        QString host;
        QString application;
        if (!candidate->getLockInfo(&holder, &host, &application))
            holder = 0;
        error = QStringLiteral("locked by another process");
        break;
    }
    case QLockFile::PermissionError:
        error = QStringLiteral("no permission to create the lock file in %1").arg(directory());
        break;
    default:
        error = QStringLiteral("the lock file cannot be created in %1").arg(directory());
        break;
    }
    return false;
}

void DongleUpdateLock::unlock()
{
    lock.reset();
}

bool DongleUpdateLock::isLocked() const
{
    return lock && lock->isLocked();
}
