#pragma once

#include "manufacturerdetails.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Firmware images already downloaded, kept so that the next dongle of the same article needs no
// second download. One file per image, named with its sha256 and holding nothing but the image,
// in a folder only the user may read. An image is only ever looked up by the sha256 that the
// manifest names for it and is hashed again on every lookup: whatever happened to the file on
// disk, only the exact image the manifest asks for comes out.
class FirmwareCache
{
public:
    // Bounds of the folder: the newest images that fit into both.
    static constexpr int maxImages = 20;
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;
    // No image larger than a dongle volume is ever taken from the folder.
    static constexpr qint64 maxImageBytes = manufacturerDetails::volumeBytes;

    // The window's cache folder's "firmware", shared by both programs.
    explicit FirmwareCache(const QString &directory = defaultDirectory());
    static QString defaultDirectory();
    QString directory() const { return folder; }

    // 64 hexadecimal digits, either case.
    static bool isSha256(const QString &hex);
    static QString sha256Of(const QByteArray &image);
    // Where the image with this sha256 is kept (lower-case name), or empty without a folder.
    QString pathFor(const QString &sha256) const;

    // The kept image whose bytes hash to sha256, or an empty array. A file whose bytes no
    // longer match is removed, so that the next download replaces it; so is an entry that is
    // no regular file, a link, or larger than maxImageBytes, and *refusal then says why.
    QByteArray find(const QString &sha256, QString *refusal = nullptr) const;
    // Keeps the image under its own sha256, then drops the oldest images beyond the bounds.
    // False with the reason in errorString().
    bool store(const QByteArray &image);
    QString errorString() const { return error; }

    // Removes the oldest images (by modification time) until both bounds hold.
    void prune() const;

private:
    QString folder;
    QString error;
};
