/*
 * Gathers the update service's address, user name, password and CA certificates from the settings
 * files and the keyring, and notes where the address and the password came from. load() first
 * reports unreadable files, then reads the plain values through one QSettings with its fallbacks
 * on, then turns to the keyring, the password files and the CA file. Questions about single files,
 * such as which one holds a key, go through the `fallbacks` table and settingsFile(), which opens
 * one file alone. After a SettingsOnly load the caller can run the remaining steps itself, in the
 * same order.
 */
#include "updateservicesettings.h"

#include "parsedsettingsfile.h"
#include "passwordfilepolicy.h"
#include "qtcompat.h"
#include "servicecredentials.h"
#include "supportlog.h"
#include "updatelogging.h"

#include <QFile>
#include <QSettings>
#include <QTextStream>

#include <memory>

#ifndef FLASHMATE_UPDATE_BASE_URL
// Used when no settings file holds baseUrlKey. The .invalid domain is reserved and never resolves,
// so a build that defines no address of its own has no server to reach until a settings file names
// one.
#define FLASHMATE_UPDATE_BASE_URL "https://updates.invalid/api/firmware/"
#endif

namespace {

// Shared by load() and configuredUserName(), so that both fall back to the same name.
const QString defaultUserName = QStringLiteral("update");

// Whatever the file QSettings takes a value from, the same check applies: the user's and the
// system-wide application files and the organisation-wide files beside them.
struct Fallback
{
    QSettings::Scope scope;
    bool organisationWide;
};
// Kept in QSettings' own order of precedence, because originOf() and readPasswordFromFiles() stop
// at the first match: in another order they could pick a file whose value QSettings would not use.
constexpr Fallback fallbacks[] = {
    {QSettings::UserScope, false},
    {QSettings::UserScope, true},
    {QSettings::SystemScope, false},
    {QSettings::SystemScope, true},
};

// QSettings passes over a file it cannot read as if it were not there; the tool would then ask
// the build's default address. Each such file is named, with the system's reason.
void reportUnreadableFiles(QTextStream &warnings)
{
    for (const UpdateServiceSettings::UnreadableFile &file :
         UpdateServiceSettings::unreadableFiles()) {
        warnings << "Flashmate: cannot read the settings file " << file.fileName << ": "
                 << file.problem << '\n';
        warnings.flush();
        // A named object, so that it lives through the log call below; an unnamed temporary would
        // be destroyed before it.
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcUpdate).noquote() << QStringLiteral("Cannot read the settings file %1: %2")
                                             .arg(file.fileName, file.problem);
    }
}

} // namespace

UpdateServiceSettings UpdateServiceSettings::load(QTextStream &warnings, Reading reading)
{
    reportUnreadableFiles(warnings);
    // Fallbacks stay on here, unlike in settingsFile(): a key missing from the user's application
    // file is looked up in the organisation-wide and system-wide ones by value() itself.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, organisation(),
                       application());
    QtCompat::useUtf8(settings);
    UpdateServiceSettings result;
    result.baseUrl =
        settings.value(QLatin1String(baseUrlKey), QStringLiteral(FLASHMATE_UPDATE_BASE_URL))
            .toString();
    result.baseUrlOrigin = originOf(baseUrlKey);
    result.userName = settings.value(QLatin1String(userNameKey), defaultUserName).toString();
    result.caCertificatesFile = settings.value(QLatin1String(caCertificatesKey)).toString();
    if (reading == Reading::SettingsOnly)
        return result;
    // The keyring is asked by user name, so userName has to be set before this.
    result.takeKeyringEntry(ServiceCredentials::readKeyring(result.userName));
    // The keyring's password wins over the files. An entry not found, a keyring that failed and an
    // empty password all lead on to the files.
    if (result.password.isEmpty())
        result.readPasswordFromFiles(warnings);
    result.readCaCertificates(warnings);
    return result;
}

UpdateServiceSettings UpdateServiceSettings::load(Reading reading)
{
    QTextStream standardError(stderr);
    QtCompat::useUtf8(standardError);
    return load(standardError, reading);
}

void UpdateServiceSettings::takeKeyringEntry(const ServiceCredentials::KeyringEntry &entry)
{
    using State = ServiceCredentials::KeyringEntry::State;
    // NotFound counts as an answer too; in any other state but Found the flag is false and
    // keyringProblem holds the reason given.
    keyringAnswered = entry.state == State::Found || entry.state == State::NotFound;
    if (entry.state == State::Found) {
        password = entry.password;
        passwordOrigin = keyringOrigin();
        keyringProblem.clear();
        qCInfo(lcUpdate) << "Update service password from the system keyring";
        return;
    }
    keyringProblem = entry.problem;
    qCInfo(lcUpdate).noquote() << "No update service password from the system keyring:"
                               << entry.problem;
}

void UpdateServiceSettings::readPasswordFromFiles(QTextStream &warnings)
{
    // The search ends at the first file that holds the key, even when its password is refused. If
    // the user's application file is refused, a password in a system-wide file is not tried and
    // `password` stays as it was: falling through would use a value that QSettings itself would
    // not have returned.
    for (const Fallback &fallback : fallbacks) {
        const std::unique_ptr<QSettings> file =
            UpdateServiceSettings::settingsFile(fallback.scope, fallback.organisationWide);
        if (!file->contains(QLatin1String(passwordKey)))
            continue;
        // The first file that holds a password is the one QSettings would read it from.
        const QString refusal = PasswordFilePolicy::refusal(file->fileName(), fallback.scope);
        if (!refusal.isEmpty()) {
            warnings << "Flashmate: not using the update service password in " << file->fileName()
                     << ": " << refusal << '\n';
            warnings.flush();
            qCInfo(lcUpdate).noquote()
                << QStringLiteral("Update service password in %1 not used: %2")
                       .arg(file->fileName(), refusal);
            return;
        }
        password = file->value(QLatin1String(passwordKey)).toString();
        passwordOrigin = file->fileName();
        qCInfo(lcUpdate).noquote() << "Update service password from" << file->fileName();
        return;
    }
    qCInfo(lcUpdate) << "No update service password in the settings";
}

void UpdateServiceSettings::readCaCertificates(QTextStream &warnings)
{
    // No file configured is the normal case, not a problem, and gives no warning.
    if (caCertificatesFile.isEmpty())
        return;
    QFile file(caCertificatesFile);
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        // fromData() reports no error, only an empty list, so that is the test for a file that
        // opens but holds no PEM certificate, such as one in DER form.
        caCertificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (caCertificates.isEmpty())
            problem = QStringLiteral("the file holds no PEM certificate");
    }
    if (!problem.isEmpty()) {
        warnings << "Flashmate: no CA certificates added from " << caCertificatesFile << ": "
                 << problem << "; set " << caCertificatesKey
                 << " to a PEM file of certificates\n";
        warnings.flush();
        qCInfo(lcUpdate).noquote() << QStringLiteral("No CA certificates added from %1: %2")
                                          .arg(caCertificatesFile, problem);
        return;
    }
    qCInfo(lcUpdate).noquote() << caCertificates.size() << "CA certificate(s) from"
                               << caCertificatesFile << "trusted besides the system's";
}

std::unique_ptr<QSettings> UpdateServiceSettings::settingsFile(QSettings::Scope scope,
                                                               bool organisationWide)
{
    // An empty application name makes QSettings open the organisation-wide file.
    auto file = std::make_unique<QSettings>(QSettings::NativeFormat, scope, organisation(),
                                            organisationWide ? QString() : application());
    // With fallbacks on, contains() on the user's file would also be true for a key held only by a
    // system-wide file, and originOf() would name the wrong file.
    file->setFallbacksEnabled(false);
    QtCompat::useUtf8(*file);
    return file;
}

// Returns the first file in precedence order that holds the key: one set in both system-wide files
// but in neither of the user's is traced to the system-wide application file. Only presence
// counts, so an empty value is an origin too.
QString UpdateServiceSettings::originOf(const char *key)
{
    for (const Fallback &fallback : fallbacks) {
        const std::unique_ptr<QSettings> file =
            UpdateServiceSettings::settingsFile(fallback.scope, fallback.organisationWide);
        if (file->contains(QLatin1String(key)))
            return file->fileName();
    }
    return builtInOrigin();
}

// QSettings passes over a file it cannot read as if it were not there; the tool would then ask
// the build's default address.
QList<UpdateServiceSettings::UnreadableFile> UpdateServiceSettings::unreadableFiles()
{
    QList<UnreadableFile> unreadable;
    for (const Fallback &fallback : fallbacks) {
        const std::unique_ptr<QSettings> settings =
            UpdateServiceSettings::settingsFile(fallback.scope, fallback.organisationWide);
        // On Windows fileName() is a registry path and not a file on disk, so exists() is false
        // and the key is passed over.
        QFile file(settings->fileName());
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable.append({file.fileName(), file.errorString()});
            continue;
        }
        // A file of random bytes is passed over just as silently.
        const ParsedSettingsFile parsed(file.readAll());
        if (!parsed.problem().isEmpty())
            unreadable.append({file.fileName(), parsed.problem()});
    }
    return unreadable;
}

// Builds the same QSettings with the same default as load(), but asks neither the keyring nor the
// CA file and writes no warnings.
QString UpdateServiceSettings::configuredUserName()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, organisation(),
                       application());
    QtCompat::useUtf8(settings);
    return settings.value(QLatin1String(userNameKey), defaultUserName).toString();
}

QString UpdateServiceSettings::passwordFile()
{
    const QString origin = originOf(passwordKey);
    // Only the presence of the key was looked at: a file whose password PasswordFilePolicy refuses
    // is still returned here.
    return origin == builtInOrigin() ? QString() : origin;
}
