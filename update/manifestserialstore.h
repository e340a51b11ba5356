#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <optional>

// The highest manifest serial accepted so far per signing key, with the SHA-256 of the manifest
// it came with, so that an older signed manifest cannot be played back and a serial cannot be
// reused for other contents. One small file in the window's data folder, shared by both
// programs, the owner's alone (0600), replaced whole on each change (QSaveFile).
//
// Lines of "KEYID SERIAL SHA256HEX"; a line that reads otherwise is passed over.
class ManifestSerialStore
{
public:
    struct Accepted
    {
        quint64 serial = 0;
        QByteArray manifestSha256; // 32 bytes
    };

    explicit ManifestSerialStore(const QString &path = defaultPath());
    // The window's data folder's "manifest-serials"; empty when the platform names no such
    // folder.
    static QString defaultPath();
    QString path() const { return file; }

    // What was accepted for the key id (as minisign prints it), read from the file on each
    // call so that another program's acceptance counts at once; nothing when none was or the
    // file cannot be read.
    std::optional<Accepted> accepted(const QString &keyId) const;

    // Records an acceptance. A higher serial recorded meanwhile (by the other program) stays.
    // False with the reason in *error when the file cannot be written.
    bool remember(const QString &keyId, const Accepted &accepted, QString *error);

private:
    QHash<QString, Accepted> readAll() const;

    QString file;
};
