/*
 * Copies what Qt reports about volumes and serial ports into the tool's plain structs. Nothing is
 * cached, so each call asks Qt again. The listing by labels runs the full listing first and then
 * blanks the volumes that were not asked for.
 */
#include "devicescanner.h"

#include <QSerialPortInfo>
#include <QStorageInfo>

QVector<MountedVolume> QtDeviceScanner::mountedVolumes() const
{
    QVector<MountedVolume> volumes;
    const QList<QStorageInfo> storages = QStorageInfo::mountedVolumes();
    volumes.reserve(storages.size());
    for (const QStorageInfo &storage : storages) {
        // A fresh struct per volume leaves deviceId at 0, since it is not filled in here.
        MountedVolume volume;
        volume.displayName = storage.displayName();
        volume.rootPath = storage.rootPath();
        volume.bytesTotal = storage.bytesTotal();
        volume.bytesAvailable = storage.bytesAvailable();
        volume.ready = storage.isReady();
        volume.readOnly = storage.isReadOnly();
        volumes.append(volume);
    }
    return volumes;
}

QVector<MountedVolume> QtDeviceScanner::mountedVolumes(const QStringList &labels) const
{
    // Every platform hands out the same result for the same question, whatever it had to read.
    QVector<MountedVolume> volumes = mountedVolumes();
    for (MountedVolume &volume : volumes) {
        // The match is exact and case-sensitive. A volume that doesn't match is blanked, not
        // removed, so the list keeps its length and order.
        if (!labels.contains(volume.displayName)) {
            volume.bytesTotal = 0;
            volume.bytesAvailable = 0;
            volume.ready = false;
            volume.readOnly = false;
        }
    }
    return volumes;
}

QVector<SerialPortIds> QtDeviceScanner::serialPorts() const
{
    QVector<SerialPortIds> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    ports.reserve(infos.size());
    for (const QSerialPortInfo &info : infos) {
        SerialPortIds port;
        // An unknown identifier reads as 0, so the flags must travel with the numbers to tell it
        // from a real value.
        port.hasVendorIdentifier = info.hasVendorIdentifier();
        port.hasProductIdentifier = info.hasProductIdentifier();
        port.vendorIdentifier = info.vendorIdentifier();
        port.productIdentifier = info.productIdentifier();
        ports.append(port);
    }
    return ports;
}
