#include "companionsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

bool writeCompanionSettings(const QString &configHome, const QString &baseUrl,
                            const QString &user, const QString &password)
{
    const QString file = QDir(configHome).filePath(QStringLiteral("Brevant/Flashmate.conf"));
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    QFile::remove(file);
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("UpdateService/baseUrl"), baseUrl);
        settings.setValue(QStringLiteral("UpdateService/userName"), user);
        settings.setValue(QStringLiteral("UpdateService/password"), password);
        settings.setValue(QStringLiteral("UpdateService/caCertificates"),
                          QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-cert.pem"));
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
