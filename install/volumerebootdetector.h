#pragma once

#include <QString>

class DeviceScanner;

// A dongle that took its new image reboots, and its volume goes away. Only the volume going
// away is the reboot: free space or a changed figure on a volume still mounted proves nothing.
class VolumeRebootDetector
{
public:
    explicit VolumeRebootDetector(const DeviceScanner &devices);

    // The volume the image was written to, whose going away is the reboot.
    void watch(const QString &rootPath) { this->rootPath = rootPath; }
    bool sawReboot() const;

private:
    const DeviceScanner &devices;
    QString rootPath;
};
