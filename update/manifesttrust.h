#pragma once

#include "manifestkeys.h"
#include "manifestserialstore.h"
#include "manifestsignaturecheck.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Whether a manifest may be used. While no key is pinned, every manifest is, as it always was
// (a signature that happens to be there is not looked at). With pinned keys, only one whose
// minisign signature passes every check of ManifestSignatureCheck; its serial is then stored
// for the signing key, so that an older manifest is refused from then on.
class ManifestTrust
{
public:
    // Keys from the system-wide settings and the build, warnings on standard error.
    ManifestTrust();
    explicit ManifestTrust(const ManifestKeys &keys);

    bool signaturesRequired() const { return keys.required(); }
    // The mode in effect, for the support log.
    QString modeDescription() const { return keys.description(); }

    // Where a manifest's signature lives: beside it, as manifest.minisig for an address that
    // ends in '/', as the manifest's own address plus ".minisig" otherwise.
    static QUrl signatureAddress(const QUrl &manifest);

    // Checks the manifest against its signature file (empty when there is none) and, when it
    // passes, stores its serial. Returns why it was refused, or an empty text.
    QString accept(const QByteArray &manifest, const QByteArray &signatureFile);

    // Tests: the time the checks take as now.
    void setClock(ManifestSignatureCheck::Clock clock) { this->clock = std::move(clock); }
    ManifestSerialStore &serials() { return store; }

private:
    ManifestKeys keys;
    ManifestSerialStore store;
    ManifestSignatureCheck::Clock clock = &QDateTime::currentDateTimeUtc;
};
