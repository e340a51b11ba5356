#include "firmwarefilewriter.h"

#include "donglefolder.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Empty when the file's data is on the device, else the system's reason.
QString syncToDevice(QFile &file)
{
#ifdef Q_OS_WIN
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        return qt_error_string();
#else
    if (::fsync(file.handle()) != 0)
        return qt_error_string(errno);
    // The synced pages are clean now; dropping them makes the read-back go to the device.
    if (const int failure = ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED))
        return qt_error_string(failure);
#endif
    return QString();
}

#ifdef Q_OS_WIN
// An unbuffered handle reads straight from the device, in whole sectors into an aligned
// buffer; a page-aligned buffer of whole pages satisfies every sector size in use.
QByteArray readUnbuffered(const QString &path, QString *error)
{
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = qt_error_string();
        return QByteArray();
    }
    constexpr DWORD chunk = 64 * 1024;
    void *buffer = VirtualAlloc(nullptr, chunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    QByteArray content(0, '\0');
    bool ok = buffer != nullptr;
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        content.append(static_cast<const char *>(buffer), int(got));
    }
    if (!ok)
        *error = qt_error_string();
    if (buffer)
        VirtualFree(buffer, 0, MEM_RELEASE);
    CloseHandle(handle);
    return ok ? (content.isNull() ? QByteArray("") : content) : QByteArray();
}
#endif

} // namespace

QByteArray FirmwareFileWriter::readFromDevice(DongleFolder &folder, const QString &fileName)
{
    error.clear();
#ifdef Q_OS_WIN
    const QString path = folder.filePath(fileName);
    if (path.isEmpty()) {
        error = folder.errorString();
        return QByteArray();
    }
    return readUnbuffered(path, &error);
#else
    QFile file;
    if (!folder.openFile(file, fileName, false)) {
        error = folder.errorString();
        return QByteArray();
    }
    // Whatever the cache still holds of the file goes first, so every byte comes from the
    // device.
    if (const int failure = ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED)) {
        error = qt_error_string(failure);
        return QByteArray();
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return QByteArray();
    }
    return content.isNull() ? QByteArray("") : content;
#endif
}

QByteArray FirmwareFileWriter::readFromDevice(const MountedVolume &volume,
                                              const QString &fileName)
{
    DongleFolder folder;
    if (!folder.open(volume)) {
        error = folder.errorString();
        return QByteArray();
    }
    return readFromDevice(folder, fileName);
}

bool FirmwareFileWriter::writeOnto(const MountedVolume &volume, const QString &fileName,
                                   const QByteArray &image)
{
    differs = false;
    DongleFolder folder;
    if (!folder.open(volume)) {
        error = folder.errorString();
        return false;
    }
    return write(folder, fileName, image);
}

bool FirmwareFileWriter::write(DongleFolder &folder, const QString &fileName,
                               const QByteArray &image)
{
    error.clear();
    differs = false;
    QFile file;
    // Opened without truncating: the folder checks the file before anything changes.
    if (!folder.openFile(file, fileName, true))
        return fail(folder, fileName, folder.errorString(), false);
    // The reason is taken before the file is closed (closing clears it); the file is closed
    // before a partial one is removed, which Windows refuses while it is open.
    const auto abandon = [&](const QString &reason, bool removePartialFile) {
        file.close();
        return fail(folder, fileName, reason, removePartialFile);
    };
    if (!file.resize(0))
        return abandon(file.errorString(), true);

    // One write call normally stores it all. A device that takes only part of it is asked
    // for the rest, so that a failure comes back with the system's own reason.
    qint64 written = 0;
    qint64 last = 0;
    while (written < image.size()) {
        last = file.write(image.constData() + written, image.size() - written);
        if (last <= 0)
            break;
        written += last;
    }
    if (written != image.size()) {
        return abandon(last < 0 ? file.errorString()
                                : QStringLiteral("only %1 of %2 bytes written")
                                      .arg(written)
                                      .arg(image.size()),
                       true);
    }
    if (!file.flush())
        return abandon(file.errorString(), true);
    const QString syncProblem = syncToDevice(file);
    if (!syncProblem.isEmpty())
        return abandon(syncProblem, true);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(folder, fileName, file.errorString(), true);

    const QByteArray readBack = readFromDevice(folder, fileName);
    if (readBack.isNull())
        return fail(folder, fileName, error, true);
    if (readBack != image) {
        differs = true;
        return fail(folder, fileName, QString(), true);
    }
    return true;
}

bool FirmwareFileWriter::fail(DongleFolder &folder, const QString &fileName,
                              const QString &reason, bool removePartialFile)
{
    error = reason;
    if (removePartialFile)
        folder.remove(fileName);
    return false;
}
