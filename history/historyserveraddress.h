#pragma once

#include <QString>

class QUrl;

// The workshop's history server as the setting History/server names it, a PostgreSQL URL such as
// postgresql://flashmate@db.workshop.example:5432/flashmate?sslmode=verify-full, checked before
// anything is sent: the rows carry serial numbers and the login's password goes with the first
// packet, so a server other than the loopback or a Unix socket is only reached over TLS that
// verifies the server's certificate (sslmode verify-full or verify-ca). A password written into
// the URL is refused: it belongs in the keyring (brvflashmate-cli login --history).
class HistoryServerAddress
{
public:
    static constexpr char settingKey[] = "History/server";
    static constexpr char caCertificatesKey[] = "History/caCertificates";
    static constexpr int defaultPort = 5432;

    // An empty text: no server (isConfigured() false, no problem). caFile: the PEM file of the
    // authority that signed the server's certificate, or empty for the system's.
    static HistoryServerAddress parse(const QString &text, const QString &caFile = QString());

    bool isConfigured() const { return configured; }
    // Why the address must not be used, or empty when it may be.
    QString problem() const { return refusal; }
    bool isUsable() const { return configured && refusal.isEmpty(); }

    // For QSqlDatabase (driver QPSQL): a Unix socket's folder is its host name.
    QString hostName() const { return host; }
    int port() const { return portNumber; }
    QString databaseName() const { return database; }
    QString userName() const { return user; }
    QString sslMode() const { return mode; }
    QString caCertificatesFile() const { return caCertificates; }
    // The driver's connect options: the TLS mode and, where given, the CA file.
    QString connectOptions() const;
    // The address without a password, for the log and the support information.
    QString displayText() const { return shown; }

    // The same server and database with another login (an administrator's, for the set-up).
    HistoryServerAddress withUserName(const QString &name) const
    {
        HistoryServerAddress other = *this;
        other.user = name;
        return other;
    }

    // The loopback address or a Unix socket: reached without leaving the machine.
    bool isLocal() const;

private:
    void refuse(const QString &reason);

    bool configured = false;
    QString refusal;
    QString host;
    int portNumber = defaultPort;
    QString database;
    QString user;
    QString mode;
    QString caCertificates;
    QString shown;
};
