#pragma once

#include "servicecredentials.h"

#include <QList>
#include <QSettings>
#include <QSslCertificate>
#include <QString>

#include <memory>

class QTextStream;

// Where the update service lives and how to log in: deployment settings, read with QSettings
// (organisation "Brevant", application "Flashmate"; the user's settings over the system-wide
// ones, each application file over its organisation-wide one). The password comes from the
// system keyring first (ServiceCredentials), then from the settings files. The program itself
// carries no password.
struct UpdateServiceSettings
{
    static constexpr char baseUrlKey[] = "UpdateService/baseUrl";
    static constexpr char userNameKey[] = "UpdateService/userName";
    static constexpr char passwordKey[] = "UpdateService/password";
    static constexpr char caCertificatesKey[] = "UpdateService/caCertificates";

    QString baseUrl;
    // The settings file (or registry key) baseUrl came from, or builtInOrigin().
    QString baseUrlOrigin;
    QString userName;
    QString password;
    // Where password came from: keyringOrigin(), a settings file, or empty when none is set.
    QString passwordOrigin;
    // Why the keyring gave no password, or empty when it gave one.
    QString keyringProblem;
    // Whether the keyring answered (with or without a password) before its time-out.
    bool keyringAnswered = false;
    // The PEM file of caCertificatesKey and the certificates read from it, trusted besides the
    // system's (those of a company's TLS-intercepting proxy, say).
    QString caCertificatesFile;
    QList<QSslCertificate> caCertificates;

    // What load() reads now; the rest is left to the caller (ServiceSetUp does it off the
    // window's path).
    enum class Reading {
        Everything,
        // Neither the keyring nor the CA file: the password comes from neither, and
        // caCertificates stays empty.
        SettingsOnly,
    };

    // Reads the settings. A password kept where others may read it is not used, and a CA file
    // that gives no certificate adds none; each such problem is one line on `warnings` that
    // names the file and the fix.
    static UpdateServiceSettings load(QTextStream &warnings,
                                      Reading reading = Reading::Everything);
    // The same, warning on standard error.
    static UpdateServiceSettings load(Reading reading = Reading::Everything);
    // The keyring's answer: the password when it holds one.
    void takeKeyringEntry(const ServiceCredentials::KeyringEntry &entry);
    // The password of the settings files, used when the keyring holds none.
    void readPasswordFromFiles(QTextStream &warnings);
    // Reads caCertificatesFile into caCertificates.
    void readCaCertificates(QTextStream &warnings);

    // The file (or registry key) that holds key, as QSettings would take it, or
    // builtInOrigin() when none does.
    static QString originOf(const char *key);
    static QString builtInOrigin() { return QStringLiteral("the build's default"); }
    static QString keyringOrigin() { return QStringLiteral("the system keyring"); }
    // The settings files that exist but cannot be read, each with the system's reason.
    struct UnreadableFile
    {
        QString fileName;
        QString problem;
    };
    static QList<UnreadableFile> unreadableFiles();

    static QString organisation() { return QStringLiteral("Brevant"); }
    // One of the files QSettings reads, alone: the user's or the system-wide, the
    // application's or the organisation-wide one.
    static std::unique_ptr<QSettings> settingsFile(QSettings::Scope scope,
                                                   bool organisationWide);
    static QString application() { return QStringLiteral("Flashmate"); }
    // The user name as load() reads it.
    static QString configuredUserName();
    // The settings file (or registry key) that a password would be read from, or empty when
    // none holds one.
    static QString passwordFile();
};
