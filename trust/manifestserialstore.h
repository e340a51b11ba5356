#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The highest manifest serial accepted so far, whichever pinned key signed it, with the SHA-256
// of the manifest it came with, so that an older signed manifest cannot be played back (during
// a key rotation with the old key either) and a serial cannot be reused for other contents.
// One small file in the window's data folder, shared by both programs, the owner's alone
// (0600), replaced whole on each change (QSaveFile).
//
// One line "SERIAL SHA256HEX". Lines "KEYID SERIAL SHA256HEX", kept per key by earlier
// versions, are read as well; the highest serial counts. A file that holds anything else is
// damaged: it is not read as "nothing accepted yet", which would let any older manifest in.
class ManifestSerialStore
{
public:
    struct Accepted
    {
        quint64 serial = 0;
        QByteArray manifestSha256; // 32 bytes
    };
    // What the file holds, read anew on each call so that another program's acceptance counts
    // at once.
    struct Reading
    {
        // Nothing when no manifest was accepted yet (the file is missing).
        std::optional<Accepted> accepted;
        // "the store of accepted serials <file> cannot be read: <reason>"; empty when it was
        // read or is missing.
        QString problem;
    };

    explicit ManifestSerialStore(const QString &path = defaultPath());
    // The window's data folder's "manifest-serials"; empty when the platform names no such
    // folder.
    static QString defaultPath();
    QString path() const { return file; }

    Reading read() const;

    // Records an acceptance. A higher serial recorded meanwhile (by the other program) stays.
    // False with the reason in *error when the file cannot be read or written.
    bool remember(const Accepted &accepted, QString *error);

private:
    QString file;
};
