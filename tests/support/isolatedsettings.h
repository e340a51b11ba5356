#pragma once

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// Points the tool's settings (user and system scope) at fresh folders for one test, so that no
// test reads or writes the real settings of the machine it runs on. Create it before the
// MainWindow; by default the update service points at an address that can never answer.
class IsolatedSettings
{
public:
    IsolatedSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemDir.path());
        setUser(QStringLiteral("UpdateService/baseUrl"),
                QStringLiteral("https://127.0.0.1:1/api/firmware/"));
    }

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
    QString userFile() const { return fileName(QSettings::UserScope); }
    QString systemFile() const { return fileName(QSettings::SystemScope); }

private:
    static QSettings *open(QSettings::Scope scope)
    {
        return new QSettings(QSettings::NativeFormat, scope, QStringLiteral("Brevant"),
                             QStringLiteral("Flashmate"));
    }
    void write(QSettings::Scope scope, const QString &key, const QVariant &value)
    {
        QScopedPointer<QSettings> settings(open(scope));
        settings->setValue(key, value);
        settings->sync();
    }
    QString fileName(QSettings::Scope scope) const
    {
        QScopedPointer<QSettings> settings(open(scope));
        return settings->fileName();
    }

    QTemporaryDir userDir;
    QTemporaryDir systemDir;
};
