/*
 * Looks for a rebooted dongle among the current serial ports by one fixed pair of USB ids. Each
 * call asks the scanner again and remembers nothing from earlier calls.
 */
#include "serialportrebootdetector.h"

#include "devicescanner.h"

#include <QVector>

namespace {

constexpr quint16 rebootedDongleVendorId = 0xFFFF;
constexpr quint16 rebootedDongleProductId = 0x0005;

} // namespace

// Only a reference is kept, so the scanner must outlive the detector.
SerialPortRebootDetector::SerialPortRebootDetector(const DeviceScanner &devices)
    : devices(devices)
{
}

bool SerialPortRebootDetector::sawReboot() const
{
    const QVector<SerialPortIds> ports = devices.serialPorts();
    for (const SerialPortIds &port : ports) {
        // One rebooted dongle is one reboot, however many ports it shows.
        if (port.hasVendorIdentifier && port.hasProductIdentifier
            && port.vendorIdentifier == rebootedDongleVendorId
            && port.productIdentifier == rebootedDongleProductId)
            return true;
    }
    return false;
}
