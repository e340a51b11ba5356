/*
 * Builds a small ext2 file system in an image file, attaches it to a loop device and mounts it, by
 * running the system's tools as root. create() claims the label, makes and formats the image, then
 * attaches, mounts and links it; unplug() undoes those last three steps and plugIn() repeats them
 * on the kept image. m_mounted and m_attached record how far this got, so that a teardown after a
 * partial failure undoes only what was done. Failures go through fail(), which stores the text in
 * m_error and returns false.
 */
#include "loopdonglevolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
constexpr int Ext2MaxLabelBytes = 16;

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

// Seconds convert to milliseconds by themselves at the call, so 30 s arrives here and leaves as
// the int 30000 that QProcess takes.
int msecs(std::chrono::milliseconds interval)
{
    return static_cast<int>(interval.count());
}

} // namespace

LoopDongleVolume::LoopDongleVolume() = default;

LoopDongleVolume::~LoopDongleVolume()
{
    destroy();
    // m_dir is still set only when unplug() failed and the image was kept; errors of earlier calls
    // on a volume that is now gone are not reported.
    if (!m_error.isEmpty() && m_dir)
        qWarning("LoopDongleVolume: cleanup incomplete: %s", qPrintable(m_error));
}

QString LoopDongleVolume::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root (attaches and mounts a loop device)");
    if (!hasCapSysAdmin())
        return QStringLiteral("needs CAP_SYS_ADMIN to mount the loop device (root without it)");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop device support (/dev/loop-control missing)");
    // The checks above stop at the first obstacle, but missing tools are collected so that one
    // message names them all.
    QStringList missing;
    for (const QString &tool : requiredTools()) {
        if (findTool(tool).isEmpty())
            missing << tool;
    }
    if (!missing.isEmpty())
        return QStringLiteral("%1 not found (needed to make the loop volume)")
            .arg(missing.join(QStringLiteral(", ")));
    return DongleLabelLink::unavailableReason();
}

QString LoopDongleVolume::labelLinkPath() const
{
    return m_label.isEmpty() ? QString() : DongleLabelLink::pathFor(m_label);
}

QString LoopDongleVolume::filePath(const QString &name) const
{
    // Nothing here checks for a mount. writeFile() and fillFreeSpace() test m_mounted first,
    // because otherwise the data would land in the plain folder under the mount point.
    QString relative = name;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return m_mountPoint + QLatin1Char('/') + relative;
}

bool LoopDongleVolume::create(const QString &label, qint64 imageBytes)
{
    // m_dir marks an existing volume, even an unplugged one, so destroy() has to succeed before
    // create() can run again.
    if (m_dir)
        return fail(QStringLiteral("volume already created at %1").arg(m_mountPoint));
    // The limit counts bytes, not characters: sixteen ASCII letters fit, while nine letters such
    // as ä take 18 bytes and are refused.
    const QByteArray labelBytes = label.toUtf8();
    if (labelBytes.size() > Ext2MaxLabelBytes)
        return fail(QStringLiteral("label must have at most %1 bytes").arg(Ext2MaxLabelBytes));
    if (imageBytes <= 0)
        return fail(QStringLiteral("image size must be positive"));
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(reason);

    m_error.clear();
    // The label is claimed before any file exists, so a failure here needs no cleanup; later
    // failures must release it again.
    QString error;
    // An unlabelled volume claims nothing: no link can name it.
    if (!label.isEmpty() && !m_labelLink.claim(label, &error))
        return fail(error);
    m_label = label;
    m_imageBytes = imageBytes;
    m_readOnly = false;

    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                            + QStringLiteral("/loopdongle-XXXXXX"));
    // Removed by hand in destroy(): a recursive removal must never run into a volume that is
    // still mounted.
    m_dir->setAutoRemove(false);
    if (!m_dir->isValid()) {
        // The text is built before reset(), which destroys the object it comes from.
        const QString error = QStringLiteral("temporary directory: %1").arg(m_dir->errorString());
        m_dir.reset();
        releaseLabel();
        return fail(error);
    }
    // The mount table lists real paths, so symbolic links are resolved before m_mountPoint serves
    // as the expected mount point in verifySeenByQt().
    const QString base = QFileInfo(m_dir->path()).canonicalFilePath();
    m_image = base + QStringLiteral("/dongle.img");
    m_mountPoint = base + QStringLiteral("/mnt");

    // From here on a step runs only if those before it succeeded, so m_error keeps the first
    // failure and the cleanup sits in one place below.
    bool ok = true;
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(imageBytes)) {
        ok = fail(QStringLiteral("image %1: %2").arg(m_image, image.errorString()));
    }
    image.close();
    // No size is passed, so mkfs.ext2 formats the whole file: 512000 bytes in blocks of 1024 make
    // 500 blocks. "-m 0" reserves none of them for root; reserved blocks would be free but not
    // counted as available.
    QStringList mkfs{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("1024"),
                     QStringLiteral("-m"), QStringLiteral("0")};
    if (!label.isEmpty())
        mkfs << QStringLiteral("-L") << label;
    ok = ok && run(QStringLiteral("mkfs.ext2"), mkfs << m_image);
    if (ok && !QDir().mkdir(m_mountPoint))
        ok = fail(QStringLiteral("cannot create mount point %1").arg(m_mountPoint));
    ok = ok && attachAndMount() && createLabelLink();
    if (!ok) {
        // destroy() goes through unplug(), which clears m_error, so the first failure is saved.
        // Afterwards m_error holds text only if the cleanup failed too, and then both are joined.
        const QString error = m_error;
        destroy();
        m_error = m_error.isEmpty() ? error
                                    : error + QStringLiteral("; cleanup: ") + m_error;
        return false;
    }
    return true;
}

bool LoopDongleVolume::attachAndMount()
{
    QString device;
    // "-f --show" takes the first free loop device and prints its path, which is the only way to
    // learn which one it was.
    if (!run(QStringLiteral("losetup"),
             {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &device)) {
        return false;
    }
    if (device.isEmpty())
        return fail(QStringLiteral("losetup did not name the loop device"));
    // Recorded before the mount is tried: if that fails, unplug() still knows there is a device to
    // detach.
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
    QString error;
    return m_labelLink.create(m_device, &error) || fail(error);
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
    // A nearly full volume may take only part of the data. A result of -1 is shown as 0 bytes in
    // the message.
    if (written != data.size()) {
        return fail(QStringLiteral("wrote %1 of %2 bytes to %3: %4")
                        .arg(qMax<qint64>(written, 0))
                        .arg(data.size())
                        .arg(file.fileName(), file.errorString()));
    }
    // Makes the data reach the device before success is reported; an error in writing it back
    // would show only here.
    if (::fsync(file.handle()) != 0)
        return fail(QStringLiteral("fsync %1 failed").arg(file.fileName()));
    return true;
}

bool LoopDongleVolume::fillFreeSpace(const QString &fillerName)
{
    if (!m_mounted)
        return fail(QStringLiteral("volume is not mounted"));
    QFile filler(filePath(fillerName));
    // Append lets a second call extend an existing filler; truncating it would free its blocks
    // first.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(QStringLiteral("open %1: %2").arg(filler.fileName(), filler.errorString()));
    // ext2 allocates data blocks and the indirect blocks mapping them as the file grows;
    // writing until the file system refuses (ENOSPC) uses up both. A large write can be
    // refused while a few blocks are still free, so the leftovers are taken in smaller steps.
    for (const int chunk : {64 * 1024, 4 * 1024, 1024, 1}) {
        const QByteArray block(chunk, '\0');
        // Any progress, even a partly written block, repeats the same size; 0 or -1 moves on to
        // the next smaller one.
        while (filler.write(block) > 0) {
        }
    }
    ::fsync(filler.handle());
    filler.close();
    ::sync();
    const qint64 left = bytesAvailable();
    // This also catches the -1 that bytesAvailable() returns when the volume can't be queried.
    if (left != 0) {
        return fail(QStringLiteral("%1 bytes still available after filling %2")
                        .arg(left)
                        .arg(filler.fileName()));
    }
    return true;
}

qint64 LoopDongleVolume::bytesAvailable() const
{
    // -1 keeps "not mounted" apart from 0, which means a full volume.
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
    // Changed only after success, since verifySeenByQt() expects this state. The kernel refuses a
    // change to read-only while a file on the volume is open for writing.
    m_readOnly = readOnly;
    return true;
}

bool LoopDongleVolume::unplug()
{
    // Each flag is cleared as soon as its step is done, so a call after a failure goes on where
    // the last one stopped. The unmount comes before the detach because a mounted file system
    // keeps its loop device in use.
    m_error.clear();
    if (m_mounted) {
        ::sync();
        if (!run(QStringLiteral("umount"), {m_mountPoint})) {
            // Busy (a test still holds a file open): detach now, finish when it is closed.
            if (!run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint}))
                return false;
            // The lazy unmount worked, so the message of the refused plain one must not remain as
            // an error.
            m_error.clear();
        }
        m_mounted = false;
    }
    // Only the link goes here. The claim on the label is given up in releaseLabel(), so plugIn()
    // can make the link again without a new claim.
    m_labelLink.remove();
    if (m_attached) {
        // After a lazy unmount the kernel defers this until the last user lets go.
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device}))
            return false;
        m_attached = false;
        // The next plugIn() asks for a free device again and may get a different one.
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
    // The volume comes back writable, whatever remount() had set before.
    m_readOnly = false;
    if (attachAndMount() && createLabelLink())
        return true;
    // unplug() clears m_error, so the reason for the failure is put back after it. The image
    // stays, and plugIn() can be tried again.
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
    // rmdir() removes only empty folders, so the image and the mount point go before the folder
    // that holds them.
    QFile::remove(m_image);
    QDir().rmdir(m_mountPoint);
    QDir().rmdir(QFileInfo(m_mountPoint).path());
    m_dir.reset();
    // Released last, so that a process waiting for this label goes on only after unplug() has
    // succeeded.
    releaseLabel();
    m_image.clear();
    m_mountPoint.clear();
}

void LoopDongleVolume::releaseLabel()
{
    m_labelLink.release();
    m_label.clear();
}

bool LoopDongleVolume::verifySeenByQt(QString *why) const
{
    if (!m_mounted) {
        if (why)
            *why = QStringLiteral("volume is not mounted");
        return false;
    }
    DongleVolumeExpectation expected;
    expected.mountPoint = m_mountPoint;
    // Without a label, the display name is the root path.
    expected.label = m_label.isEmpty() ? m_mountPoint : m_label;
    expected.device = m_device;
    // This relies on minixdf, since ext2 otherwise leaves its own overhead out of the total. It
    // also needs an image of whole 1024-byte blocks: 513000 bytes would give 500 blocks, reported
    // as 512000.
    expected.bytesTotal = m_imageBytes;
    expected.readOnly = m_readOnly ? 1 : 0;
    return dongleVolumeSeenByQt(expected, why);
}

bool LoopDongleVolume::run(const QString &tool, const QStringList &arguments, QString *output)
{
    const QString program = findTool(tool);
    if (program.isEmpty())
        return fail(QStringLiteral("%1 not found").arg(tool));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the tools' messages, which end up in m_error, the same under any locale of the
    // machine.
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
        // Collects the killed tool before the QProcess goes out of scope.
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
    // Set only on success; trimming drops the newline after the device path that losetup prints.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

bool LoopDongleVolume::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool LoopDongleVolume::createHolding(const QString &name, const QByteArray &held)
{
    if (!create())
        return false;
    // A null array writes no file, while an empty but non-null one makes an empty file. A failure
    // from here on leaves the volume mounted until destroy() or the destructor runs.
    if (!held.isNull() && !writeFile(name, held))
        return false;
    QString why;
    if (!verifySeenByQt(&why)) {
        // verifySeenByQt() is const and reports through its argument, so its text is copied for
        // errorString().
        m_error = why;
        return false;
    }
    return true;
}
