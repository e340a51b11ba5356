#pragma once

#include <QByteArray>

// The data files the tests put on dongles and serve as firmware: a header of article 58012,
// then firmware-like bytes whose pattern depends on a seed, so that two images of one size
// differ all along and a torn or mixed file shows.
class DongleImages
{
public:
    static constexpr const char *vin = "WVWZZZ1JZXW000001";
    static constexpr const char *partNumber1 = "5K0035180";
    static constexpr const char *partNumber2 = "5K0035180B";

    // `size` bytes of the pattern as they stand from `offset` of a file on.
    static QByteArray pattern(int size, int seed, int offset = 0);
    // `header`, then the pattern up to `size` bytes in all.
    static QByteArray withPattern(const QByteArray &header, int size, int seed);

    // A data file with the given serial number and version word.
    static QByteArray dataFile(const QByteArray &serialNumber, quint16 versionWord, int size,
                               int seed);
    // The dongle SN-4711 at version 1.<minor>, coded and locked, with software numbers and
    // state flags for info to show.
    static QByteArray coded(quint8 minor, int size, int seed);
    // The dongle SN-4711 at version 1.<minor>, with its VIN and part numbers: what the history
    // and the support log must never keep.
    static QByteArray withPartNumbers(quint8 minor, int size, int seed);
};

// A whole data file of article 58012 as a dongle holds it: the header with the given serial
// number and version word, then `size` bytes in all of a pattern that depends on seed.
inline QByteArray dongleDataFile(const QByteArray &serialNumber, quint16 versionWord, int size,
                                 int seed)
{
    return DongleImages::dataFile(serialNumber, versionWord, size, seed);
}
