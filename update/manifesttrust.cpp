/*
 * Derives the address of a manifest's signature and decides whether a manifest may be used, by
 * running ManifestSignatureCheck with the keys, serial store and clock held here.
 */
#include "manifesttrust.h"

#include "trustedcomment.h"
#include "updatelogging.h"

ManifestTrust::ManifestTrust()
    : ManifestTrust(ManifestKeys::load())
{
}

ManifestTrust::ManifestTrust(const ManifestKeys &keys)
    : keys(keys)
{
}

QUrl ManifestTrust::signatureAddress(const QUrl &manifest)
{
    QUrl signature = manifest;
    const QString path = manifest.path();
    // Only the path changes, so a query stays: /update/ gives /update/manifest.minisig, and
    // /m.xml?a=1 gives /m.xml.minisig?a=1.
    signature.setPath(path.endsWith(QLatin1Char('/')) ? path + QStringLiteral("manifest.minisig")
                                                      : path + QStringLiteral(".minisig"));
    return signature;
}

QString ManifestTrust::accept(const QByteArray &manifest, const QByteArray &signatureFile)
{
    const ManifestSignatureCheck check(keys, store, clock);
    const ManifestSignatureResult result = check.check(manifest, signatureFile);
    // Leaves before remember(), so that the serial of a refused manifest is not stored.
    if (!result.accepted)
        return result.reason;
    QString error;
    // The manifest itself is sound; only the protection against an older one is weaker until
    // the store can be written again.
    if (!check.remember(result, &error))
        qCWarning(lcUpdate).noquote() << "Manifest serial not stored:" << error;
    qCInfo(lcUpdate).noquote()
        << QStringLiteral("Manifest signature accepted: key %1, serial %2, expires %3")
               .arg(result.keyId)
               .arg(result.serial)
               .arg(TrustedComment::timeText(result.expires));
    // Empty means accepted, even when storing the serial failed above.
    return QString();
}
