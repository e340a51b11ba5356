#pragma once

#include <QString>

#include <memory>

// One update per dongle, whichever program, user or session runs it: a lock named after the
// dongle's serial number that every process of the machine sees, held from the moment an update
// is bound to the dongle until its sequence ends. On Linux an open file description lock on a
// file in the machine's lock folder (dongleupdatelock_unix.cpp), on Windows a Global\ named
// mutex (dongleupdatelock_windows.cpp). The kernel lets go of it when its holder ends, even by
// SIGKILL, so nothing stale is left behind and no process id has to be judged.
class DongleUpdateLock
{
public:
    // What a look at the lock found: nobody holds it, a process holds it, or it can't be told.
    enum class State { Free, Held, Unknown };

    DongleUpdateLock();
    ~DongleUpdateLock();
    DongleUpdateLock(const DongleUpdateLock &) = delete;
    DongleUpdateLock &operator=(const DongleUpdateLock &) = delete;

    // Takes the lock for serialNumber, releasing any other this object held. False when another
    // holder has it (isBusy()) or the lock can't be made (errorString() says why). A second
    // object of the same process is another holder.
    bool tryLock(const QString &serialNumber);
    void unlock();
    bool isLocked() const;

    // After a failed tryLock(): true when another holder has the lock.
    bool isBusy() const { return busy; }
    QString errorString() const { return error; }

    // Whether the lock for serialNumber is held, looked at without taking it: a look never
    // makes an update find its dongle busy. `why` tells what kept an Unknown from being told.
    static State probe(const QString &serialNumber, QString *why = nullptr);

    // The lock file (Linux) or the mutex (Windows) for one serial number; empty when there is
    // no place every process shares.
    static QString lockNameFor(const QString &serialNumber);

    // The line both programs show when another process is updating the dongle.
    static QString busyLine(const QString &serialNumber);

private:
    // The part of the lock's name that tells the dongle.
    static QString nameOf(const QString &serialNumber);

    struct Held;
    std::unique_ptr<Held> held;
    bool busy = false;
    QString error;
};
