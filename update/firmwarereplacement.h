#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Puts a new firmware image in place of the old data file on a dongle volume, so that the
// dongle is never left worse off than the device itself forces: the old file is read whole
// before it is removed, the new one is proven on the device by a read-back, and when that
// fails the old one is written back the same way. Every step is reported as a status line.
class FirmwareReplacement
{
public:
    enum class Outcome {
        Saved,              // the new image is on the device, read back and equal
        OldNotReadable,     // nothing touched: the old file could not be kept
        OldNotRemoved,      // nothing written: the old file is still there, intact
        FailedOldRestored,  // the new image failed; the old one is back, proven
        FailedNotRestored,  // the new image failed and the old one could not be put back
    };

    using Report = std::function<void(const QString &line)>;

    // `report` receives the status lines; `oldRemoved` is called once the old file is gone,
    // before anything new is written.
    FirmwareReplacement(Report report, std::function<void()> oldRemoved = {});

    // Replaces volumePath + fileName with newImage. When the volume holds no old file,
    // `fallbackOld` is what a failed write puts back (an earlier attempt's old firmware).
    Outcome run(const QString &volumePath, const QString &fileName, const QByteArray &newImage,
                const QByteArray &fallbackOld = QByteArray());

    // The old firmware as it was read before its removal (or the fallback); null when
    // there was none.
    QByteArray oldImage() const { return keptOld; }

private:
    bool restore(const QString &path, quint64 volumeDevice);

    Report report;
    std::function<void()> oldRemoved;
    QByteArray keptOld;
};
