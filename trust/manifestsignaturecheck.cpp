#include "manifestsignaturecheck.h"

#include "minisignsignature.h"
#include "trustedcomment.h"

#include <openssl/evp.h>

#include <optional>
#include <utility>

namespace {

ManifestSignatureResult refused(ManifestSignatureResult result, const QString &reason)
{
    result.accepted = false;
    result.reason = reason;
    return result;
}

const int sha256Size = 32;

// libcrypto's uses the CPU's SHA instructions where there are any: on such a CPU it costs less
// than the BLAKE2b-512 prehash, where portable code costs twice as much. Empty when libcrypto
// could not compute it (no provider with SHA-256 loaded, say).
QByteArray sha256(const QByteArray &bytes)
{
    QByteArray hash(sha256Size, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()),
                   reinterpret_cast<unsigned char *>(hash.data()), &size, EVP_sha256(), nullptr)
            != 1
        || size != sha256Size)
        return QByteArray();
    return hash;
}

QString noSha256()
{
    return QStringLiteral("the manifest's SHA-256 cannot be computed");
}

} // namespace

ManifestSignatureCheck::ManifestSignatureCheck(const ManifestKeys &pinned,
                                               ManifestSerialStore &serials, Clock timeSource)
    : keys(pinned)
    , store(serials)
    , clock(std::move(timeSource))
{
}

ManifestSignatureResult ManifestSignatureCheck::check(const QByteArray &manifest,
                                                      const QByteArray &signatureFile) const
{
    // Once, first: however long the checks take, they all judge the same moment.
    const QDateTime now = clock();
    ManifestSignatureResult result;
    result.manifest = manifest;
    // An unreadable system-wide file may pin a key or a floor that would refuse this one.
    if (!keys.problem().isEmpty())
        return refused(result, keys.problem());

    const MinisignSignature signature = MinisignSignature::parse(signatureFile);
    switch (signature.format()) {
    case MinisignSignature::Format::Missing:
        return refused(result, QStringLiteral("no signature"));
    case MinisignSignature::Format::Malformed:
        return refused(result, QStringLiteral("not a minisign signature"));
    case MinisignSignature::Format::Legacy:
        return refused(result, QStringLiteral("legacy signature format"));
    case MinisignSignature::Format::Prehashed:
        break;
    }

    result.keyId = MinisignPublicKey::idText(signature.keyId());
    const MinisignPublicKey *key = keys.find(signature.keyId());
    if (!key)
        return refused(result, QStringLiteral("unknown key %1").arg(result.keyId));
    if (!signature.verifies(manifest, *key))
        return refused(result, QStringLiteral("bad signature"));
    if (!signature.verifiesTrustedComment(*key))
        return refused(result, QStringLiteral("bad trusted comment signature"));

    const TrustedComment policy = TrustedComment::parse(signature.trustedComment());
    if (!policy.hasPolicy())
        return refused(result, QStringLiteral("no serial or expiry in the trusted comment"));
    result.serial = policy.serial();
    result.expires = policy.expires();
    if (!(now < result.expires))
        return refused(result, QStringLiteral("expired on %1")
                                   .arg(TrustedComment::timeText(result.expires)));

    if (result.serial < keys.minimumSerial())
        return refused(result, QStringLiteral("serial %1 is below the minimum %2 of the "
                                              "system-wide settings")
                                   .arg(result.serial)
                                   .arg(keys.minimumSerial()));
    const ManifestSerialStore::Reading stored = store.read();
    if (!stored.problem.isEmpty())
        return refused(result, stored.problem);
    const std::optional<ManifestSerialStore::Accepted> &known = stored.accepted;
    if (known && result.serial < known->serial)
        return refused(result, QStringLiteral("serial %1 is older than %2 already accepted")
                                   .arg(result.serial)
                                   .arg(known->serial));
    if (known && result.serial == known->serial) {
        result.manifestSha256 = sha256(manifest);
        // Equal to nothing the store can hold, but say so rather than "reused".
        if (result.manifestSha256.isEmpty())
            return refused(result, noSha256());
        if (result.manifestSha256 != known->manifestSha256)
            return refused(
                result, QStringLiteral("serial %1 reused for other contents").arg(result.serial));
    }

    result.accepted = true;
    return result;
}

bool ManifestSignatureCheck::remember(const ManifestSignatureResult &result,
                                      QString *error) const
{
    if (!result.accepted) {
        *error = QStringLiteral("the manifest's signature was refused: %1").arg(result.reason);
        return false;
    }
    const QByteArray hash =
        result.manifestSha256.isEmpty() ? sha256(result.manifest) : result.manifestSha256;
    // An empty hash stored with the serial would refuse this very manifest next time.
    if (hash.isEmpty()) {
        *error = noSha256();
        return false;
    }
    return store.remember({result.serial, hash}, error);
}
