#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificates with the faults the build's own test certificates do not have (expired, not yet
// valid, issued by an authority nobody trusts), made with the openssl program when a test runs,
// in a temporary folder that goes away with this object. Keys are EC P-256: quick to make.
//
//     RuntimeCertificates made;
//     RuntimeCertificates::Recipe expired;
//     expired.validity = RuntimeCertificates::Validity::Expired;
//     QVERIFY2(made.make("expired", expired), qPrintable(made.errorString()));
//     service.start(made.certificateFile("expired"), made.keyFile("expired"));
class RuntimeCertificates
{
public:
    enum class Validity {
        Current,     // from yesterday for 30 days
        Expired,     // all of 2020
        NotYetValid, // from ten years on
    };
    struct Recipe
    {
        QString commonName = QStringLiteral("localhost");
        // DNS names and IP addresses the certificate is for (subjectAltName).
        QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        Validity validity = Validity::Current;
        // Empty: self-signed. Else the name of a certificate made before, which signs it.
        QString issuer;
        // A certificate authority, which may sign others.
        bool authority = false;
    };

    RuntimeCertificates();

    // NAME-cert.pem and NAME-key.pem; false (and errorString()) when openssl failed.
    bool make(const QString &name, const Recipe &recipe);
    QString certificateFile(const QString &name) const;
    QString keyFile(const QString &name) const;
    QString errorString() const { return error; }

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir folder;
    QString error;
    int serial = 0;
};
