/*
 * Turns the raw header held by a DongelBRVFile into rows of key, English caption and display text.
 * The list builder takes the text spans through headerText and passes the numeric words and the
 * lock flag to the small formatters, which can also be called on their own. Nothing is cached, so
 * each call reflects the header as it is then.
 */
#include "dongledataview.h"

namespace {

// One of the window's texts, kept in English here: each program translates it where it shows it.
QString windowText(const char *text)
{
    // QT_TRANSLATE_NOOP only marks the literal for extraction, so a later lookup must use the
    // context MainWindow and this exact text.
    return QString::fromUtf8(text);
}

} // namespace

namespace DongleDataView {

QString softwareVersionText(quint16 versionWord)
{
    // 0x0205 gives "2.05"; a low byte above 99 takes three digits, so 0x01C8 gives "1.200".
    return QString::asprintf("%d.%02d", versionWord >> 8, versionWord & 0xFF);
}

QString softwareNumbersText(const le16 (&words)[2])
{
    // Converted to plain numbers first, because a variadic call would receive the byte struct
    // itself; 10 then prints as "10[A]".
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
    return block1.lockedFlag ? windowText(QT_TRANSLATE_NOOP("MainWindow", "Yes"))
                             : windowText(QT_TRANSLATE_NOOP("MainWindow", "No"));
}

QVector<Field> fields(const DongelBRVFile &file)
{
    const BrvHeaderBlock2 &block2 = file.headerBlock2;
    // Two rows share the caption "SW:", so only the key tells them apart. A cleared header still
    // yields every row, with empty texts, "0.00" and "No".
    return {
        {QStringLiteral("articleId"), windowText(QT_TRANSLATE_NOOP("MainWindow", "Article-ID")),
         DongelBRVFile::headerText(block2.articleNumber)},
        {QStringLiteral("serialNumber"),
         windowText(QT_TRANSLATE_NOOP("MainWindow", "Serialnumber:")),
         DongelBRVFile::headerText(block2.serialNumber)},
        {QStringLiteral("softwareVersion"),
         windowText(QT_TRANSLATE_NOOP("MainWindow", "Software-Version:")),
         softwareVersionText(block2.softwareVersion)},
        {QStringLiteral("vin"), windowText(QT_TRANSLATE_NOOP("MainWindow", "VIN:")),
         DongelBRVFile::headerText(block2.vin)},
        {QStringLiteral("pn1"), windowText(QT_TRANSLATE_NOOP("MainWindow", "PN1:")),
         DongelBRVFile::headerText(block2.partNumber1)},
        {QStringLiteral("pn1Software"), windowText(QT_TRANSLATE_NOOP("MainWindow", "SW:")),
         softwareNumbersText(block2.partNumber1Software)},
        {QStringLiteral("pn2"), windowText(QT_TRANSLATE_NOOP("MainWindow", "PN2:")),
         DongelBRVFile::headerText(block2.partNumber2)},
        {QStringLiteral("pn2Software"), windowText(QT_TRANSLATE_NOOP("MainWindow", "SW:")),
         softwareNumbersText(block2.partNumber2Software)},
        {QStringLiteral("stateFlags"), windowText(QT_TRANSLATE_NOOP("MainWindow", "State-Flags:")),
         stateFlagsText(block2.stateFlags)},
        {QStringLiteral("locked"),
         windowText(QT_TRANSLATE_NOOP("MainWindow", "Successfully coded and locked")),
         lockedText(file.headerBlock1)},
    };
}

} // namespace DongleDataView
