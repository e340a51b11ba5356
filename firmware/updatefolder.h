#pragma once

#include <QByteArray>
#include <QString>

// A folder of firmware brought to a workshop without a network, on a USB stick say: the
// manifest as manifest.xml, its minisign signature as manifest.xml.minisig, and the firmware
// files, each named by the last path segment of its manifest entry's url. Nothing else of the
// entry's address counts: a name that would lead out of the folder is refused.
class UpdateFolder
{
public:
    static constexpr char manifestName[] = "manifest.xml";
    static constexpr char signatureName[] = "manifest.xml.minisig";

    explicit UpdateFolder(const QString &path);

    QString path() const { return folder; }

    // Each reads a whole file of the folder, refusing one larger than `limit` bytes, and one
    // that is no regular file or a link leading out of the folder. On failure returns false
    // and says why, naming the file, in *problem.
    bool readManifest(qint64 limit, QByteArray *body, QString *problem) const;
    // A missing signature file reads as an empty body, one larger than `limit` as its first
    // limit + 1 bytes: the signature check names either.
    bool readSignature(qint64 limit, QByteArray *body, QString *problem) const;
    bool readFirmware(const QString &entryUrl, qint64 limit, QByteArray *body,
                      QString *problem) const;

    // The file name an entry's url gives in the folder, or empty when it gives none that stays
    // inside it.
    static QString fileNameFor(const QString &entryUrl);

private:
    bool read(const QString &name, qint64 limit, QByteArray *body, QString *problem) const;

    QString folder;
};
