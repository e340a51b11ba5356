#pragma once

#include "firmwaremanifest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a manifest entry promises about the file it names (its sha256 and, in a signed
// manifest, its size), checked against the bytes that came.
struct EntryBodyCheck
{
    // The attributes' texts; nothing is checked for one that is absent.
    std::optional<QString> sha256;
    std::optional<QString> size;

    // The entry's sha256, and its size only in a signed manifest: an unsigned one may carry
    // sizes nobody ever vouched for.
    static EntryBodyCheck of(const FirmwareManifest::Entry &entry, bool signedManifest);

    // Why the file must not be fetched from `address`, or empty when it may: an address other
    // than https only with a sha256 to check the body against. `what` names the file in the
    // reason ("insecure firmware address without sha256").
    QString addressProblem(const QString &address, const QString &what) const;

    // Why the body does not match, or empty when it does.
    QString problemWith(const QByteArray &body) const;
};
