#pragma once

#include "devicescanner.h"

#include <QHash>
#include <QString>

#include <memory>

// Volume labels as udev publishes them: one symbolic link per label in /dev/disk/by-label,
// named after the label with udev's \xNN escapes and pointing to the device.
namespace labellinks {

// The label that a link name stands for, decoded as QStorageInfo decodes it: \xNN becomes a
// character only for printable ASCII other than the backslash, so a decoded name can never
// look like another escape.
QString decodeName(const QString &linkName);

// The label of every device that a link in `folder` points to, keyed by the link's target
// made absolute and clean but not canonical, which is what QStorageInfo compares with a
// volume's canonical device path. As there, the first link in directory order wins, and
// hidden names, broken links and links to files or folders are passed over.
QHash<QString, QString> read(const QString &folder);

} // namespace labellinks

// Mounted volumes from the kernel's mount table through libmount, reporting what QStorageInfo
// reports at a cost that grows with the number of mounts only, and without statvfs on the
// volumes the caller does not ask about. Serial ports as QtDeviceScanner lists them.
class LinuxDeviceScanner : public DeviceScanner
{
public:
    enum class Reuse {
        Never, // every call reads the mount table
        // A call reads the mount table only when libmount's monitor has seen it change since
        // the previous call. Labels and the sizes of the examined volumes are read every time.
        WhileTableUnchanged,
    };

    explicit LinuxDeviceScanner(Reuse reuse = Reuse::WhileTableUnchanged);
    ~LinuxDeviceScanner() override;
    LinuxDeviceScanner(const LinuxDeviceScanner &) = delete;
    LinuxDeviceScanner &operator=(const LinuxDeviceScanner &) = delete;

    QVector<MountedVolume> mountedVolumes() const override;
    QVector<MountedVolume> mountedVolumes(const QStringList &labels) const override;
    QVector<SerialPortIds> serialPorts() const override;

private:
    class Listing;
    std::unique_ptr<Listing> listing;
    QtDeviceScanner qt; // serial ports, and volumes when the mount table cannot be read
};
