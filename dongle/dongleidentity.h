#pragma once

#include <QByteArray>
#include <QString>

class DataFileHeader;
class DongelBRVFile;

// Which dongle an update belongs to. The label and the root path say where its volume was
// when the technician opened it; the article and serial numbers of the header tell it apart
// from any other dongle that may be plugged in, or swapped in, while the update runs.
class DongleIdentity
{
public:
    DongleIdentity() = default;
    DongleIdentity(const QString &rootPath, const QString &label, const QString &articleNumber,
                   const QString &serialNumber);

    // The dongle whose header `file` holds, read from the volume at rootPath.
    static DongleIdentity of(const DongelBRVFile &file, const QString &rootPath,
                             const QString &label);

    // A null identity names no dongle; nothing may be written on its behalf.
    bool isNull() const { return articleNumber.isEmpty(); }

    // True when the header names this dongle (same article and serial number).
    bool isNamedBy(const DongelBRVFile &file) const;
    // True when the bytes hold a whole header that names this dongle.
    bool isNamedBy(const DataFileHeader &header) const;
    // Reads the data file at path afresh, the way File > Open reads it, and tells whether it
    // names this dongle. A file that can't be read, is refused, or is shorter than the header
    // names no dongle.
    bool isNamedByDataFile(const QString &path) const;
    // After a torn write of `image` the dongle may hold no data file, or the start of it: true
    // when the file at path is absent, names this dongle with a whole header, or is the
    // beginning of `image`. A piece of any other file may be another dongle's.
    bool mayHoldDataFile(const QString &path, const QByteArray &image) const;

    QString rootPath;
    QString label;
    QString articleNumber;
    QString serialNumber;
    // The header's software version ("%d.%02d") when the dongle was opened, for the history
    // of an attempt that never read the data file again; empty when not known.
    QString softwareVersion;
};
