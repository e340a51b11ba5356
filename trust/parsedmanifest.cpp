#include "parsedmanifest.h"

namespace {

const QString idAttribute = QStringLiteral("id");
const QString versionAttribute = QStringLiteral("version");
const QString sha256Attribute = QStringLiteral("sha256");

} // namespace

ParsedManifest::ParsedManifest(const QByteArray &body, bool isSigned)
    : parsedBody(body)
    , bodySigned(isSigned)
{
    usable = FirmwareManifest::modelElements(FirmwareManifest::decodeBody(body),
                                             QStringLiteral("model"));
    // Kept in place: a second vector of every entry would cost as much as the parse.
    int kept = 0;
    for (int index = 0; index < usable.size(); ++index) {
        const FirmwareManifest::Entry &entry = usable.at(index);
        // A version the dongle's version word can't hold, or no version at all, offers nothing.
        if (!FirmwareManifest::isVersionText(entry.attributeView(versionAttribute)))
            omitted.append({entry, LeftOut::Version});
        // The signature vouches for the manifest; only a checksum carries that on to a file.
        else if (isSigned && entry.attributeView(sha256Attribute).trimmed().isEmpty())
            omitted.append({entry, LeftOut::Checksum});
        else if (kept++ != index)
            usable[kept - 1] = entry;
    }
    usable.resize(kept);
    firstById.reserve(usable.size());
    // Backwards, so that the first of equal ids is the one that stays.
    for (int index = usable.size() - 1; index >= 0; --index)
        firstById.insert(usable.at(index).attributeView(idAttribute), index);
}

bool ParsedManifest::isOf(const QByteArray &other, bool isSigned) const
{
    if (isSigned != bodySigned)
        return false;
    // A copy of the parsed body shares its bytes: no need to compare them.
    return (other.constData() == parsedBody.constData() && other.size() == parsedBody.size())
           || other == parsedBody;
}

QString ParsedManifest::modelIdFor(const QString &article)
{
    static const QString sharedFirmwareId = QStringLiteral("58012");
    if (article == QLatin1String("58231") || article == QLatin1String("58230")
        || article == QLatin1String("59604"))
        return sharedFirmwareId;
    return article;
}

ParsedManifest::Offer ParsedManifest::offerFor(const QString &article) const
{
    Offer offer;
    offer.id = modelIdFor(article);
    offer.viaAlias = offer.id != article;
    if (article.isEmpty())
        return offer;
    const auto found = firstById.constFind(QStringView(offer.id));
    if (found == firstById.constEnd())
        return offer;
    offer.entry = usable.at(*found);
    offer.version = FirmwareManifest::parseVersionText(offer.entry.attribute(versionAttribute));
    offer.displayText = offer.id + QStringLiteral(" / ") + offer.version.displayText();
    return offer;
}
