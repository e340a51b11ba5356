#include "devicescanner.h"

#include <QSerialPortInfo>
#include <QStorageInfo>

const DeviceScanner &DeviceScanner::system()
{
    static const SystemDeviceScanner scanner;
    return scanner;
}

QVector<MountedVolume> SystemDeviceScanner::mountedVolumes() const
{
    QVector<MountedVolume> volumes;
    const QList<QStorageInfo> storages = QStorageInfo::mountedVolumes();
    volumes.reserve(storages.size());
    for (const QStorageInfo &storage : storages) {
        MountedVolume volume;
        volume.displayName = storage.displayName();
        volume.rootPath = storage.rootPath();
        volume.bytesTotal = storage.bytesTotal();
        volume.bytesAvailable = storage.bytesAvailable();
        volume.ready = storage.isReady();
        volumes.append(volume);
    }
    return volumes;
}

QVector<SerialPortIds> SystemDeviceScanner::serialPorts() const
{
    QVector<SerialPortIds> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    ports.reserve(infos.size());
    for (const QSerialPortInfo &info : infos) {
        SerialPortIds port;
        port.hasVendorIdentifier = info.hasVendorIdentifier();
        port.hasProductIdentifier = info.hasProductIdentifier();
        port.vendorIdentifier = info.vendorIdentifier();
        port.productIdentifier = info.productIdentifier();
        ports.append(port);
    }
    return ports;
}
