#pragma once

#include <QString>
#include <QStringList>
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
    // Mounted read-only (the mount's flag): nothing can be written there, not even by root.
    bool readOnly = false;
    // The file system's device number (st_dev of its files), 0 when the platform doesn't say.
    quint64 deviceId = 0;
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

    // Every mounted volume with its size and state, as QStorageInfo reports them.
    virtual QVector<MountedVolume> mountedVolumes() const = 0;
    // The same volumes, but only those whose display name is one of `labels` are examined and
    // get their size and state; every other one comes with its display name and root path
    // only (size 0, not ready, not read-only). Reading a volume's size can block for as long
    // as a dead network share takes to answer, and a caller looking for a few labels never
    // needs it.
    virtual QVector<MountedVolume> mountedVolumes(const QStringList &labels) const = 0;
    virtual QVector<SerialPortIds> serialPorts() const = 0;

    // The scanner of the running system; lives as long as the program.
    static const DeviceScanner &system();
};

// Volumes through QStorageInfo and serial ports through QSerialPortInfo: portable, and the
// system scanner where no faster listing exists. QStorageInfo reads every volume's size, so
// the labels only decide which sizes are passed on.
class QtDeviceScanner : public DeviceScanner
{
public:
    QVector<MountedVolume> mountedVolumes() const override;
    QVector<MountedVolume> mountedVolumes(const QStringList &labels) const override;
    QVector<SerialPortIds> serialPorts() const override;
};
