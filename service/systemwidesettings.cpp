/*
 * Collects the machine-wide settings file by file into a list of key-value maps, and keeps a
 * second list of the files that failed. read() goes through the folders in order and hands each
 * path to readIniFile(), which ends in take() on success or in an entry of unreadableFiles on
 * failure; on Windows the registry keys go to take() directly. values() then searches what was
 * collected, so later changes on disk do not show. setFixedFolder() has to come before read(),
 * which looks the folder up while it runs.
 */
#include "systemwidesettings.h"

#include "parsedsettingsfile.h"
#include "qtcompat.h"
#include "updateservicesettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString &fixedFolderOverride()
{
    // Created on first use and shared by setFixedFolder() and fixedFolder() through the returned
    // reference.
    static QString folder;
    return folder;
}

} // namespace

SystemWideSettings SystemWideSettings::read()
{
    SystemWideSettings settings;
#ifdef Q_OS_WIN
    // The application's key comes first, then the organisation's, the same order as the .conf
    // files below.
    for (const bool organisationWide : {false, true}) {
        const std::unique_ptr<QSettings> key =
            UpdateServiceSettings::settingsFile(QSettings::SystemScope, organisationWide);
        if (key->status() != QSettings::NoError)
            settings.unreadableFiles.append({key->fileName(), QStringLiteral("access denied")});
        else
            settings.take(key->fileName(), *key);
    }
#else
    const QString organisation = UpdateServiceSettings::organisation();
    for (const QString &folder : folders()) {
        const QDir dir(folder);
        settings.readIniFile(dir.filePath(organisation + QLatin1Char('/')
                                          + UpdateServiceSettings::application()
                                          + QStringLiteral(".conf")));
        settings.readIniFile(dir.filePath(organisation + QStringLiteral(".conf")));
    }
#endif
    return settings;
}

void SystemWideSettings::readIniFile(const QString &path)
{
    const QFileInfo info(path);
    // A link to nowhere is an administrator's file that went missing, not an absent file.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        unreadableFiles.append({path, in.errorString()});
        return;
    }
    const QByteArray bytes = in.readAll();
    // readAll() returns whatever it got before an error, so only error() tells a partial file from
    // a whole one.
    if (in.error() != QFileDevice::NoError) {
        unreadableFiles.append({path, in.errorString()});
        return;
    }
    const ParsedSettingsFile parsed(bytes);
    if (!parsed.problem().isEmpty()) {
        unreadableFiles.append({path, parsed.problem()});
        return;
    }
    take(path, parsed.settings());
}

void SystemWideSettings::take(const QString &name, const QSettings &settings)
{
    File file{name, {}};
    for (const QString &key : settings.allKeys())
        file.values.insert(key, settings.value(key));
    files.append(file);
}

// A key set in several files gives one entry per file, in reading order; which one counts is left
// to the caller.
QList<SystemWideSettings::Value> SystemWideSettings::values(const QString &key) const
{
    QList<Value> found;
    for (const File &file : files) {
        const auto value = file.values.constFind(key);
        if (value != file.values.constEnd())
            found.append({file.name, *value});
    }
    return found;
}

QStringList SystemWideSettings::folders()
{
#ifdef Q_OS_WIN
    return QStringList();
#else
    QStringList found{fixedFolder()};
    const QString listed = QFile::decodeName(qgetenv("XDG_CONFIG_DIRS"));
    for (const QString &entry : listed.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are invalid by the XDG rules; a process's working folder is not a
        // system-wide place.
        if (!QDir::isAbsolutePath(entry))
            continue;
        // Cleaned so that another spelling of a folder is found as a duplicate: without an
        // override, "/etc/xdg/:conf:/opt/x" gives /etc/xdg and /opt/x.
        const QString folder = QDir::cleanPath(entry);
        if (!found.contains(folder))
            found.append(folder);
    }
    return found;
#endif
}

QString SystemWideSettings::fixedFolder()
{
    const QString &override = fixedFolderOverride();
    return override.isEmpty() ? QStringLiteral("/etc/xdg") : QDir::cleanPath(override);
}

void SystemWideSettings::setFixedFolder(const QString &folder)
{
    fixedFolderOverride() = folder;
}
