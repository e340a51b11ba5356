#pragma once

#include "manifestkeys.h"
#include "manifestserialstore.h"
#include "manifestsignaturecheck.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Whether a manifest may be used. While no key is pinned, every manifest is, as it always was
// (a signature that happens to be there is not looked at). With pinned keys, only one whose
// minisign signature passes every check of ManifestSignatureCheck; once the caller has parsed
// and taken it, its serial is stored, so that an older manifest is refused from then on.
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

    // Checks the manifest against its signature file (empty when there is none). Stores
    // nothing: a signed body that turns out to be no manifest must not raise the serial.
    ManifestSignatureResult check(const QByteArray &manifest,
                                  const QByteArray &signatureFile);
    // Stores the serial of an accepted result, once its manifest was parsed and taken.
    void remember(const ManifestSignatureResult &accepted);

    // Tests: the time the checks take as now.
    void setClock(ManifestSignatureCheck::Clock clock) { this->clock = std::move(clock); }
    ManifestSerialStore &serials() { return store; }

private:
    ManifestKeys keys;
    ManifestSerialStore store;
    ManifestSignatureCheck::Clock clock = &QDateTime::currentDateTimeUtc;
};
