/*
 * Turns version words, offer texts and a data file's header into JSON values that carry numbers.
 * The version functions all end in version(), so the shape of that object is decided in one place.
 * An empty version text, or an offer without the separator, becomes JSON null rather than a
 * version of zero.
 */
#include "jsonvalues.h"

#include "dongledataview.h"
#include "firmwaremanifest.h"

#include <QJsonArray>

namespace {

const QString offerSeparator = QStringLiteral(" / ");

QJsonArray numbersOf(const le16 (&words)[2])
{
    // The cast to quint16 keeps words above 0x7FFF positive in the JSON.
    return {int(quint16(words[0])), int(quint16(words[1]))};
}

} // namespace

namespace JsonValues {

QJsonObject version(int major, int minor)
{
    return {{QStringLiteral("major"), major},
            {QStringLiteral("minor"), minor},
            {QStringLiteral("text"), QString::asprintf("%d.%02d", major, minor)}};
}

QJsonObject versionOfWord(quint16 versionWord)
{
    // 0x0105 gives 1, 5 and "1.05"; 0x010A gives 1, 10 and "1.10".
    return version(versionWord >> 8, versionWord & 0xFF);
}

QJsonValue versionOfText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QJsonValue();
    const FirmwareManifest::Version parsed = FirmwareManifest::parseVersionText(text);
    return version(parsed.major, parsed.minor);
}

QJsonValue versionOfOffer(const QString &offer)
{
    if (!offer.contains(offerSeparator))
        return QJsonValue();
    return versionOfText(offer.section(offerSeparator, -1));
}

QJsonValue articleOfOffer(const QString &offer)
{
    if (!offer.contains(offerSeparator))
        return QJsonValue();
    // Cuts at the last separator, as versionOfOffer() does, so the two parts complement each
    // other: "58012 / 1.05" leaves "58012".
    return offer.section(offerSeparator, 0, -2);
}

QJsonObject headerFields(const DongelBRVFile &file)
{
    QJsonObject fields;
    for (const DongleDataView::Field &field : DongleDataView::fields(file))
        fields.insert(field.key, field.text);
    const BrvHeaderBlock2 &block2 = file.headerBlock2;
    // insert() replaces a value under the same key, so the text of locked has to be copied to
    // lockedText before the boolean takes its place.
    fields.insert(QStringLiteral("lockedText"), fields.value(QStringLiteral("locked")));
    fields.insert(QStringLiteral("locked"), file.headerBlock1.lockedFlag != 0);
    fields.insert(QStringLiteral("version"), versionOfWord(block2.softwareVersion));
    fields.insert(QStringLiteral("pn1SoftwareNumbers"), numbersOf(block2.partNumber1Software));
    fields.insert(QStringLiteral("pn2SoftwareNumbers"), numbersOf(block2.partNumber2Software));
    // Up to 0xFFFFFFFF: exact as a JSON number (a double holds 53 bits).
    fields.insert(QStringLiteral("stateFlagWords"),
                  QJsonArray{qint64(quint32(block2.stateFlags[0])),
                             qint64(quint32(block2.stateFlags[1])),
                             qint64(quint32(block2.stateFlags[2]))});
    return fields;
}

} // namespace JsonValues
