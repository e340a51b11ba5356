/*
 * Builds test dongle files in memory. dataFile(), coded() and withPartNumbers() differ only in the
 * header fields they chain together; each hands its header to withPattern(), which appends filler
 * bytes computed by pattern() from file position and seed.
 */
#include "dongleimages.h"

#include "brvheaderbuilder.h"

QByteArray DongleImages::pattern(int size, int seed, int offset)
{
    QByteArray bytes(qMax(size, 0), Qt::Uninitialized);
    // For seed 5, file position 10 holds (10 * 31 + 5) % 251 = 64. The sequence repeats every 251
    // bytes, so seeds that differ by a multiple of 251 give the same file.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(((offset + i) * 31 + seed) % 251);
    return bytes;
}

QByteArray DongleImages::withPattern(const QByteArray &header, int size, int seed)
{
    // A header longer than size stays whole: the difference turns negative, pattern() returns
    // nothing and the result exceeds size.
    return header + pattern(size - int(header.size()), seed, int(header.size()));
}

QByteArray DongleImages::dataFile(const QByteArray &serialNumber, quint16 versionWord, int size,
                                  int seed)
{
    return withPattern(BrvHeaderBuilder()
                           .articleNumber("58012")
                           .serialNumber(serialNumber)
                           .vin(vin)
                           .softwareVersion(versionWord)
                           .header(),
                       size, seed);
}

QByteArray DongleImages::coded(quint8 minor, int size, int seed)
{
    return withPattern(BrvHeaderBuilder()
                           .articleNumber("58012")
                           .serialNumber("SN-4711")
                           .vin(vin)
                           .version(1, minor)
                           .partNumber1Software(0x0102, 0x0304)
                           .stateFlags(1, 0xABCD, 0)
                           .lockedFlag(1)
                           .header(),
                       size, seed);
}

QByteArray DongleImages::withPartNumbers(quint8 minor, int size, int seed)
{
    return withPattern(BrvHeaderBuilder()
                           .articleNumber("58012")
                           .serialNumber("SN-4711")
                           .vin(vin)
                           .partNumber1(partNumber1)
                           .partNumber2(partNumber2)
                           .version(1, minor)
                           .header(),
                       size, seed);
}
