#pragma once

#include "faultydonglevolume.h"
#include "loopdonglevolume.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The dongles the tests of an update plug in: a volume with the product's label holding one
// data file, on FUSE (faults on command) or on a loop device (a real file system).
class TestDongles
{
public:
    static QString label() { return LoopDongleVolume::defaultLabel(); }
    static QString dataFileName() { return QStringLiteral("firmware.brv"); }

    // Why the test can't meet the system's own list with a volume of its own: such volumes
    // can't be made here, or another dongle volume is present. Empty when it can.
    static QString faultyUnavailable();
    static QString loopUnavailable();

    // A FUSE dongle holding `held` as its data file; null, and why says why, when it can't be
    // mounted.
    static std::unique_ptr<FaultyDongleVolume> faulty(const QByteArray &held,
                                                      const FaultyDongleVolume::Faults &faults,
                                                      QString *why);
    // A loop dongle holding `held` (nothing when null), seen by Qt as a dongle; `full` as a
    // dongle in update mode reports itself. Null, and why says why, when it can't be made.
    static std::unique_ptr<LoopDongleVolume> loop(const QByteArray &held, bool full,
                                                  QString *why);
};
