#pragma once

#include "devicescanner.h"

#include <optional>

// Scripted volumes and serial ports. Tests change the lists between two calls, the way a
// dongle appears, fills up or vanishes between two polls.
class FakeDeviceScanner : public DeviceScanner
{
public:
    QVector<MountedVolume> mountedVolumes() const override
    {
        ++volumeListings;
        labelsAsked.reset();
        return volumes;
    }
    // As the system scanners do, volumes of other labels come without size and state, so a
    // caller that relied on them would fail its tests.
    QVector<MountedVolume> mountedVolumes(const QStringList &labels) const override
    {
        ++volumeListings;
        labelsAsked = labels;
        QVector<MountedVolume> listed = volumes;
        for (MountedVolume &volume : listed) {
            if (!labels.contains(volume.displayName)) {
                volume.bytesTotal = 0;
                volume.bytesAvailable = 0;
                volume.ready = false;
                volume.readOnly = false;
            }
        }
        return listed;
    }
    QVector<SerialPortIds> serialPorts() const override
    {
        ++portListings;
        return ports;
    }

    static MountedVolume volume(const QString &rootPath,
                                const QString &label = QStringLiteral("RAREZERUVAZ"),
                                qint64 bytesTotal = 512000, qint64 bytesAvailable = 0,
                                bool ready = true, bool readOnly = false)
    {
        MountedVolume v;
        v.displayName = label;
        v.rootPath = rootPath;
        v.bytesTotal = bytesTotal;
        v.bytesAvailable = bytesAvailable;
        v.ready = ready;
        v.readOnly = readOnly;
        return v;
    }

    static SerialPortIds port(bool hasVendor, quint16 vendor, bool hasProduct, quint16 product)
    {
        SerialPortIds p;
        p.hasVendorIdentifier = hasVendor;
        p.vendorIdentifier = vendor;
        p.hasProductIdentifier = hasProduct;
        p.productIdentifier = product;
        return p;
    }

    QVector<MountedVolume> volumes;
    QVector<SerialPortIds> ports;
    mutable int volumeListings = 0;
    // The labels of the last volume listing; none when it asked for every volume.
    mutable std::optional<QStringList> labelsAsked;
    mutable int portListings = 0;
};
