#pragma once

#include "minisignsignature.h"

#include <QList>
#include <QString>

class QTextStream;

// What whoever installs the tool pins about manifests: the public keys a manifest signature
// must come from, and the lowest serial a signed manifest may carry. The keys are the union of
// every system-wide settings file's UpdateService/manifestKeys (SystemWideSettings) and the
// build's FLASHMATE_MANIFEST_KEYS, each a comma-separated list of minisign public key lines;
// two keys at once let the signer rotate keys. The lowest serial is the highest
// UpdateService/minimumManifestSerial of those files.
//
// The user's own settings are never read for them: a program running as the user may change
// the service address, but not whom the tool trusts. A key found there is named as ignored.
// A system-wide file that cannot be read may pin something: every manifest is then refused.
class ManifestKeys
{
public:
    static constexpr char settingsKey[] = "UpdateService/manifestKeys";
    static constexpr char minimumSerialKey[] = "UpdateService/minimumManifestSerial";

    // Reads the pinned keys. A key in the user's settings and a pinned text that is no
    // minisign public key are each one line on `warnings` and in the update log.
    static ManifestKeys load(QTextStream &warnings);
    // The same, warning on standard error.
    static ManifestKeys load();
    // load(warnings) with other built-in keys than the build's.
    static ManifestKeys load(QTextStream &warnings, const QString &builtInKeys);

    // None pinned: signatures are not checked.
    ManifestKeys() = default;
    // Pins the keys of a comma-separated list; `origin` names where the list came from.
    void pin(const QString &keyList, const QString &origin, QTextStream &warnings);

    // Whether manifests must be signed: some key was pinned, even one that turned out
    // unusable, so that a mistyped key refuses every manifest instead of checking none; or a
    // system-wide file could not be read, which might have pinned one.
    bool required() const { return pinnedTexts > 0 || !unreadable.isEmpty(); }
    // Why every manifest is refused whatever its signature: "the system-wide settings file
    // <file> cannot be read: <reason>". Empty when every file was read.
    QString problem() const { return unreadable; }
    // No signed manifest with a lower serial is taken, whatever the user's store says.
    quint64 minimumSerial() const { return lowestSerial; }
    const QList<MinisignPublicKey> &keys() const { return usable; }
    // The pinned key with this id, or null.
    const MinisignPublicKey *find(quint64 id) const;

    // For the log at start-up, e.g. "Manifest signatures required: 2 pinned keys:
    // 6E66BC07DDFE7BE0, 846B6F1BBD1A4BF3" or "Manifest signatures not checked: no key pinned".
    QString description() const;

private:
    QList<MinisignPublicKey> usable;
    int pinnedTexts = 0;
    quint64 lowestSerial = 0;
    QString unreadable;
};
