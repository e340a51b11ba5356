/*
 * Makes the dongle volumes an update test plugs in and reports why it can't. A factory first asks
 * the volume class for an obstacle, then creates the volume, and hands it over only when every
 * step worked; otherwise the caller gets null and the reason in why.
 */
#include "testdongles.h"

#include "donglelabellink.h"

QString TestDongles::faultyUnavailable()
{
    const QString reason = FaultyDongleVolume::unavailableReason();
    return reason.isEmpty() ? otherDongleVolumeReason(label()) : reason;
}

QString TestDongles::loopUnavailable()
{
    const QString reason = LoopDongleVolume::unavailableReason();
    return reason.isEmpty() ? otherDongleVolumeReason(label()) : reason;
}

std::unique_ptr<FaultyDongleVolume> TestDongles::faulty(const QByteArray &held,
                                                        const FaultyDongleVolume::Faults &faults,
                                                        QString *why)
{
    *why = FaultyDongleVolume::unavailableReason();
    if (!why->isEmpty())
        return nullptr;
    auto volume = std::make_unique<FaultyDongleVolume>();
    if (volume->create(label(), {{dataFileName(), held}}, faults))
        return volume;
    *why = volume->errorString();
    return nullptr;
}

std::unique_ptr<LoopDongleVolume> TestDongles::loop(const QByteArray &held, bool full,
                                                    QString *why)
{
    *why = LoopDongleVolume::unavailableReason();
    if (!why->isEmpty())
        return nullptr;
    auto volume = std::make_unique<LoopDongleVolume>();
    // The free space is filled last, as && runs left to right: filled first, it would leave no
    // room for the data file.
    if (volume->createHolding(dataFileName(), held) && (!full || volume->fillFreeSpace()))
        return volume;
    *why = volume->errorString();
    return nullptr;
}
