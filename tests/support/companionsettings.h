#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A settings file of the programs in a config folder of the test's own: the user's
// (XDG_CONFIG_HOME) or a system-wide one (a folder of XDG_CONFIG_DIRS).
class CompanionSettings
{
public:
    enum class Access { AsCreated, OwnerOnly };

    explicit CompanionSettings(const QString &configFolder);

    // <configFolder>/Brevant/Flashmate.conf
    QString file() const { return path; }
    // Sets each "Group/key" to its value, the file and its folder made when missing. Readable
    // by the owner only, as a file holding a password must be.
    bool set(const QVariantMap &values) const;
    // Replaces the file with these bytes as they are, for files QSettings would not write.
    bool writeText(const QByteArray &text, Access access = Access::AsCreated) const;
    // The pinned keys of signed manifests, and what else the system-wide file holds.
    bool writeManifestKeys(const QStringList &publicLines,
                           const QByteArray &more = QByteArray()) const;
    // Replaces the file with the service's address and login, trusting caCertificates.
    bool writeService(const QString &baseUrl, const QString &user, const QString &password,
                      const QString &caCertificates = testServiceCertificate()) const;

    // The certificate of HttpsUpdateService, the authority a companion trusts for it.
    static QString testServiceCertificate();

private:
    QString path;
};

// The user's settings of a companion whose XDG config folder is `configHome`: the test
// service's address and login, and the service's own certificate as the authority to trust.
inline bool writeCompanionSettings(const QString &configHome, const QString &baseUrl,
                                   const QString &user, const QString &password)
{
    return CompanionSettings(configHome).writeService(baseUrl, user, password);
}
