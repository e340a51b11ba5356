#pragma once

#include <QByteArray>
#include <QString>

// What the first bytes of a dongle data file tell about the dongle. Only a file that holds the
// whole header names one: an empty file or a piece torn before the end of the header names
// nobody, whichever file it happens to be the start of.
class DataFileHeader
{
public:
    enum class Kind {
        Whole,   // the whole header, one the loader takes
        Short,   // fewer bytes than the header
        Refused, // the whole header, of a file that is no dongle's data file
    };

    static DataFileHeader of(const QByteArray &bytes);

    bool namesADongle() const { return kind == Kind::Whole; }

    Kind kind = Kind::Short;
    qint64 size = 0;
    QString serialNumber;  // empty unless the header is whole
    QString articleNumber; // empty unless the header is whole
};
