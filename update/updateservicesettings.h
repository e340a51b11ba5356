#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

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
    QString userName;
    QString password;
    // The PEM file of caCertificatesKey and the certificates read from it, trusted besides the
    // system's (those of a company's TLS-intercepting proxy, say).
    QString caCertificatesFile;
    QList<QSslCertificate> caCertificates;

    // Reads the settings. A password kept where others may read it is not used, and a CA file
    // that gives no certificate adds none; each such problem is one line on `warnings` that
    // names the file and the fix.
    static UpdateServiceSettings load(QTextStream &warnings);
    // The same, warning on standard error.
    static UpdateServiceSettings load();

    static QString organisation() { return QStringLiteral("Brevant"); }
    static QString application() { return QStringLiteral("Flashmate"); }
    // The user name as load() reads it.
    static QString configuredUserName();
    // The settings file (or registry key) that a password would be read from, or empty when
    // none holds one.
    static QString passwordFile();
};
