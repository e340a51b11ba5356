/*
 * Replaces one file on a dongle volume and undoes the swap when the new image does not hold. run()
 * moves strictly forward: read the old file into memory, remove it, write the new one, and call
 * restore() only when that write has failed. Each early return leaves before the next step that
 * would change the volume. keptOld carries the old image from run() to restore() and stays
 * available through oldImage() afterwards.
 */
#include "firmwarereplacement.h"

#include "firmwarefilewriter.h"

#include <QFile>
#include <QFileInfo>

FirmwareReplacement::FirmwareReplacement(Report report, std::function<void()> oldRemoved)
    : report(std::move(report))
    , oldRemoved(std::move(oldRemoved))
{
}

FirmwareReplacement::Outcome FirmwareReplacement::run(const QString &volumePath,
                                                      const QString &fileName,
                                                      const QByteArray &newImage,
                                                      const QByteArray &fallbackOld)
{
    // The two parts are joined as they are, so volumePath has to bring its own trailing separator.
    const QString path = volumePath + fileName;
    keptOld = fallbackOld;
    // Everything below reads and writes on the dongle's own file system, or not at all.
    const quint64 volumeDevice = FirmwareFileWriter::deviceIdOf(volumePath);

    if (QFileInfo::exists(path)) {
        // Kept in memory first: once the file is gone, this copy is all there is.
        FirmwareFileWriter reader;
        reader.requireDevice(volumeDevice);
        const QByteArray old = reader.readFromDevice(path);
        if (old.isNull()) {
            report(QStringLiteral("Old Firmware cannot be read [..%1]: %2")
                       .arg(fileName, reader.errorString()));
            return Outcome::OldNotReadable;
        }
        // An earlier attempt's old firmware wins: after a failed write the file here may be
        // a torn piece of either image.
        if (fallbackOld.isNull())
            keptOld = old;

        report(QStringLiteral("Trying to remove old Firmware [..%1]").arg(fileName));
        QFile oldFile(path);
        const bool removed = oldFile.remove();
        // A remove() that reports success is not taken at its word; the path is looked up again.
        // In that case oldFile holds no error to quote, hence the fixed reason text.
        if (!removed || QFileInfo::exists(path)) {
            const QString reason = removed ? QStringLiteral("the file is still there")
                                           : oldFile.errorString();
            report(QStringLiteral("Old Firmware cannot be removed [..%1]: %2")
                       .arg(fileName, reason));
            return Outcome::OldNotRemoved;
        }
    }
    // Reached as well when the volume held no file to begin with, so the callback and the status
    // line below come in that case too.
    if (oldRemoved)
        oldRemoved();
    report(QStringLiteral("Old Firmware removed [..%1]").arg(fileName));

    FirmwareFileWriter writer;
    writer.requireDevice(volumeDevice);
    if (writer.write(path, newImage)) {
        report(QStringLiteral("New Firmware saved. Trying Reboot."));
        return Outcome::Saved;
    }
    report(QStringLiteral("New Firmware cannot be saved!"));
    report(QStringLiteral("Reason: %1")
               .arg(writer.readBackDiffers()
                        ? QStringLiteral("the data read back differs from the download")
                        : writer.errorString()));

    // Goes to the same path as the failed image, and counts as restored only after the same write
    // and read-back.
    if (restore(path, volumeDevice)) {
        report(QStringLiteral("Old Firmware restored [..%1]").arg(fileName));
        return Outcome::FailedOldRestored;
    }
    report(QStringLiteral("Old Firmware could not be restored [..%1]. Reconnect the dongle "
                          "and press Start Online-Update again.")
               .arg(fileName));
    return Outcome::FailedNotRestored;
}

bool FirmwareReplacement::restore(const QString &path, quint64 volumeDevice)
{
    // Null means that no old firmware was ever read or passed in. The test is not for emptiness: a
    // non-null image of zero bytes would still be written back.
    if (keptOld.isNull())
        return false;
    FirmwareFileWriter writer;
    writer.requireDevice(volumeDevice);
    return writer.write(path, keptOld);
}
