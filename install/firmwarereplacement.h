#pragma once

#include "devicescanner.h"

#include <QByteArray>
#include <QString>

#include <functional>

class DongleFolder;

// Puts a new firmware image in place of the old data file on a dongle volume, so that the
// dongle is never left worse off than the device itself forces: nothing is removed that the
// new image has no room to replace, the old file is read whole (and, where asked, kept on
// disk) before it is removed, the new one is proven on the device by a read-back, and when
// that fails the old one is written back the same way. Every step is reported as a status
// line.
class FirmwareReplacement
{
public:
    enum class Outcome {
        Saved,              // the new image is on the device, read back and equal
        OldNotReadable,     // nothing touched: the volume or its old file could not be read
        DoesNotFit,         // nothing touched: the new image would not fit in place of the old
        OldNotKept,         // nothing touched: the copy of the old file could not be kept
        OldNotRemoved,      // nothing written: the old file is still there, intact
        FailedOldRestored,  // the new image failed; the old one is back, proven
        FailedNotRestored,  // the new image failed and the old one could not be put back
    };

    using Report = std::function<void(const QString &line)>;
    // Keeps the old firmware somewhere safe; empty when it is on disk, else why not.
    using KeepCopy = std::function<QString(const QByteArray &oldImage)>;

    // `report` receives the status lines; `oldRemoved` is called once the old file is gone,
    // before anything new is written.
    FirmwareReplacement(Report report, std::function<void()> oldRemoved = {});

    // Called with the old file's bytes once it was read whole and the new image fits, before
    // the file is removed; not called when the volume holds no old file. None by default.
    void setKeepCopy(KeepCopy keep) { keepCopy = std::move(keep); }
    // What the technician is told to do when the old firmware could not be put back.
    void setRestoreFailedAdvice(const QString &advice) { restoreFailedAdvice = advice; }

    // Replaces fileName ("/firmware.brv") in the root folder of `volume`, the one the finder
    // identified, with newImage. When the volume holds no old file, `fallbackOld` is what a
    // failed write puts back (an earlier attempt's old firmware).
    Outcome run(const MountedVolume &volume, const QString &fileName, const QByteArray &newImage,
                const QByteArray &fallbackOld = QByteArray());

    // The old firmware as it was read before its removal (or the fallback); null when
    // there was none.
    QByteArray oldImage() const { return keptOld; }

private:
    bool restore(DongleFolder &folder, const QString &fileName);

    Report report;
    std::function<void()> oldRemoved;
    KeepCopy keepCopy;
    QString restoreFailedAdvice =
        QStringLiteral("Reconnect the dongle and press Start Online-Update again.");
    QByteArray keptOld;
};
