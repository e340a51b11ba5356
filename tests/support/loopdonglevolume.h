#pragma once

#include "donglelabellink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QTemporaryDir;

// A real, mounted stand-in for a dongle in update mode: a small ext2 image on a loop device,
// mounted so that statvfs reports exactly the image size, plus the /dev/disk/by-label link
// through which QStorageInfo finds the volume label. Needs root and loop device support;
// tests QSKIP with unavailableReason() where the machine can't do it.
//
// Everything create() sets up is torn down by destroy() (also called by the destructor),
// and only what this object made itself is removed.
class LoopDongleVolume
{
public:
    static constexpr qint64 DefaultImageBytes = 512000;
    static QString defaultLabel() { return QStringLiteral("RAREZERUVAZ"); }

    LoopDongleVolume();
    ~LoopDongleVolume();
    LoopDongleVolume(const LoopDongleVolume &) = delete;
    LoopDongleVolume &operator=(const LoopDongleVolume &) = delete;

    // Empty when this machine can make such volumes, otherwise why not (for QSKIP).
    static QString unavailableReason();

    // Only one volume per label can exist on the machine, so create() first takes a lock per
    // label shared by all processes using this class (tests run in parallel wait for each
    // other, up to a minute). An existing by-label link of anything else makes it fail.
    // An empty label makes a volume without label and without link.
    bool create(const QString &label = defaultLabel(), qint64 imageBytes = DefaultImageBytes);
    QString errorString() const { return m_error; }

    QString label() const { return m_label; }
    QString mountPoint() const { return m_mountPoint; }
    QString devicePath() const { return m_device; }
    QString labelLinkPath() const;
    bool isMounted() const { return m_mounted; }

    // Absolute path of a file on the volume; name is relative to the volume root
    // ("firmware.brv" and "/firmware.brv" are the same).
    QString filePath(const QString &name) const;
    bool writeFile(const QString &name, const QByteArray &data);
    // A dongle in update mode as tests start from it: create(), then the data file `held` at
    // name (none when held is null), then verifySeenByQt(). errorString() says what failed.
    bool createHolding(const QString &name, const QByteArray &held);
    // Grows a filler file until the file system has no byte left for ordinary writes.
    bool fillFreeSpace(const QString &fillerName = QStringLiteral("filler.bin"));
    // As QStorageInfo reports it for mountPoint(); -1 when not mounted.
    qint64 bytesAvailable() const;

    // Mounts the volume again read-only or read-write, keeping it attached and labelled.
    bool remount(bool readOnly);
    // Takes the volume away as an unplugged dongle would vanish: unmounts it, detaches the
    // loop device and removes the label link. The image stays, so plugIn() can bring the
    // same content back (e.g. after a simulated reboot).
    bool unplug();
    bool plugIn();
    // Unplugs and removes the image and temporary directory. Idempotent.
    void destroy();

    // Checks that QStorageInfo lists the volume with the right label, size and state.
    bool verifySeenByQt(QString *why) const;

private:
    bool attachAndMount();
    bool createLabelLink();
    void releaseLabel();
    bool run(const QString &tool, const QStringList &arguments, QString *output = nullptr);
    bool fail(const QString &message);

    DongleLabelLink m_labelLink;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_label;
    QString m_image;
    QString m_mountPoint;
    QString m_device;
    qint64 m_imageBytes = 0;
    bool m_mounted = false;
    bool m_attached = false;
    bool m_readOnly = false;
    QString m_error;
};
