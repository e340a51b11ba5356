/*
 * Joins the pinned keys, the serial store and a clock. Each check or record builds a short-lived
 * ManifestSignatureCheck over these members, so a changed clock counts from the next call.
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
    // Only the path changes, a query stays: "/fw/list.xml?c=1" becomes "/fw/list.xml.minisig?c=1".
    QUrl signature = manifest;
    const QString path = manifest.path();
    signature.setPath(path.endsWith(QLatin1Char('/')) ? path + QStringLiteral("manifest.minisig")
                                                      : path + QStringLiteral(".minisig"));
    return signature;
}

ManifestSignatureResult ManifestTrust::check(const QByteArray &manifest,
                                             const QByteArray &signatureFile)
{
    return ManifestSignatureCheck(keys, store, clock).check(manifest, signatureFile);
}

// Expects an accepted result from check(): the closing log line is written whether or not the
// store took the serial, and a store failure reaches the log but not the caller.
void ManifestTrust::remember(const ManifestSignatureResult &accepted)
{
    QString error;
    // The manifest itself is sound; only the protection against an older one is weaker until
    // the store can be written again.
    if (!ManifestSignatureCheck(keys, store, clock).remember(accepted, &error))
        qCWarning(lcUpdate).noquote() << "Manifest serial not stored:" << error;
    qCInfo(lcUpdate).noquote()
        << QStringLiteral("Manifest signature accepted: key %1, serial %2, expires %3")
               .arg(accepted.keyId)
               .arg(accepted.serial)
               .arg(TrustedComment::timeText(accepted.expires));
}
