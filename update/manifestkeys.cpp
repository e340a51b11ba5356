/*
 * Gathers the minisign public keys that manifests are checked against. The shorter load()
 * overloads supply standard error and the build's key list, and the last one does the work: it
 * reports keys in user settings, then pins those of one system-wide file, then those of the build.
 * pin() counts each key text in pinnedTexts but puts only the ones that parse into usable, so a
 * list of broken keys can be told from no list at all.
 */
#include "manifestkeys.h"

#include "qtcompat.h"
#include "updatelogging.h"
#include "updateservicesettings.h"

#include <QSettings>
#include <QStringList>
#include <QTextStream>

#include <memory>

#ifndef FLASHMATE_MANIFEST_KEYS
#define FLASHMATE_MANIFEST_KEYS ""
#endif

namespace {

// An unquoted list in an INI file reads as a string list, a quoted one as a single string.
QString keyListIn(const QSettings &file)
{
    // Both spellings end up alike: an unquoted A,B reads as two strings and is joined to "A,B",
    // and a quoted "A,B" is one string that already has that form. pin() does the splitting.
    return file.value(QLatin1String(ManifestKeys::settingsKey))
        .toStringList()
        .join(QLatin1Char(','));
}

void reportUserKeys(QTextStream &warnings)
{
    // Looks only for the presence of the setting in both user-level files; the keys in them are
    // never read, so they cannot reach pin().
    for (const bool organisationWide : {false, true}) {
        const std::unique_ptr<QSettings> file =
            UpdateServiceSettings::settingsFile(QSettings::UserScope, organisationWide);
        if (!file->contains(QLatin1String(ManifestKeys::settingsKey)))
            continue;
        warnings << "Flashmate: ignoring " << ManifestKeys::settingsKey << " in "
                 << file->fileName()
                 << ": manifest keys are only taken from the system-wide settings\n";
        // The stream buffers its text; flushing puts the warning out now and not when the stream
        // is destroyed.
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

ManifestKeys ManifestKeys::load(QTextStream &warnings, const QString &builtInKeys)
{
    reportUserKeys(warnings);
    ManifestKeys keys;
    // The first system-wide file that holds the setting, as QSettings would read it.
    for (const bool organisationWide : {false, true}) {
        const std::unique_ptr<QSettings> file =
            UpdateServiceSettings::settingsFile(QSettings::SystemScope, organisationWide);
        if (!file->contains(QLatin1String(settingsKey)))
            continue;
        keys.pin(keyListIn(*file), file->fileName(), warnings);
        // The first file with the setting ends the search even if none of its keys is usable. The
        // organisation-wide file is therefore a fallback and is not merged with the other one.
        break;
    }
    // Pinned whatever the settings held: a system-wide file can add keys to the build's, but
    // cannot take them away.
    keys.pin(builtInKeys, QStringLiteral("the build"), warnings);
    return keys;
}

// Blank parts do not count: "K1, ,K2" adds two to pinnedTexts. A text that does not parse is
// counted, reported with its origin and left out of usable, and the rest of the list is still
// read.
void ManifestKeys::pin(const QString &keyList, const QString &origin, QTextStream &warnings)
{
    for (const QString &entry : keyList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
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

// Null for an unknown id. The pointer leads into usable, so it must not be kept beyond the life of
// this object or across another pin(), which may move the elements.
const MinisignPublicKey *ManifestKeys::find(quint64 id) const
{
    for (const MinisignPublicKey &key : usable) {
        if (key.id == id)
            return &key;
    }
    return nullptr;
}

// The number shown is that of the distinct usable keys, not of the texts pinned: two texts of
// which one is broken read as "1 pinned key".
QString ManifestKeys::description() const
{
    if (!required())
        return QStringLiteral("Manifest signatures not checked: no key pinned");
    if (usable.isEmpty())
        return QStringLiteral("Manifest signatures required: no usable key pinned, every "
                              "manifest is refused");
    QStringList ids;
    for (const MinisignPublicKey &key : usable)
        ids << key.idText();
    return QStringLiteral("Manifest signatures required: %1 pinned %2: %3")
        .arg(usable.size())
        .arg(usable.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"))
        .arg(ids.join(QStringLiteral(", ")));
}
