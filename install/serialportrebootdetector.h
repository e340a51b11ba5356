#pragma once

class DeviceScanner;

// A dongle that took its new image reboots into a mode that shows a serial port of its own
// USB ids: that port appearing is the reboot.
class SerialPortRebootDetector
{
public:
    explicit SerialPortRebootDetector(const DeviceScanner &devices);

    bool sawReboot() const;

private:
    const DeviceScanner &devices;
};
