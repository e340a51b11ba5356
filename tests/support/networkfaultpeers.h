#pragma once

#include "connectproxy.h"
#include "httpsupdateservice.h"
#include "runtimecertificates.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// Local peers that each make a manifest request fail in one way (a proxy that is not there,
// refuses or wants its login, a name that is not found, a closed port, certificates that are
// self-signed, expired, not yet valid, for another name or of an unknown authority, a wrong
// password, a 404, a bad address), with what the update client says for each. The window's
// test and the companion's both go through the table.
class NetworkFaultPeers
{
public:
    // What each case's client uses; the services want serviceUser() and servicePassword().
    struct Case
    {
        QString name;
        QString baseUrl;
        QString password;
        QString caCertificates; // the PEM file the settings name, trusted besides the system's
        QByteArray httpsProxy;  // empty: none
        QString problem;        // the companion's JSON "problem", empty when the service answers
        // The reason and the status bar's line; "%SETTINGS%" stands for the settings file.
        QString reason;
        QString statusLine;
    };

    static QString serviceUser() { return QStringLiteral("workshop"); }
    static QString servicePassword() { return QStringLiteral("Fault-pass-2291"); }
    // Only the proxies lead there (see testcertificates.cmake).
    static QString proxiedName() { return QStringLiteral("updates.flashmate.test"); }
    static QString settingsPlaceholder() { return QStringLiteral("%SETTINGS%"); }
    // The passwords of the services and the proxy, the wrong ones included: no text shows them.
    static QStringList secrets();

    NetworkFaultPeers() = default;
    NetworkFaultPeers(const NetworkFaultPeers &) = delete;
    NetworkFaultPeers &operator=(const NetworkFaultPeers &) = delete;

    // Makes the certificates and starts every peer; errorString() says why not.
    bool start();
    QString errorString() const { return error; }
    QVector<Case> cases() const;

    // Answers the manifest for the build's trusted certificate.
    HttpsUpdateService &service() { return trusted; }

private:
    bool startService(HttpsUpdateService &service, const QString &name);
    QString madeCertificate(const QString &name) const;

    RuntimeCertificates certificates;
    HttpsUpdateService trusted;
    HttpsUpdateService selfSigned;
    HttpsUpdateService expired;
    HttpsUpdateService notYetValid;
    HttpsUpdateService otherName;
    HttpsUpdateService unknownAuthority;
    ConnectProxy refusingProxy;
    ConnectProxy loginProxy;
    quint16 closedPort = 0;
    QString error;
};

Q_DECLARE_METATYPE(NetworkFaultPeers::Case)
