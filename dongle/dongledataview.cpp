#include "dongledataview.h"

namespace DongleDataView {

QString softwareVersionText(quint16 versionWord)
{
    return QString::asprintf("%d.%02d", versionWord >> 8, versionWord & 0xFF);
}

QString softwareNumbersText(const le16 (&words)[2])
{
    const uint first = words[0];
    const uint second = words[1];
    return QString::asprintf("%u[%X] / %u[%X]", first, first, second, second);
}

QString stateFlagsText(const le32 (&flags)[3])
{
    return QString::asprintf("%08X:%08X:%08X", uint(flags[0]), uint(flags[1]), uint(flags[2]));
}

QString lockedText(const BrvHeaderBlock1 &block1)
{
    return block1.lockedFlag ? QStringLiteral("Yes") : QStringLiteral("No");
}

QVector<Field> fields(const DongelBRVFile &file)
{
    const BrvHeaderBlock2 &block2 = file.headerBlock2;
    return {
        {QStringLiteral("articleId"), QStringLiteral("Article-ID"),
         DongelBRVFile::headerText(block2.articleNumber)},
        {QStringLiteral("serialNumber"), QStringLiteral("Serialnumber:"),
         DongelBRVFile::headerText(block2.serialNumber)},
        {QStringLiteral("softwareVersion"), QStringLiteral("Software-Version:"),
         softwareVersionText(block2.softwareVersion)},
        {QStringLiteral("vin"), QStringLiteral("VIN:"), DongelBRVFile::headerText(block2.vin)},
        {QStringLiteral("pn1"), QStringLiteral("PN1:"),
         DongelBRVFile::headerText(block2.partNumber1)},
        {QStringLiteral("pn1Software"), QStringLiteral("SW:"),
         softwareNumbersText(block2.partNumber1Software)},
        {QStringLiteral("pn2"), QStringLiteral("PN2:"),
         DongelBRVFile::headerText(block2.partNumber2)},
        {QStringLiteral("pn2Software"), QStringLiteral("SW:"),
         softwareNumbersText(block2.partNumber2Software)},
        {QStringLiteral("stateFlags"), QStringLiteral("State-Flags:"),
         stateFlagsText(block2.stateFlags)},
        {QStringLiteral("locked"), QStringLiteral("Successfully coded and locked"),
         lockedText(file.headerBlock1)},
    };
}

} // namespace DongleDataView
