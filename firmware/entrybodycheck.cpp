/*
 * Takes the promised sha256 and size out of a manifest entry and holds a file's bytes against
 * them. of() decides which promises count, addressProblem looks only at whether a hash is there,
 * and problemWith compares the body itself.
 */
#include "entrybodycheck.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

EntryBodyCheck EntryBodyCheck::of(const FirmwareManifest::Entry &entry, bool signedManifest)
{
    static const QString sha256Attribute = QStringLiteral("sha256");
    static const QString sizeAttribute = QStringLiteral("size");
    EntryBodyCheck check;
    // Presence alone sets the check, so a malformed or empty value is refused later by problemWith
    // rather than skipped.
    if (entry.hasAttribute(sha256Attribute))
        check.sha256 = entry.attribute(sha256Attribute);
    if (signedManifest && entry.hasAttribute(sizeAttribute))
        check.size = entry.attribute(sizeAttribute);
    return check;
}

QString EntryBodyCheck::problemWith(const QByteArray &body) const
{
    if (sha256) {
        static const QRegularExpression sha256Pattern(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!sha256Pattern.match(*sha256).hasMatch())
            return QStringLiteral("invalid sha256 in the manifest");
        const QByteArray actual = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
        // toHex() yields lower-case digits, so the manifest's text is lowered to let "AB" match
        // "ab".
        if (actual.toHex() != sha256->toLatin1().toLower())
            return QStringLiteral("sha256 mismatch");
    }
    if (size) {
        bool ok = false;
        const qint64 expected = size->toLongLong(&ok);
        if (!ok || expected != body.size())
            return QStringLiteral("size mismatch: %1 bytes, the manifest says %2")
                .arg(body.size())
                .arg(*size);
    }
    return QString();
}

QString EntryBodyCheck::addressProblem(const QString &address, const QString &what) const
{
    // The hash is not validated here; problemWith does that.
    if (QUrl(address, QUrl::TolerantMode).scheme() == QLatin1String("https") || sha256)
        return QString();
    return QStringLiteral("insecure %1 address without sha256").arg(what);
}
