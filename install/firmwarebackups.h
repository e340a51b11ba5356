#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// The kept copies of the dongles' old data files. Each carries a dongle's coding (serial
// number, VIN, part numbers), so it is written to disk, synced, before the old file leaves the
// dongle: a crash, a closed window, a companion run that ends or a power cut can no longer lose
// it. Only whole data files are kept: a piece can't tell which dongle it came from. One file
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

    // Writes a copy, syncs it and then its folder; the path of the copy, or empty with the
    // reason in errorString(). A file shorter than the header or one the loader refuses is
    // never kept; a piece of an earlier copy of the same serial number gives that copy's path.
    QString keep(const QString &serialNumber, const QString &articleNumber,
                 const QByteArray &dataFile, const QDateTime &takenUtc =
                                                     QDateTime::currentDateTimeUtc());
    QString errorString() const { return error; }

    // The copies of one serial number, newest first; every copy when serialNumber is empty.
    QVector<Copy> copies(const QString &serialNumber = QString()) const;
    // The copies that may go back onto a dongle, newest first: whole data files that are no
    // prefix of another kept copy of the same serial number (a torn file beside the whole one).
    QVector<Copy> restorable(const QString &serialNumber = QString()) const;
    // True when another kept copy of serialNumber is longer and starts with bytes.
    bool isPrefixOfAnother(const QString &path, const QByteArray &bytes,
                           const QString &serialNumber) const;
    // Why `dataFile` can't be a copy: shorter than the header, or no dongle data file; empty
    // when it can.
    static QString unfitReason(const QByteArray &dataFile);
    // A copy's bytes, at most a dongle's volume; null when it can't be read, with why.
    static QByteArray read(const QString &path, QString *why = nullptr);
    // Removes all but the newest `keptPerDongle` copies of serialNumber.
    void prune(const QString &serialNumber) const;

private:
    QString folder;
    QString error;
};
