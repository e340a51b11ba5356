#pragma once

#include <QString>
#include <QVector>

// What the tool needs to know of one mounted volume, as the platform reports it at the moment
// the list is taken.
struct MountedVolume
{
    QString displayName; // the volume label, or the root path when the volume has none
    QString rootPath;
    qint64 bytesTotal = 0;
    qint64 bytesAvailable = 0; // space available to the current user, not the free space
    bool ready = false;
};

// USB identifiers of one serial port; the "has" flags tell whether the platform knows them.
struct SerialPortIds
{
    bool hasVendorIdentifier = false;
    bool hasProductIdentifier = false;
    quint16 vendorIdentifier = 0;
    quint16 productIdentifier = 0;
};

// The one place where the tool asks the operating system for mounted volumes and serial ports.
// Tests hand in a scripted implementation; the system one lists everything anew on every call,
// because a dongle comes and goes between two calls.
class DeviceScanner
{
public:
    virtual ~DeviceScanner() = default;

    virtual QVector<MountedVolume> mountedVolumes() const = 0;
    virtual QVector<SerialPortIds> serialPorts() const = 0;

    // The scanner of the running system; lives as long as the program.
    static const DeviceScanner &system();
};

class SystemDeviceScanner : public DeviceScanner
{
public:
    QVector<MountedVolume> mountedVolumes() const override;
    QVector<SerialPortIds> serialPorts() const override;
};
