/*
 * Writes an INI settings file below a folder chosen by the test. set() merges keys into the file
 * through QSettings, writeText() replaces it with raw bytes, and the manifest key and service
 * writers build on these two. Missing folders are created first.
 */
#include "companionsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

CompanionSettings::CompanionSettings(const QString &configFolder)
    : path(QDir(configFolder).filePath(QStringLiteral("Brevant/Flashmate.conf")))
{
}

QString CompanionSettings::testServiceCertificate()
{
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-cert.pem");
}

bool CompanionSettings::set(const QVariantMap &values) const
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    {
        // The block destroys the QSettings object before the permissions are set, so nothing it
        // writes can come after them. sync() forces the write now, because status() can report a
        // write error only once the write was tried.
        QSettings settings(path, QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            settings.setValue(value.key(), value.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool CompanionSettings::writeText(const QByteArray &text, Access access) const
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    // AsCreated keeps the mode a new file got by default, or the one an existing file already had,
    // since truncating does not change it.
    return access == Access::AsCreated
           || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool CompanionSettings::writeManifestKeys(const QStringList &publicLines,
                                          const QByteArray &more) const
{
    // Quoted: a list of keys is one value, not a list of QSettings's own.
    return writeText("[UpdateService]\nmanifestKeys=\""
                     + publicLines.join(QLatin1Char(',')).toLatin1() + "\"\n" + more);
}

bool CompanionSettings::writeService(const QString &baseUrl, const QString &user,
                                     const QString &password,
                                     const QString &caCertificates) const
{
    // set() keeps keys it is not given, so manifestKeys from an earlier writeManifestKeys() would
    // survive without this. The result is ignored because a missing file is no error here.
    QFile::remove(path);
    return set({{QStringLiteral("UpdateService/baseUrl"), baseUrl},
                {QStringLiteral("UpdateService/userName"), user},
                {QStringLiteral("UpdateService/password"), password},
                {QStringLiteral("UpdateService/caCertificates"), caCertificates}});
}
