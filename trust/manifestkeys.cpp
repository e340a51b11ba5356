/*
 * Collects the minisign public keys a manifest may be signed with, and the lowest serial number,
 * from the system-wide settings and the build. The shorter load() overloads lead to the one that
 * takes the built-in keys, which reports keys in user settings, pins those of the system files,
 * then the build's, and last works out the serial floor. Problems do not stop loading but are kept
 * in the result: once unreadable is set, description() says that every manifest is refused,
 * whatever keys were pinned. find() then looks up a usable key by its id.
 */
#include "manifestkeys.h"

#include "qtcompat.h"
#include "systemwidesettings.h"
#include "supportlog.h"
#include "updatelogging.h"
#include "updateservicesettings.h"

#include <QSettings>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <memory>

#ifndef FLASHMATE_MANIFEST_KEYS
// Stands in when the build defines no keys. A definition has to be a string literal, since load()
// wraps it in QStringLiteral, and may hold several keys separated by commas.
#define FLASHMATE_MANIFEST_KEYS ""
#endif

namespace {

// An unquoted list in an INI file reads as a string list, a quoted one as a single string.
QString keyListIn(const QVariant &value)
{
    // toStringList() makes a one-element list of a single string, so both forms end up as the
    // comma-separated text that pin() splits.
    return value.toStringList().join(QLatin1Char(','));
}

// Looks into both user-scope files, the application's and the organisation-wide one, and only
// warns. Nothing found here reaches the pinned keys, so a user's own settings cannot add one.
void reportUserKeys(QTextStream &warnings)
{
    for (const bool organisationWide : {false, true}) {
        const std::unique_ptr<QSettings> file =
            UpdateServiceSettings::settingsFile(QSettings::UserScope, organisationWide);
        if (!file->contains(QLatin1String(ManifestKeys::settingsKey)))
            continue;
        warnings << "Flashmate: ignoring " << ManifestKeys::settingsKey << " in "
                 << file->fileName()
                 << ": manifest keys are only taken from the system-wide settings\n";
        warnings.flush();
        qCInfo(lcUpdate).noquote()
            << QStringLiteral("Manifest keys in %1 ignored: only the system-wide settings "
                              "pin them")
                   .arg(file->fileName());
    }
}

} // namespace

ManifestKeys ManifestKeys::load(QTextStream &warnings)
{
    return load(warnings, QStringLiteral(FLASHMATE_MANIFEST_KEYS));
}

ManifestKeys ManifestKeys::load()
{
    QTextStream standardError(stderr);
    QtCompat::useUtf8(standardError);
    return load(standardError);
}

// The full load, with the built-in keys as a parameter so that a caller can supply others than the
// compiled-in ones.
ManifestKeys ManifestKeys::load(QTextStream &warnings, const QString &builtInKeys)
{
    reportUserKeys(warnings);
    ManifestKeys keys;
    const SystemWideSettings system = SystemWideSettings::read();
    if (!system.unreadable().isEmpty()) {
        // Only the first unreadable file is named, but loading goes on, so that faulty keys in the
        // other files are still reported.
        const SystemWideSettings::Unreadable &file = system.unreadable().first();
        keys.unreadable = QStringLiteral("the system-wide settings file %1 cannot be read: %2")
                              .arg(file.fileName, file.problem);
    }
    // Every file's keys: an administrator's file in one place never hides another's.
    for (const SystemWideSettings::Value &value :
         system.values(QLatin1String(settingsKey)))
        keys.pin(keyListIn(value.value), value.fileName, warnings);
    // Pinned after the settings' keys, so a key present in both is kept once, from the settings.
    keys.pin(builtInKeys, QStringLiteral("the build"), warnings);
    for (const SystemWideSettings::Value &value :
         system.values(QLatin1String(minimumSerialKey))) {
        bool ok = false;
        // Text that is empty, negative or beyond 64 bits fails here as well as text that is no
        // number.
        const quint64 serial = value.value.toString().trimmed().toULongLong(&ok, 10);
        if (!ok) {
            // A floor that cannot be read may be higher than any that can.
            if (keys.unreadable.isEmpty())
                keys.unreadable =
                    QStringLiteral("the system-wide settings file %1 cannot be read: %2 is not "
                                   "a number")
                        .arg(value.fileName, QLatin1String(minimumSerialKey));
            continue;
        }
        // The highest floor wins whatever the order of the files: 5 in one and 9 in another give
        // 9, so no file can lower what another demands.
        keys.lowestSerial = std::max(keys.lowestSerial, serial);
    }
    if (!keys.unreadable.isEmpty()) {
        warnings << "Flashmate: " << keys.unreadable << "; every manifest is refused\n";
        warnings.flush();
        // Has to stay in scope for the log call below; the same message has just been written to
        // warnings.
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcUpdate).noquote() << QStringLiteral("Manifest keys: %1").arg(keys.unreadable);
    }
    return keys;
}

// Adds the keys of one comma-separated list; origin serves only to name the source in messages.
// Empty entries are skipped, so "A,,B" gives two keys.
void ManifestKeys::pin(const QString &keyList, const QString &origin, QTextStream &warnings)
{
    for (const QString &entry : keyList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        // Counted before parsing, so a mistyped key still counts as pinned although it never
        // becomes usable. A typing error therefore does not look like a setup without any key.
        ++pinnedTexts;
        const std::optional<MinisignPublicKey> key = MinisignPublicKey::parse(text.toLatin1());
        if (!key) {
            warnings << "Flashmate: the manifest key \"" << text << "\" in " << origin
                     << " is not a minisign public key; no manifest is accepted with it\n";
            warnings.flush();
            qCInfo(lcUpdate).noquote()
                << QStringLiteral("Manifest key \"%1\" in %2 is not a minisign public key")
                       .arg(text, origin);
            continue;
        }
        // The same key from the settings and the build is one key.
        if (!find(key->id))
            usable.append(*key);
    }
}

// The pointer leads into usable, so it is valid only while this object lives and no further key is
// pinned. It is null for an unknown id.
const MinisignPublicKey *ManifestKeys::find(quint64 id) const
{
    for (const MinisignPublicKey &key : usable) {
        if (key.id == id)
            return &key;
    }
    return nullptr;
}

// The order of the cases matters: an unreadable setting comes first because it refuses every
// manifest even when good keys are pinned, and the count of usable keys is given only once both
// refusing cases are ruled out.
QString ManifestKeys::description() const
{
    if (!unreadable.isEmpty())
        return QStringLiteral("Manifest signatures required: %1; every manifest is refused")
            .arg(unreadable);
    if (!required())
        return QStringLiteral("Manifest signatures not checked: no key pinned");
    if (usable.isEmpty())
        return QStringLiteral("Manifest signatures required: no usable key pinned, every "
                              "manifest is refused");
    QStringList ids;
    for (const MinisignPublicKey &key : usable)
        ids << key.idText();
    // Two keys give "Manifest signatures required: 2 pinned keys: " followed by both ids,
    // separated by a comma.
    return QStringLiteral("Manifest signatures required: %1 pinned %2: %3")
        .arg(usable.size())
        .arg(usable.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"))
        .arg(ids.join(QStringLiteral(", ")));
}
