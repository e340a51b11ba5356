#include "loopdonglevolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <chrono>

#include <unistd.h>

namespace {

// mkfs and mount finish in well under a second on a 500 KB image; the limit only keeps a
// wedged tool (e.g. a hanging loop device) from blocking a test run forever.
constexpr std::chrono::seconds ToolTimeout{30};
constexpr std::chrono::seconds ToolStartTimeout{5};
// Long enough for another test process to finish with a volume of the same label.
constexpr std::chrono::seconds LabelLockTimeout{60};

constexpr int Ext2MaxLabelBytes = 16;
constexpr int CapSysAdminBit = 21;

const QString DiskDir = QStringLiteral("/dev/disk");
const QString ByLabelDir = QStringLiteral("/dev/disk/by-label");

// /dev/disk and /dev/disk/by-label made by any volume of this process. Shared, because the
// volume that made them may go away while another one still has its link in there; whoever
// removes the last link removes them.
QStringList &madeLabelDirs()
{
    static QStringList dirs;
    return dirs;
}

// Labels held by volumes of this process; the cross-process lock would only make a second
// volume of this process wait for the timeout.
QStringList &labelsInUse()
{
    static QStringList labels;
    return labels;
}

QString findTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        // sbin is often missing from PATH outside a root login shell.
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    }
    return path;
}

const QStringList &requiredTools()
{
    static const QStringList tools{QStringLiteral("mkfs.ext2"), QStringLiteral("losetup"),
                                   QStringLiteral("mount"), QStringLiteral("umount")};
    return tools;
}

bool hasCapSysAdmin()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return true; // can't tell; let mount report it
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        return !ok || (caps & (1ULL << CapSysAdminBit));
    }
    return true;
}

// The nearest directory that exists on the way to path, which must be writable for the
// label link to be made.
QString nearestExistingDir(QString path)
{
    while (!QFileInfo(path).exists() && path != QLatin1String("/"))
        path = QFileInfo(path).path();
    return path;
}

// udev escapes the same way when it names by-label links, and QStorageInfo decodes it.
QString encodeLinkName(const QString &label)
{
    static const QByteArray kept("#+-.:=@_");
    QByteArray name;
    for (const char c : label.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')
            || (byte >= 'a' && byte <= 'z') || byte >= 0x80 || kept.contains(c)) {
            name += c;
        } else {
            name += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        }
    }
    return QString::fromUtf8(name);
}

int msecs(std::chrono::milliseconds interval)
{
    return static_cast<int>(interval.count());
}

} // namespace

LoopDongleVolume::LoopDongleVolume() = default;

LoopDongleVolume::~LoopDongleVolume()
{
    destroy();
    if (!m_error.isEmpty() && m_dir)
        qWarning("LoopDongleVolume: cleanup incomplete: %s", qPrintable(m_error));
}

QString LoopDongleVolume::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root (attaches and mounts a loop device)");
    if (!hasCapSysAdmin())
        return QStringLiteral("no CAP_SYS_ADMIN (cannot mount)");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop device support (/dev/loop-control missing)");
    QStringList missing;
    for (const QString &tool : requiredTools()) {
        if (findTool(tool).isEmpty())
            missing << tool;
    }
    if (!missing.isEmpty())
        return QStringLiteral("%1 not found").arg(missing.join(QStringLiteral(", ")));
    const QString linkParent = nearestExistingDir(ByLabelDir);
    if (::access(QFile::encodeName(linkParent).constData(), W_OK) != 0)
        return QStringLiteral("%1 is not writable (label link)").arg(linkParent);
    return {};
}

QString LoopDongleVolume::labelLinkPath() const
{
    return m_label.isEmpty() ? QString() : ByLabelDir + QLatin1Char('/') + encodeLinkName(m_label);
}

QString LoopDongleVolume::filePath(const QString &name) const
{
    QString relative = name;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return m_mountPoint + QLatin1Char('/') + relative;
}

bool LoopDongleVolume::create(const QString &label, qint64 imageBytes)
{
    if (m_dir)
        return fail(QStringLiteral("volume already created at %1").arg(m_mountPoint));
    const QByteArray labelBytes = label.toUtf8();
    if (labelBytes.size() > Ext2MaxLabelBytes)
        return fail(QStringLiteral("label must have at most %1 bytes").arg(Ext2MaxLabelBytes));
    if (imageBytes <= 0)
        return fail(QStringLiteral("image size must be positive"));
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(reason);

    if (!label.isEmpty() && labelsInUse().contains(label))
        return fail(QStringLiteral("label %1 is in use by another volume here").arg(label));
    m_error.clear();
    m_label = label;
    m_imageBytes = imageBytes;
    m_readOnly = false;
    if (!label.isEmpty() && !takeLabel())
        return false;

    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                            + QStringLiteral("/loopdongle-XXXXXX"));
    // Removed by hand in destroy(): a recursive removal must never run into a volume that is
    // still mounted.
    m_dir->setAutoRemove(false);
    if (!m_dir->isValid()) {
        const QString error = QStringLiteral("temporary directory: %1").arg(m_dir->errorString());
        m_dir.reset();
        releaseLabel();
        return fail(error);
    }
    const QString base = QFileInfo(m_dir->path()).canonicalFilePath();
    m_image = base + QStringLiteral("/dongle.img");
    m_mountPoint = base + QStringLiteral("/mnt");

    bool ok = true;
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(imageBytes)) {
        ok = fail(QStringLiteral("image %1: %2").arg(m_image, image.errorString()));
    }
    image.close();
    QStringList mkfs{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("1024"),
                     QStringLiteral("-m"), QStringLiteral("0")};
    if (!label.isEmpty())
        mkfs << QStringLiteral("-L") << label;
    ok = ok && run(QStringLiteral("mkfs.ext2"), mkfs << m_image);
    if (ok && !QDir().mkdir(m_mountPoint))
        ok = fail(QStringLiteral("cannot create mount point %1").arg(m_mountPoint));
    ok = ok && attachAndMount() && createLabelLink();
    if (!ok) {
        const QString error = m_error;
        destroy();
        m_error = m_error.isEmpty() ? error
                                    : error + QStringLiteral("; cleanup: ") + m_error;
        return false;
    }
    return true;
}

bool LoopDongleVolume::takeLabel()
{
    const QString label = m_label;
    const QString lockPath = QDir::tempPath() + QStringLiteral("/loopdongle-")
                             + encodeLinkName(label) + QStringLiteral(".lock");
    m_labelLock = std::make_unique<QLockFile>(lockPath);
    // Stale only when its process is gone, however long a test may hold it.
    m_labelLock->setStaleLockTime(0);
    if (!m_labelLock->tryLock(msecs(LabelLockTimeout))) {
        m_labelLock.reset();
        m_label.clear();
        return fail(QStringLiteral("label %1 stayed in use by another process (%2)")
                        .arg(label, lockPath));
    }
    labelsInUse().append(label);

    const QString link = labelLinkPath();
    const QFileInfo existing(link);
    if (existing.isSymLink() || existing.exists()) {
        const QString error = QStringLiteral("%1 exists already (-> %2): another volume with "
                                             "this label is present, or a stale link was left")
                                  .arg(link, existing.symLinkTarget());
        releaseLabel();
        return fail(error);
    }
    return true;
}

bool LoopDongleVolume::attachAndMount()
{
    QString device;
    if (!run(QStringLiteral("losetup"),
             {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &device)) {
        return false;
    }
    if (device.isEmpty())
        return fail(QStringLiteral("losetup did not name the loop device"));
    m_device = device;
    m_attached = true;
    // minixdf makes statvfs count every block of the image as total, as the dongle does.
    QString options = QStringLiteral("minixdf");
    if (m_readOnly)
        options += QStringLiteral(",ro");
    if (!run(QStringLiteral("mount"),
             {QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-o"), options,
              m_device, m_mountPoint})) {
        return false;
    }
    m_mounted = true;
    return true;
}

bool LoopDongleVolume::createLabelLink()
{
    if (m_label.isEmpty())
        return true; // nothing names an unlabelled volume
    const QString link = labelLinkPath();
    const QFileInfo existing(link);
    if (existing.isSymLink() || existing.exists()) {
        // udev, where it runs, makes the very same link on its own.
        if (existing.isSymLink()
            && QFileInfo(existing.symLinkTarget()).canonicalFilePath()
                   == QFileInfo(m_device).canonicalFilePath()) {
            return true;
        }
        return fail(QStringLiteral("%1 exists already (-> %2)")
                        .arg(link, existing.symLinkTarget()));
    }
    for (const QString &dir : {DiskDir, ByLabelDir}) {
        if (QFileInfo::exists(dir))
            continue;
        if (!QDir().mkdir(dir))
            return fail(QStringLiteral("cannot create %1").arg(dir));
        madeLabelDirs().append(dir);
    }
    if (!QFile::link(m_device, link))
        return fail(QStringLiteral("cannot create label link %1 -> %2").arg(link, m_device));
    m_madeLink = true;
    return true;
}

void LoopDongleVolume::removeLabelLink()
{
    if (m_madeLink) {
        const QFileInfo link(labelLinkPath());
        // Leave a link alone that someone else has pointed elsewhere meanwhile.
        if (link.isSymLink() && link.symLinkTarget() == m_device)
            QFile::remove(link.filePath());
        m_madeLink = false;
    }
    QStringList &dirs = madeLabelDirs();
    for (int i = dirs.size() - 1; i >= 0; --i) {
        if (QDir().rmdir(dirs.at(i)))
            dirs.removeAt(i);
        else
            break; // still holds other links; the parent can't go either
    }
}

bool LoopDongleVolume::writeFile(const QString &name, const QByteArray &data)
{
    if (!m_mounted)
        return fail(QStringLiteral("volume is not mounted"));
    QFile file(filePath(name));
    // Unbuffered, so that a full or read-only volume shows in write() itself.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(QStringLiteral("open %1: %2").arg(file.fileName(), file.errorString()));
    const qint64 written = file.write(data);
    if (written != data.size()) {
        return fail(QStringLiteral("wrote %1 of %2 bytes to %3: %4")
                        .arg(qMax<qint64>(written, 0))
                        .arg(data.size())
                        .arg(file.fileName(), file.errorString()));
    }
    if (::fsync(file.handle()) != 0)
        return fail(QStringLiteral("fsync %1 failed").arg(file.fileName()));
    return true;
}

bool LoopDongleVolume::fillFreeSpace(const QString &fillerName)
{
    if (!m_mounted)
        return fail(QStringLiteral("volume is not mounted"));
    QFile filler(filePath(fillerName));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(QStringLiteral("open %1: %2").arg(filler.fileName(), filler.errorString()));
    // ext2 allocates data blocks and the indirect blocks mapping them as the file grows;
    // writing until the file system refuses (ENOSPC) uses up both. A large write can be
    // refused while a few blocks are still free, so the leftovers are taken in smaller steps.
    for (const int chunk : {64 * 1024, 4 * 1024, 1024, 1}) {
        const QByteArray block(chunk, '\0');
        while (filler.write(block) > 0) {
        }
    }
    ::fsync(filler.handle());
    filler.close();
    ::sync();
    const qint64 left = bytesAvailable();
    if (left != 0) {
        return fail(QStringLiteral("%1 bytes still available after filling %2")
                        .arg(left)
                        .arg(filler.fileName()));
    }
    return true;
}

qint64 LoopDongleVolume::bytesAvailable() const
{
    if (!m_mounted)
        return -1;
    QStorageInfo info(m_mountPoint);
    info.refresh();
    return info.isValid() ? info.bytesAvailable() : -1;
}

bool LoopDongleVolume::remount(bool readOnly)
{
    if (!m_mounted)
        return fail(QStringLiteral("volume is not mounted"));
    ::sync();
    // minixdf again: a remount must not change what statvfs reports as total.
    const QString options = QStringLiteral("remount,%1,minixdf")
                                .arg(readOnly ? QStringLiteral("ro") : QStringLiteral("rw"));
    if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), options, m_mountPoint}))
        return false;
    m_readOnly = readOnly;
    return true;
}

bool LoopDongleVolume::unplug()
{
    m_error.clear();
    if (m_mounted) {
        ::sync();
        if (!run(QStringLiteral("umount"), {m_mountPoint})) {
            // Busy (a test still holds a file open): detach now, finish when it is closed.
            if (!run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint}))
                return false;
            m_error.clear();
        }
        m_mounted = false;
    }
    removeLabelLink();
    if (m_attached) {
        // After a lazy unmount the kernel defers this until the last user lets go.
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device}))
            return false;
        m_attached = false;
        m_device.clear();
    }
    return true;
}

bool LoopDongleVolume::plugIn()
{
    if (!m_dir)
        return fail(QStringLiteral("volume was not created"));
    if (m_attached || m_mounted)
        return fail(QStringLiteral("volume is plugged in already"));
    m_readOnly = false;
    if (attachAndMount() && createLabelLink())
        return true;
    const QString error = m_error;
    unplug();
    m_error = error;
    return false;
}

void LoopDongleVolume::destroy()
{
    if (!m_dir)
        return;
    if (!unplug())
        return; // keep image and directory: something still uses them; m_error says what
    QFile::remove(m_image);
    QDir().rmdir(m_mountPoint);
    QDir().rmdir(QFileInfo(m_mountPoint).path());
    m_dir.reset();
    releaseLabel();
    m_image.clear();
    m_mountPoint.clear();
}

void LoopDongleVolume::releaseLabel()
{
    if (m_labelLock)
        labelsInUse().removeOne(m_label);
    m_labelLock.reset();
    m_label.clear();
}

bool LoopDongleVolume::verifySeenByQt(QString *why) const
{
    auto reject = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_mounted)
        return reject(QStringLiteral("volume is not mounted"));
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes) {
        if (volume.rootPath() != m_mountPoint)
            continue;
        if (!volume.isValid() || !volume.isReady())
            return reject(QStringLiteral("volume is not valid/ready"));
        const QString name = m_label.isEmpty() ? m_mountPoint : m_label;
        if (volume.displayName() != name) {
            return reject(QStringLiteral("display name is \"%1\", expected \"%2\"")
                              .arg(volume.displayName(), name));
        }
        if (volume.bytesTotal() != m_imageBytes) {
            return reject(QStringLiteral("total is %1 bytes, expected %2")
                              .arg(volume.bytesTotal())
                              .arg(m_imageBytes));
        }
        if (volume.isReadOnly() != m_readOnly)
            return reject(QStringLiteral("read-only is %1").arg(volume.isReadOnly()));
        if (QString::fromLocal8Bit(volume.device()) != m_device) {
            return reject(QStringLiteral("device is %1, expected %2")
                              .arg(QString::fromLocal8Bit(volume.device()), m_device));
        }
        return true;
    }
    return reject(QStringLiteral("no mounted volume at %1").arg(m_mountPoint));
}

bool LoopDongleVolume::run(const QString &tool, const QStringList &arguments, QString *output)
{
    const QString program = findTool(tool);
    if (program.isEmpty())
        return fail(QStringLiteral("%1 not found").arg(tool));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const QString command = tool + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!process.waitForStarted(msecs(ToolStartTimeout)))
        return fail(QStringLiteral("%1: %2").arg(command, process.errorString()));
    // No tool here may ask anything; an open stdin would only let one hang.
    process.closeWriteChannel();
    if (!process.waitForFinished(msecs(ToolTimeout))) {
        process.kill();
        process.waitForFinished();
        return fail(QStringLiteral("%1: timed out").arg(command));
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return fail(QStringLiteral("%1 failed (exit %2): %3")
                        .arg(command)
                        .arg(process.exitCode())
                        .arg(errors));
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

bool LoopDongleVolume::fail(const QString &message)
{
    m_error = message;
    return false;
}
