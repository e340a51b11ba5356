#pragma once

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// Every system-wide settings file of the tool, each read on its own: the application's and
// the organisation's file in /etc/xdg and in each folder that XDG_CONFIG_DIRS lists (on
// Windows, the two keys under HKEY_LOCAL_MACHINE). QSettings reads only the first folder of
// the variable, which the user's environment chooses; what the administrator pins must hold
// whatever a process's environment says, so /etc/xdg always counts and a listed folder can
// only add files.
//
// A file that exists but cannot be read or parsed is not passed over as QSettings would: it
// is named with the system's reason, for the caller to refuse what the file might pin. Each
// file's bytes are read once and parsed from a private copy: QSettings keeps the files it has
// parsed in a cache of its own, and says nothing more of a file whose parse failed earlier in
// the process.
class SystemWideSettings
{
public:
    struct Value
    {
        QString fileName;
        QVariant value;
    };
    struct Unreadable
    {
        QString fileName;
        QString problem;
    };

    // Reads every file now.
    static SystemWideSettings read();

    // The key's value in each file that holds it, /etc/xdg's files first.
    QList<Value> values(const QString &key) const;
    // The files that exist but could not be read or parsed.
    const QList<Unreadable> &unreadable() const { return unreadableFiles; }

    // The folders searched for settings files: /etc/xdg, then each absolute folder of
    // XDG_CONFIG_DIRS, each once. Empty on Windows, whose settings are in the registry.
    static QStringList folders();
    // /etc/xdg, or the folder a test put in its place.
    static QString fixedFolder();
    // Tests: a folder in place of /etc/xdg, so that no test reads the machine's settings; an
    // empty path puts /etc/xdg back.
    static void setFixedFolder(const QString &folder);

private:
    struct File
    {
        QString name;
        QVariantMap values;
    };
    void readIniFile(const QString &path);
    void take(const QString &name, const QSettings &settings);

    QList<File> files;
    QList<Unreadable> unreadableFiles;
};
