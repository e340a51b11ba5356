#pragma once

#include <QString>
#include <QStringList>

// The folder of the dongle locks on Linux: one that every user and session of the machine sees
// alike, so that the choice never depends on who asks. /run/lock where it lets every user make
// a file there and nobody remove another's (sticky and world-writable), else /tmp.
class LockFolder
{
public:
    // The machine's lock folder; empty when none fits.
    static QString machineWide();
    // The first of candidates that is a sticky, world-writable folder; empty when none is.
    static QString firstShared(const QStringList &candidates);
};
