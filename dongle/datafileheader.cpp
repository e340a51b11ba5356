#include "datafileheader.h"

#include "dongelbrvfile.h"

#include <cstring>

DataFileHeader DataFileHeader::of(const QByteArray &bytes)
{
    DataFileHeader header;
    header.size = bytes.size();
    if (bytes.size() < DongelBRVFile::headerSize)
        return header;
    // Block 2 starts after block 1 and the one byte the loader skips, as the loader reads it.
    BrvHeaderBlock2 block2;
    std::memcpy(&block2, bytes.constData() + sizeof(BrvHeaderBlock1) + 1, sizeof block2);
    if (block2.softwareVersion == DongelBRVFile::foreignFileVersionWord) {
        header.kind = Kind::Refused;
        return header;
    }
    header.kind = Kind::Whole;
    header.serialNumber = DongelBRVFile::headerText(block2.serialNumber);
    header.articleNumber = DongelBRVFile::headerText(block2.articleNumber);
    return header;
}
