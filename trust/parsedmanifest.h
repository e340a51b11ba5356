#pragma once

#include "firmwaremanifest.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QVector>

// A manifest as it is taken: parsed once, never changed after. It keeps the entries that can
// offer something and names those left out, so that a lookup is a hash search, not a parse.
class ParsedManifest
{
public:
    // Why an entry of the body offers nothing.
    enum class LeftOut {
        // Its version is not major.minor with numbers from 0 to 255 (or there is none).
        Version,
        // The manifest is signed, and only a checksum carries that on to the entry's file.
        Checksum,
    };
    struct Omission
    {
        FirmwareManifest::Entry entry;
        LeftOut reason;
    };

    // What the manifest has for one article; null when nothing.
    struct Offer
    {
        // The model id looked up: the article's own, or the one whose firmware it runs.
        QString id;
        bool viaAlias = false;
        FirmwareManifest::Entry entry;
        FirmwareManifest::Version version;
        // "58012 / 1.07", empty when nothing is offered.
        QString displayText;

        bool isNull() const { return entry.isNull(); }
    };

    // No manifest: offers nothing.
    ParsedManifest() = default;
    // The body as it came (decoded with FirmwareManifest::decodeBody); isSigned: it passed the
    // signature check of pinned keys.
    ParsedManifest(const QByteArray &body, bool isSigned);

    // Whether this is the parse of exactly that body and signature state.
    bool isOf(const QByteArray &body, bool isSigned) const;
    // The body as it came, and whether it passed the signature check.
    const QByteArray &body() const { return parsedBody; }
    bool isSigned() const { return bodySigned; }

    // The usable entries, in document order (duplicates kept).
    const QVector<FirmwareManifest::Entry> &entries() const { return usable; }
    // Every other model entry, in document order.
    const QVector<Omission> &leftOut() const { return omitted; }

    // The first usable entry for the article, or for the model whose firmware it runs.
    // No side effects: the same call always gives the same answer.
    Offer offerFor(const QString &article) const;

    // The model whose firmware serves the article: 58231, 58230 and 59604 run that of 58012.
    static QString modelIdFor(const QString &article);

private:
    QByteArray parsedBody;
    bool bodySigned = false;
    QVector<FirmwareManifest::Entry> usable;
    QVector<Omission> omitted;
    // Model id to the index of its first usable entry. The ids are views into the entries'
    // own text, which no entry ever changes and every copy of it shares.
    QHash<QStringView, int> firstById;
};
