#pragma once

#include <QByteArray>
#include <QString>

// Writes a firmware image so that "saved" means "on the device": the whole image in one
// unbuffered write, then flushed through to the storage. A partly written file is removed,
// because a dongle that finds a truncated image would try to boot it.
class FirmwareFileWriter
{
public:
    bool write(const QString &path, const QByteArray &image);
    QString errorString() const { return error; }

private:
    bool fail(const QString &path, const QString &reason, bool removePartialFile);

    QString error;
};
