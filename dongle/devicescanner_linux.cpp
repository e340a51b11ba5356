#include "devicescanner_linux.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>

#include <libmount.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// QStorageInfo::mountedVolumes() (Qt 5.15) builds a QStorageInfo for every line of the mount
// table, and each of them reads the whole table again to find its root path and device, reads
// its volume's size and searches /dev/disk/by-label for its label. This listing reads each of
// them once and derives the same results; the comments say where it follows Qt's rules.
// Two differences remain, on volumes no dongle ever is: a mount point hidden by a later mount
// keeps its path unless the volume is examined (see list()), and where the kernel names the
// root device "/dev/root", libmount hands out the device's real name, which Qt finds through
// udev's /dev/block link instead (the same name wherever udev runs).

namespace {

const char mountTable[] = "/proc/self/mountinfo";
const QString labelFolder = QStringLiteral("/dev/disk/by-label");

// One line of the mount table and what QStorageInfo derives from it.
struct Mount
{
    QString mountPoint;
    QByteArray device;         // as QStorageInfo names it, see deviceName()
    QString canonicalDevice;   // filled in once a label link exists at all
    quint64 deviceId = 0;      // the kernel's number of the file system, st_dev of its files
    int firstAtMountPoint = 0; // index of the first mount on the same mount point
    bool listed = false;       // passes QStorageInfo's filter of pseudo file systems
};

// Qt's test whether `path` lies in `parent`.
bool isParentOf(const QString &parent, const QString &path)
{
    return path.startsWith(parent)
           && (path.size() == parent.size() || path.at(parent.size()) == QLatin1Char('/')
               || parent.size() == 1);
}

// QStorageInfo leaves out everything mounted in these folders, and the initramfs's rootfs.
// File systems of size 0 go too, but that needs statvfs and is decided per examined volume.
bool isListed(const QString &mountPoint, const char *type)
{
    static const QString pseudoFolders[] = {QStringLiteral("/dev"), QStringLiteral("/proc"),
                                            QStringLiteral("/sys"), QStringLiteral("/var/run"),
                                            QStringLiteral("/var/lock")};
    for (const QString &folder : pseudoFolders) {
        if (isParentOf(folder, mountPoint))
            return false;
    }
    return qstrcmp(type, "rootfs") != 0;
}

QString canonicalPath(const QByteArray &path)
{
    return QFileInfo(QFile::decodeName(path)).canonicalFilePath();
}

// The mount source, unless it is a path that no longer exists (the kernel's "/dev/root", a
// device node removed since): then QStorageInfo takes the device from udev's link for the
// device number, where that link exists.
QByteArray deviceName(const char *source, dev_t number)
{
    const QByteArray device(source ? source : "");
    if (!device.startsWith('/') || ::access(device.constData(), F_OK) == 0)
        return device;
    const QString byNumber =
        canonicalPath(QByteArray("/dev/block/") + QByteArray::number(major(number)) + ':'
                      + QByteArray::number(minor(number)));
    return byNumber.isEmpty() ? device : QFile::encodeName(byNumber);
}

struct Table
{
    QVector<Mount> mounts;
    QHash<QString, int> firstAtMountPoint;
    int root = -1; // the first mount on "/"
    bool devicesResolved = false;

    // The mount whose files `path` (canonical) names: the deepest mount point containing it,
    // the first of several on the same one. -1 when none does.
    int mountContaining(QString path) const
    {
        for (;;) {
            const auto found = firstAtMountPoint.constFind(path);
            if (found != firstAtMountPoint.cend())
                return *found;
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            if (slash < 0 || path.size() == 1)
                return -1;
            path.truncate(qMax(slash, 1));
        }
    }

    // Canonical device paths only matter to the label lookup, so a table is resolved only when
    // some label link exists. Mounts share devices; each is resolved once.
    void resolveDevices()
    {
        if (devicesResolved)
            return;
        QHash<QByteArray, QString> resolved;
        for (Mount &mount : mounts) {
            auto found = resolved.find(mount.device);
            if (found == resolved.end()) {
                // Most sources name no file ("tmpfs", "server:/share"); one access() tells,
                // where resolving would walk the path from the working folder.
                const bool missing =
                    ::access(mount.device.constData(), F_OK) != 0 && errno == ENOENT;
                found = resolved.insert(mount.device,
                                        missing ? QString() : canonicalPath(mount.device));
            }
            mount.canonicalDevice = *found;
        }
        devicesResolved = true;
    }
};

std::optional<Table> readTable()
{
    const std::unique_ptr<libmnt_table, void (*)(libmnt_table *)> table(mnt_new_table(),
                                                                        mnt_unref_table);
    const std::unique_ptr<libmnt_iter, void (*)(libmnt_iter *)> iterator(
        mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
    if (!table || !iterator || mnt_table_parse_file(table.get(), mountTable) != 0)
        return std::nullopt;

    Table result;
    result.mounts.reserve(mnt_table_get_nents(table.get()));
    libmnt_fs *fs = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &fs) == 0) {
        const char *type = mnt_fs_get_fstype(fs);
        Mount mount;
        mount.mountPoint = QFile::decodeName(mnt_fs_get_target(fs));
        mount.deviceId = quint64(mnt_fs_get_devno(fs));
        mount.device = deviceName(mnt_fs_get_source(fs), mount.deviceId);
        mount.listed = isListed(mount.mountPoint, type ? type : "");
        const int index = result.mounts.size();
        mount.firstAtMountPoint = *result.firstAtMountPoint.insert(
            mount.mountPoint, result.firstAtMountPoint.value(mount.mountPoint, index));
        if (result.root < 0 && mount.mountPoint == QLatin1String("/"))
            result.root = index;
        result.mounts.append(mount);
    }
    return result;
}

} // namespace

namespace labellinks {

QString decodeName(const QString &linkName)
{
    QString decoded;
    decoded.reserve(linkName.size());
    int i = 0;
    while (i < linkName.size()) {
        if (i <= linkName.size() - 4 && linkName.at(i) == QLatin1Char('\\')
            && linkName.at(i + 1) == QLatin1Char('x')) {
            bool ok = false;
            const int code = linkName.mid(i + 2, 2).toInt(&ok, 16);
            if (ok && code >= 0x20 && code < 0x80 && code != '\\') {
                decoded += QChar(code);
                i += 4;
                continue;
            }
        }
        decoded += linkName.at(i);
        ++i;
    }
    return decoded;
}

QHash<QString, QString> read(const QString &folder)
{
    QHash<QString, QString> labels;
    // QStorageInfo's own iteration; its filter passes links to devices only.
    QDirIterator links(folder, QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        links.next();
        const QFileInfo link = links.fileInfo();
        if (!link.isSymLink())
            continue;
        const QString target = link.symLinkTarget();
        if (!labels.contains(target))
            labels.insert(target, decodeName(link.fileName()));
    }
    return labels;
}

} // namespace labellinks

class LinuxDeviceScanner::Listing
{
public:
    explicit Listing(Reuse reuse)
    {
        if (reuse == Reuse::Never)
            return;
        monitor = mnt_new_monitor();
        // The monitor watches from the moment its descriptor exists, which is before the
        // first table is read; a change during a read shows at the next call.
        if (monitor
            && (mnt_monitor_enable_kernel(monitor, 1) != 0 || mnt_monitor_get_fd(monitor) < 0)) {
            mnt_unref_monitor(monitor);
            monitor = nullptr;
        }
    }

    ~Listing()
    {
        if (monitor)
            mnt_unref_monitor(monitor);
    }

    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    // Null labels: every volume is examined. Nothing when the mount table cannot be read.
    std::optional<QVector<MountedVolume>> volumes(const QStringList *labels)
    {
        const QMutexLocker lock(&mutex);
        const bool tableChanged = !table || changedSinceLastCall();
        if (tableChanged) {
            table = readTable();
            if (!table)
                return std::nullopt;
        }
        QHash<QString, QString> links = labellinks::read(labelFolder);
        if (!links.isEmpty())
            table->resolveDevices();
        if (tableChanged || links != labelOf) {
            labelOf = std::move(links);
            list();
        }

        QVector<int> examined;
        if (labels) {
            for (const QString &label : *labels)
                examined += byDisplayName.values(label).toVector();
            std::sort(examined.begin(), examined.end());
            examined.erase(std::unique(examined.begin(), examined.end()), examined.end());
        } else {
            examined.resize(unexamined.size());
            std::iota(examined.begin(), examined.end(), 0);
        }
        if (examined.isEmpty())
            return unexamined;

        QVector<MountedVolume> result;
        result.reserve(unexamined.size());
        auto next = examined.cbegin();
        for (int position = 0; position < unexamined.size(); ++position) {
            if (next == examined.cend() || *next != position) {
                result.append(unexamined.at(position));
                continue;
            }
            ++next;
            MountedVolume volume;
            if (examine(mountAt.at(position), &volume))
                result.append(volume);
        }
        return result;
    }

private:
    bool changedSinceLastCall()
    {
        if (!monitor)
            return true;
        bool changed = false;
        int status = 0;
        while ((status = mnt_monitor_next_change(monitor, nullptr, nullptr)) == 0)
            changed = true;
        if (status < 0) {
            // A monitor that fails once can no longer be trusted to report changes.
            mnt_unref_monitor(monitor);
            monitor = nullptr;
            return true;
        }
        return changed;
    }

    QString label(int mount) const
    {
        const Mount &first = table->mounts.at(table->mounts.at(mount).firstAtMountPoint);
        return first.canonicalDevice.isEmpty() ? QString() : labelOf.value(first.canonicalDevice);
    }

    // The volumes QStorageInfo lists, in its order, with display name and root path. A mount
    // point is taken for its own canonical path: only examining a volume can tell otherwise,
    // and that touches its file system.
    void list()
    {
        unexamined.clear();
        mountAt.clear();
        byDisplayName.clear();
        for (int index = 0; index < table->mounts.size(); ++index) {
            const Mount &mount = table->mounts.at(index);
            if (!mount.listed)
                continue;
            const QString name = label(index);
            MountedVolume volume;
            volume.displayName = name.isEmpty() ? mount.mountPoint : name;
            volume.rootPath = mount.mountPoint;
            volume.deviceId = mount.deviceId;
            byDisplayName.insert(volume.displayName, unexamined.size());
            mountAt.append(index);
            unexamined.append(volume);
        }
    }

    // What QStorageInfo(mount point) reports: the root path is the mount point of the mount
    // that the canonical path lies in, which also gives the label, and the sizes are those of
    // that path. False when QStorageInfo::mountedVolumes() leaves the volume out.
    bool examine(int index, MountedVolume *volume) const
    {
        const Mount &mount = table->mounts.at(index);
        volume->bytesTotal = -1;
        volume->bytesAvailable = -1;
        volume->ready = false;
        const QString canonical = QFileInfo(mount.mountPoint).canonicalFilePath();
        const int containing = canonical.isEmpty()             ? -1
                               : canonical == mount.mountPoint ? mount.firstAtMountPoint
                                                               : table->mountContaining(canonical);
        if (containing < 0)
            return true; // no root path, name or size, and listed all the same
        volume->rootPath = table->mounts.at(containing).mountPoint;
        volume->deviceId = table->mounts.at(containing).deviceId;
        const QString name = label(containing);
        volume->displayName = name.isEmpty() ? volume->rootPath : name;

        struct statvfs info = {};
        int status = 0;
        do {
            status = ::statvfs(QFile::encodeName(volume->rootPath).constData(), &info);
        } while (status != 0 && errno == EINTR);
        if (status == 0) {
            volume->bytesTotal = info.f_blocks * info.f_frsize;
            volume->bytesAvailable = info.f_bavail * info.f_frsize;
            volume->ready = true;
            // As QStorageInfo::isReadOnly() tells it: the flag of the mount or its file system.
            volume->readOnly = (info.f_flag & ST_RDONLY) != 0;
        }
        if (volume->bytesTotal != 0)
            return true;
        // Size 0 marks a pseudo file system, except on the root volume.
        return table->root >= 0 && volume->rootPath == QLatin1String("/")
               && mount.device == table->mounts.at(table->root).device;
    }

    QMutex mutex;
    libmnt_monitor *monitor = nullptr;
    std::optional<Table> table;
    QHash<QString, QString> labelOf; // by canonical device path
    QVector<MountedVolume> unexamined;
    QVector<int> mountAt;                   // the mount of each unexamined volume
    QMultiHash<QString, int> byDisplayName; // positions in unexamined
};

LinuxDeviceScanner::LinuxDeviceScanner(Reuse reuse)
    : listing(std::make_unique<Listing>(reuse))
{
}

LinuxDeviceScanner::~LinuxDeviceScanner() = default;

QVector<MountedVolume> LinuxDeviceScanner::mountedVolumes() const
{
    std::optional<QVector<MountedVolume>> volumes = listing->volumes(nullptr);
    return volumes ? *volumes : qt.mountedVolumes();
}

QVector<MountedVolume> LinuxDeviceScanner::mountedVolumes(const QStringList &labels) const
{
    std::optional<QVector<MountedVolume>> volumes = listing->volumes(&labels);
    return volumes ? *volumes : qt.mountedVolumes(labels);
}

QVector<SerialPortIds> LinuxDeviceScanner::serialPorts() const
{
    return qt.serialPorts();
}

const DeviceScanner &DeviceScanner::system()
{
    static const LinuxDeviceScanner scanner;
    return scanner;
}
