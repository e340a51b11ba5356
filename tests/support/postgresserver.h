#pragma once

#include "runtimecertificates.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real PostgreSQL server from the system's packages (initdb and pg_ctl under
// /usr/lib/postgresql/*/bin), in a temporary folder that goes away with this object. Run as
// root, the server runs as `nobody` (PostgreSQL refuses root). It listens on a free loopback
// port, TLS only, with a certificate for 127.0.0.1 and localhost made when it starts, and on a
// Unix socket in its folder; one database and one administrator, password-checked everywhere.
//
//     PostgresServer server;
//     if (!server.start())
//         FLASHMATE_SKIP_OR_FAIL(server.errorString());
//     database.setHostName(server.host());
//     database.setPort(server.port());
//     database.setConnectOptions(server.verifiedConnectOptions());
//
// stop() and start() again keep the data folder: a test takes the server down and brings it
// back. kill() ends the server and its processes at once, as a power cut would.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Makes the server the first time, starts it again after stop() or kill(); false (and
    // errorString()) when it cannot: no server installed, no user to run it as, a failed start.
    bool start();
    // A fast shutdown: open connections are ended, the data is kept.
    bool stop();
    // SIGKILL to the server and every process of it; waits until they are gone.
    bool kill();
    bool isRunning() const { return running; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return tcpPort; }
    // The folder of the Unix socket: a QPSQL host name.
    QString socketFolder() const;
    QString databaseName() const { return QStringLiteral("flashmate"); }
    QString administrator() const { return QStringLiteral("workshop_it"); }
    QString password() const { return administratorPassword; }
    // The authority that signed the server's certificate.
    QString caCertificateFile() const;
    // Another authority, which signed nothing of this server.
    QString otherCaCertificateFile() const;
    // QPSQL's options for TLS checked against `caFile` (the server's authority by default).
    QString verifiedConnectOptions(const QString &caFile = QString()) const;

    // Runs SQL through psql on the Unix socket as the administrator, in `database` (this
    // server's by default), stopping at the first error; its output, or false and errorString().
    bool runSql(const QString &sql, QString *output = nullptr,
                const QString &database = QString());

    QString errorString() const { return error; }
    // The server's log, for a failure's message.
    QString log() const;

private:
    bool make();
    bool makeCertificates();
    bool writeConfiguration();
    bool handOver(const QString &path);
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    QString binary(const QString &name) const;
    QString dataFolder() const;
    qint64 serverPid() const;
    bool fail(const QString &text);

    QTemporaryDir folder;
    RuntimeCertificates certificates;
    QString binFolder;
    QString runAs;
    QString administratorPassword;
    QString error;
    int tcpPort = 0;
    bool made = false;
    bool running = false;
};
