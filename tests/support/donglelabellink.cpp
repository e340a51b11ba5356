#include "donglelabellink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>
#include <QStringList>

#include <chrono>

#include <unistd.h>

namespace {

// Long enough for another test process to finish with a volume of the same label.
constexpr std::chrono::milliseconds LabelLockTimeout = std::chrono::seconds(60);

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

bool reject(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

DongleLabelLink::DongleLabelLink() = default;

DongleLabelLink::~DongleLabelLink()
{
    release();
}

QString DongleLabelLink::unavailableReason()
{
    const QString linkParent = nearestExistingDir(ByLabelDir);
    if (::access(QFile::encodeName(linkParent).constData(), W_OK) != 0)
        return QStringLiteral("%1 is not writable (needed for the volume's label link)")
            .arg(linkParent);
    return {};
}

QString DongleLabelLink::pathFor(const QString &label)
{
    return ByLabelDir + QLatin1Char('/') + encodeLinkName(label);
}

bool DongleLabelLink::claim(const QString &label, QString *error)
{
    if (m_lock)
        return reject(error, QStringLiteral("label %1 is claimed already").arg(m_label));
    if (labelsInUse().contains(label))
        return reject(error,
                      QStringLiteral("label %1 is in use by another volume here").arg(label));

    const QString lockPath = QDir::tempPath() + QStringLiteral("/loopdongle-")
                             + encodeLinkName(label) + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Stale only when its process is gone, however long a test may hold it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(static_cast<int>(LabelLockTimeout.count()))) {
        return reject(error, QStringLiteral("label %1 stayed in use by another process (%2)")
                                 .arg(label, lockPath));
    }
    const QString link = pathFor(label);
    const QFileInfo existing(link);
    if (existing.isSymLink() || existing.exists()) {
        return reject(error, QStringLiteral("%1 exists already (-> %2): another volume with "
                                            "this label is present, or a stale link was left")
                                 .arg(link, existing.symLinkTarget()));
    }
    m_lock = std::move(lock);
    m_label = label;
    labelsInUse().append(label);
    return true;
}

bool DongleLabelLink::create(const QString &device, QString *error)
{
    if (!m_lock)
        return reject(error, QStringLiteral("no label claimed for %1").arg(device));
    const QString link = pathFor(m_label);
    const QFileInfo existing(link);
    if (existing.isSymLink() || existing.exists()) {
        // udev, where it runs, makes the very same link on its own.
        if (existing.isSymLink()
            && QFileInfo(existing.symLinkTarget()).canonicalFilePath()
                   == QFileInfo(device).canonicalFilePath()) {
            return true;
        }
        return reject(error, QStringLiteral("%1 exists already (-> %2)")
                                 .arg(link, existing.symLinkTarget()));
    }
    for (const QString &dir : {DiskDir, ByLabelDir}) {
        if (QFileInfo::exists(dir))
            continue;
        if (!QDir().mkdir(dir))
            return reject(error, QStringLiteral("cannot create %1").arg(dir));
        madeLabelDirs().append(dir);
    }
    if (!QFile::link(device, link)) {
        return reject(error,
                      QStringLiteral("cannot create label link %1 -> %2").arg(link, device));
    }
    m_device = device;
    m_madeLink = true;
    return true;
}

void DongleLabelLink::remove()
{
    if (m_madeLink) {
        const QFileInfo link(pathFor(m_label));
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

void DongleLabelLink::release()
{
    remove();
    if (m_lock)
        labelsInUse().removeOne(m_label);
    m_lock.reset();
    m_label.clear();
    m_device.clear();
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

bool dongleVolumeSeenByQt(const DongleVolumeExpectation &expected, QString *why)
{
    auto reject = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes) {
        if (volume.rootPath() != expected.mountPoint)
            continue;
        if (!volume.isValid() || !volume.isReady())
            return reject(QStringLiteral("volume is not valid/ready"));
        if (volume.displayName() != expected.label) {
            return reject(QStringLiteral("display name is \"%1\", expected \"%2\"")
                              .arg(volume.displayName(), expected.label));
        }
        if (volume.bytesTotal() != expected.bytesTotal) {
            return reject(QStringLiteral("total is %1 bytes, expected %2")
                              .arg(volume.bytesTotal())
                              .arg(expected.bytesTotal));
        }
        if (expected.bytesAvailable >= 0 && volume.bytesAvailable() != expected.bytesAvailable) {
            return reject(QStringLiteral("%1 bytes available, expected %2")
                              .arg(volume.bytesAvailable())
                              .arg(expected.bytesAvailable));
        }
        if (expected.readOnly >= 0 && volume.isReadOnly() != bool(expected.readOnly))
            return reject(QStringLiteral("read-only is %1").arg(volume.isReadOnly()));
        if (QString::fromLocal8Bit(volume.device()) != expected.device) {
            return reject(QStringLiteral("device is %1, expected %2")
                              .arg(QString::fromLocal8Bit(volume.device()), expected.device));
        }
        return true;
    }
    return reject(QStringLiteral("no mounted volume at %1").arg(expected.mountPoint));
}

QString otherDongleVolumeReason(const QString &label)
{
    const QFileInfo link(DongleLabelLink::pathFor(label));
    if (!link.exists() && !link.isSymLink())
        return QString();
    return QStringLiteral("another dongle volume is present (%1 -> %2)")
        .arg(link.filePath(), link.symLinkTarget());
}
