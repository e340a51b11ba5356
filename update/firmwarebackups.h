#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// The kept copies of the dongles' old data files. Each carries a dongle's coding (serial
// number, VIN, part numbers), so it is written to disk, synced, before the old file leaves the
// dongle: a crash, a closed window or a companion run that ends can no longer lose it. One file
// per copy, named with the serial number, the article number and the UTC time, in a folder
// only the user may read.
class FirmwareBackups
{
public:
    struct Copy
    {
        QString path;
        QString serialNumber;
        QString articleNumber;
        QDateTime taken; // UTC
    };

    // The copies kept per serial number after a successful update, at least.
    static constexpr int keptPerDongle = 10;

    // The window's data folder's "backups", shared by both programs.
    explicit FirmwareBackups(const QString &directory = defaultDirectory());
    static QString defaultDirectory();
    QString directory() const { return folder; }

    // Writes a copy and syncs it; the path of the copy, or empty with the reason in
    // errorString().
    QString keep(const QString &serialNumber, const QString &articleNumber,
                 const QByteArray &dataFile, const QDateTime &takenUtc =
                                                     QDateTime::currentDateTimeUtc());
    QString errorString() const { return error; }

    // The copies of one serial number, newest first; every copy when serialNumber is empty.
    QVector<Copy> copies(const QString &serialNumber = QString()) const;
    // Removes all but the newest `keptPerDongle` copies of serialNumber.
    void prune(const QString &serialNumber) const;

private:
    QString folder;
    QString error;
};
