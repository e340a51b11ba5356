#pragma once

#include "servicecredentials.h"
#include "systemwidesettings.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// Points the tool's settings (user and system scope) at fresh folders for one test, and keeps
// the system keyring out, so that no test reads or writes the real settings or passwords of the
// machine it runs on. Create it before the MainWindow; by default the update service points at
// an address that can never answer.
class IsolatedSettings
{
public:
    IsolatedSettings()
        : keyringService(ServiceCredentials::keyringService())
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemDir.path());
        // The pinned manifest keys are read from /etc/xdg whatever else is set; the test's
        // folder stands in for it.
        SystemWideSettings::setFixedFolder(systemDir.path());
        ServiceCredentials::setKeyringService(QString());
        setUser(QStringLiteral("UpdateService/baseUrl"),
                QStringLiteral("https://127.0.0.1:1/api/firmware/"));
    }
    ~IsolatedSettings()
    {
        ServiceCredentials::setKeyringService(keyringService);
        SystemWideSettings::setFixedFolder(QString());
    }
    IsolatedSettings(const IsolatedSettings &) = delete;
    IsolatedSettings &operator=(const IsolatedSettings &) = delete;

    void setUser(const QString &key, const QVariant &value) { write(QSettings::UserScope, key, value); }
    void setSystem(const QString &key, const QVariant &value)
    {
        write(QSettings::SystemScope, key, value);
    }
    // The service address and login, with the settings file readable by its owner only.
    void pointAt(const QString &baseUrl, const QString &user, const QString &password)
    {
        setUser(QStringLiteral("UpdateService/baseUrl"), baseUrl);
        setUser(QStringLiteral("UpdateService/userName"), user);
        setUser(QStringLiteral("UpdateService/password"), password);
        QFile::setPermissions(userFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The organisation-wide files (Brevant.conf) that QSettings falls back to after each scope's
    // application file.
    void setUserOrganisation(const QString &key, const QVariant &value)
    {
        write(QSettings::UserScope, key, value, true);
    }
    void setSystemOrganisation(const QString &key, const QVariant &value)
    {
        write(QSettings::SystemScope, key, value, true);
    }
    QString userFile() const { return fileName(QSettings::UserScope); }
    QString systemFile() const { return fileName(QSettings::SystemScope); }
    QString userOrganisationFile() const { return fileName(QSettings::UserScope, true); }
    QString systemOrganisationFile() const { return fileName(QSettings::SystemScope, true); }
    // The folders that stand in for ~/.config and /etc/xdg.
    QString userFolder() const { return userDir.path(); }
    QString systemFolder() const { return systemDir.path(); }

private:
    static QSettings *open(QSettings::Scope scope, bool organisationWide = false)
    {
        return new QSettings(QSettings::NativeFormat, scope, QStringLiteral("Brevant"),
                             organisationWide ? QString() : QStringLiteral("Flashmate"));
    }
    void write(QSettings::Scope scope, const QString &key, const QVariant &value,
               bool organisationWide = false)
    {
        QScopedPointer<QSettings> settings(open(scope, organisationWide));
        settings->setValue(key, value);
        settings->sync();
    }
    QString fileName(QSettings::Scope scope, bool organisationWide = false) const
    {
        QScopedPointer<QSettings> settings(open(scope, organisationWide));
        return settings->fileName();
    }

    const QString keyringService;
    QTemporaryDir userDir;
    QTemporaryDir systemDir;
};
