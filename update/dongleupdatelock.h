#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One update per dongle, whichever program runs it: a lock file named after the dongle's serial
// number in the user's runtime folder, held from the moment an update is bound to the dongle
// until its sequence ends. A process that dies holding it (even by SIGKILL) leaves a stale
// lock, which the next taker recognises by the dead process id and takes over.
class DongleUpdateLock
{
public:
    DongleUpdateLock();
    ~DongleUpdateLock();
    DongleUpdateLock(const DongleUpdateLock &) = delete;
    DongleUpdateLock &operator=(const DongleUpdateLock &) = delete;

    // Takes the lock for serialNumber, releasing any other this object held. False when another
    // process holds it (holderPid() names it) or the lock file can't be made (errorString()).
    bool tryLock(const QString &serialNumber);
    void unlock();
    bool isLocked() const;

    // The process that held the lock when tryLock() failed; 0 when unknown.
    qint64 holderPid() const { return holder; }
    QString errorString() const { return error; }

    // The folder of the lock files (the runtime folder), and the file for one serial number.
    static QString directory();
    static QString filePathFor(const QString &serialNumber);

    // The line both programs show when another process is updating the dongle.
    static QString busyLine(const QString &serialNumber);

private:
    std::unique_ptr<QLockFile> lock;
    qint64 holder = 0;
    QString error;
};
