/*
 * Writes an image to a file and reports success only after the system has been told to put it on
 * the device and the file has closed without error. Each step can fail on its own, and a failure
 * after opening removes the file, so no partial image stays under that name.
 */
#include "firmwarefilewriter.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

static bool syncToDevice(QFile &file)
{
#ifdef Q_OS_WIN
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool FirmwareFileWriter::write(const QString &path, const QByteArray &image)
{
    error.clear();
    QFile file(path);
    // Opening for writing empties an existing file. If opening fails, there is nothing of ours to
    // remove, hence false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(path, file.errorString(), false);

    const qint64 written = file.write(image);
    if (written != image.size()) {
        // The reason is taken before close(), which clears the error text.
        const QString reason = written < 0 ? file.errorString()
                                           : QStringLiteral("only %1 of %2 bytes written")
                                                 .arg(written)
                                                 .arg(image.size());
        file.close();
        return fail(path, reason, true);
    }
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.close();
        return fail(path, reason, true);
    }
    if (!syncToDevice(file)) {
        // Reads the system's last error, which close() could overwrite.
        const QString reason = qt_error_string();
        file.close();
        return fail(path, reason, true);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(path, file.errorString(), true);
    return true;
}

bool FirmwareFileWriter::fail(const QString &path, const QString &reason, bool removePartialFile)
{
    error = reason;
    // Callers close the file first; Windows would not remove it while open.
    if (removePartialFile)
        QFile::remove(path);
    return false;
}
