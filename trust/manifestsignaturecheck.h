#pragma once

#include "manifestkeys.h"
#include "manifestserialstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

// What a manifest signature check found.
struct ManifestSignatureResult
{
    bool accepted = false;
    // Why not, for "Flashmate: manifest signature check failed: <reason>"; empty when accepted.
    QString reason;
    // The signing key's id as minisign prints it, once the file names one.
    QString keyId;
    // From the trusted comment, once its signature held.
    quint64 serial = 0;
    QDateTime expires;
    // The manifest bytes checked, shared with the caller's rather than copied: remember()
    // hashes them for the store.
    QByteArray manifest;
    // Their SHA-256, once the check needed it (the store held the same serial); empty
    // otherwise, and remember() computes it then.
    QByteArray manifestSha256;
};

// Checks a manifest against its minisign signature file and the signed policy in the trusted
// comment, for when ManifestKeys::required(). In this order, the first failure deciding:
//   every system-wide settings file could be read; the file is there and well formed, in the
//   prehashed format; its key is pinned; the signature holds; the trusted comment's signature
//   holds; the comment names a serial and an expiry; the check's time is before the expiry;
//   the serial is not below the system-wide minimum; the store of accepted serials can be
//   read; the serial is not below the highest one accepted with any key; an equal serial
//   comes with the same manifest bytes.
//
// Checking stores nothing. Once the caller has also parsed and taken the manifest it calls
// remember() with the result, which records the serial; a manifest refused anywhere leaves
// the store as it was.
//
// The body is hashed once for the signature (BLAKE2b-512). The SHA-256 the store keeps is a
// second pass over the body, so it is taken only where the store needs it: to compare with an
// equal stored serial, and to record a serial. A SHA-256 that cannot be computed refuses.
class ManifestSignatureCheck
{
public:
    using Clock = std::function<QDateTime()>;

    // `pinned` and `serials` must outlive the check. The time source is read once per check.
    ManifestSignatureCheck(const ManifestKeys &pinned, ManifestSerialStore &serials,
                           Clock timeSource = &QDateTime::currentDateTimeUtc);

    // `signatureFile` is the fetched .minisig body; empty when there was none.
    ManifestSignatureResult check(const QByteArray &manifest,
                                  const QByteArray &signatureFile) const;

    // Records an accepted result's serial and manifest hash. False with the reason
    // in *error for a refused result or a store that cannot be written.
    bool remember(const ManifestSignatureResult &result, QString *error) const;

private:
    const ManifestKeys &keys;
    ManifestSerialStore &store;
    Clock clock;
};
