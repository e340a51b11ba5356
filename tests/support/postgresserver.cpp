/*
 * Runs a private PostgreSQL server for tests, with its data, certificates, socket and log in one
 * temporary folder. The first start() calls make(), which finds the programs, picks a port, makes
 * certificates, runs initdb and writes the configuration; later starts reuse all of that, so data
 * survives stop() and kill(). The server programs go through run(), which changes to another
 * account when the test is root, while runSql() talks to the server over its socket with psql. The
 * flag running ties these together: it decides whether stop() and runSql() do anything and whether
 * the destructor has a server to end.
 */
#include "postgresserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Must stay above the 60 seconds pg_ctl is told to wait, so that pg_ctl reports its own timeout
// before run() gives up on it.
constexpr int programTimeoutMs = 120000;
constexpr int killTimeoutMs = 30000;

// The account the server runs as when the test runs as root.
const char serverUser[] = "nobody";

// A port nobody listens on now; the server takes it a moment later.
int freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server; a result of 0 means that none was found.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether a process of the group `group` is still alive (a zombie is not).
bool groupAlive(qint64 group)
{
    // Each numeric folder name in /proc is a process. One that ends between the listing and the
    // open is skipped, since it is no longer alive.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces, the rest follows its ')'.
        const QByteArray line = stat.readAll();
        // Searching for the last ')' copes with names that hold brackets themselves. From "812 (a)
        // b) S 1 812 ..." this keeps "S 1 812 ...", so field 0 is the state, field 1 the parent
        // and field 2 the process group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == group && fields.at(0) != "Z")
            return true;
    }
    return false;
}

} // namespace

PostgresServer::PostgresServer()
{
    // A fresh password for each object; initdb sets it for the administrator and runSql() logs in
    // with it.
    administratorPassword = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

PostgresServer::~PostgresServer()
{
    // This body runs before the members are destroyed, so the server is told to end while its
    // folder still exists. A stop that fails leaves running set and falls through to the hard
    // kill.
    if (running && !stop())
        kill();
}

QString PostgresServer::socketFolder() const
{
    return folder.path();
}

QString PostgresServer::dataFolder() const
{
    return folder.filePath(QStringLiteral("data"));
}

QString PostgresServer::caCertificateFile() const
{
    return certificates.certificateFile(QStringLiteral("authority"));
}

QString PostgresServer::otherCaCertificateFile() const
{
    // This authority did not sign the server's certificate, so a client that trusts only this one
    // must refuse the connection.
    return certificates.certificateFile(QStringLiteral("other"));
}

QString PostgresServer::verifiedConnectOptions(const QString &caFile) const
{
    // The mode verify-full checks both the chain up to the given authority and the host name. An
    // empty caFile means the authority that did sign the server's certificate.
    return QStringLiteral("sslmode=verify-full;sslrootcert=%1")
        .arg(caFile.isEmpty() ? caCertificateFile() : caFile);
}

QString PostgresServer::log() const
{
    QFile file(folder.filePath(QStringLiteral("server.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the last 600 bytes, where the reason for a failed start normally stands; the text may
    // begin in the middle of a line. Without a log file the result is empty.
    return QString::fromLocal8Bit(file.readAll().right(600));
}

bool PostgresServer::fail(const QString &text)
{
    // The constant false lets callers set the error and leave in one statement.
    error = text;
    return false;
}

QString PostgresServer::binary(const QString &name) const
{
    return binFolder + QLatin1Char('/') + name;
}

// A program of the server, run as the server's user.
bool PostgresServer::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    // The account in runAs may have no access to the directory the test was started in, but make()
    // has given it this folder.
    process.setWorkingDirectory(folder.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (runAs.isEmpty()) {
        process.start(program, arguments);
    } else {
        // The "--" ends runuser's own options, so the ones that follow, such as --pgdata, reach
        // the program.
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), runAs, QStringLiteral("--"), program}
                          + arguments);
    }
    // This is false for a program that could not be started as well as for one that ran too long.
    // In the first case there is no output, and the error text comes from QProcess instead.
    const bool finished = process.waitForFinished(programTimeoutMs);
    const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (output)
        *output = said;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!finished)
            process.kill();
        return fail(QStringLiteral("%1 failed: %2")
                        .arg(QFileInfo(program).fileName(),
                             said.isEmpty() ? process.errorString() : said));
    }
    return true;
}

bool PostgresServer::handOver(const QString &path)
{
    // Without a change of account the files already belong to the user the server runs as.
    if (runAs.isEmpty())
        return true;
    const passwd *account = getpwnam(runAs.toLocal8Bit().constData());
    if (!account || ::chown(QFile::encodeName(path).constData(), account->pw_uid,
                            account->pw_gid) != 0) {
        return fail(QStringLiteral("cannot give %1 to the user %2").arg(path, runAs));
    }
    return true;
}

bool PostgresServer::makeCertificates()
{
    RuntimeCertificates::Recipe authority;
    authority.commonName = QStringLiteral("Workshop IT test authority");
    authority.hosts.clear();
    authority.authority = true;
    RuntimeCertificates::Recipe server;
    server.issuer = QStringLiteral("authority");
    // A copy of the authority's recipe with another name. It has to come after the authority's
    // fields are set, or it would be an ordinary certificate.
    RuntimeCertificates::Recipe other = authority;
    other.commonName = QStringLiteral("Someone else's authority");
    if (!certificates.make(QStringLiteral("authority"), authority)
        || !certificates.make(QStringLiteral("server"), server)
        || !certificates.make(QStringLiteral("other"), other)) {
        return fail(QStringLiteral("cannot make the server's certificate: %1")
                        .arg(certificates.errorString()));
    }
    // The server reads its key only when its own user owns it and nobody else may read it.
    const QString certificate = folder.filePath(QStringLiteral("server-cert.pem"));
    const QString key = folder.filePath(QStringLiteral("server-key.pem"));
    // The copies belong to the test's user until handOver() passes them on at the end. Mode 0600
    // is set here because PostgreSQL refuses a key that others can read.
    if (!QFile::copy(certificates.certificateFile(QStringLiteral("server")), certificate)
        || !QFile::copy(certificates.keyFile(QStringLiteral("server")), key)
        || !QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner)) {
        return fail(QStringLiteral("cannot copy the server's certificate to %1")
                        .arg(folder.path()));
    }
    return handOver(certificate) && handOver(key);
}

bool PostgresServer::writeConfiguration()
{
    const QString data = dataFolder();
    QFile configuration(data + QStringLiteral("/postgresql.conf"));
    QFile access(data + QStringLiteral("/pg_hba.conf"));
    // Appending keeps what initdb wrote, and PostgreSQL takes the last value of a setting given
    // twice, so the lines below win. The access file is opened without appending, which drops the
    // rules from initdb. Both files are flushed when they go out of scope, before the server
    // starts.
    if (!configuration.open(QIODevice::Append) || !access.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the server's configuration in %1").arg(data));
    // fsync off: a killed server keeps what it committed; only a power cut would lose it.
    configuration.write(QStringLiteral("\nlisten_addresses = '127.0.0.1'\n"
                                       "port = %1\n"
                                       "unix_socket_directories = '%2'\n"
                                       "ssl = on\n"
                                       "ssl_cert_file = '%2/server-cert.pem'\n"
                                       "ssl_key_file = '%2/server-key.pem'\n"
                                       "shared_buffers = 16MB\n"
                                       "max_connections = 40\n"
                                       "fsync = off\n")
                            .arg(tcpPort)
                            .arg(folder.path())
                            .toUtf8());
    // TLS or the socket, and a password always: no other way in.
    access.write("local all all scram-sha-256\n"
                 "hostssl all all 127.0.0.1/32 scram-sha-256\n"
                 "hostssl all all ::1/128 scram-sha-256\n");
    return true;
}

bool PostgresServer::make()
{
    if (!folder.isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(folder.errorString()));
    // Reverse name order tries "17" before "15". The first folder that has all three programs is
    // taken, so one with only the client tools is passed over.
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                             QDir::Name | QDir::Reversed);
    for (const QString &version : versions) {
        const QString candidate = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFileInfo(candidate + QStringLiteral("/initdb")).isExecutable()
            && QFileInfo(candidate + QStringLiteral("/pg_ctl")).isExecutable()
            && QFileInfo(candidate + QStringLiteral("/psql")).isExecutable()) {
            binFolder = candidate;
            break;
        }
    }
    if (binFolder.isEmpty()) {
        return fail(QStringLiteral("no PostgreSQL server (initdb, pg_ctl and psql under "
                                   "/usr/lib/postgresql/*/bin; Debian's package postgresql)"));
    }
    // PostgreSQL refuses to run as root, so a root test needs another account and runuser to
    // switch to it. For other users runAs stays empty, and run() and handOver() take the direct
    // way.
    if (geteuid() == 0) {
        if (!getpwnam(serverUser))
            return fail(QStringLiteral("no user %1 to run PostgreSQL as").arg(serverUser));
        if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
            return fail(QStringLiteral("no runuser program to run PostgreSQL as %1")
                            .arg(serverUser));
        runAs = QString::fromLatin1(serverUser);
    }
    // Chosen once and written into the configuration, so the port stays the same over restarts and
    // clients can reconnect to it.
    tcpPort = freeLoopbackPort();
    if (tcpPort == 0)
        return fail(QStringLiteral("no free port on the loopback address"));
    // The folder changes hands first: initdb, running as the other account, has to create the data
    // folder inside it.
    if (!handOver(folder.path()) || !makeCertificates())
        return false;

    const QString passwordFile = folder.filePath(QStringLiteral("password"));
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1").arg(passwordFile));
        // The inner block closes the file here, so the password is on disk when initdb reads it.
        file.write(administratorPassword.toUtf8() + '\n');
    }
    const bool initialised =
        handOver(passwordFile)
        && run(binary(QStringLiteral("initdb")),
               {QStringLiteral("--pgdata=") + dataFolder(),
                QStringLiteral("--username=") + administrator(),
                QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth=scram-sha-256"),
                QStringLiteral("--encoding=UTF8"), QStringLiteral("--no-locale"),
                QStringLiteral("--no-sync")});
    // Removed whether initdb succeeded or not; once the cluster exists, the password is needed
    // only in memory.
    QFile::remove(passwordFile);
    if (!initialised || !writeConfiguration())
        return false;
    made = true;
    return true;
}

bool PostgresServer::start()
{
    if (running)
        return true;
    error.clear();
    // Remembered before make() sets the flag, because the database further down is created on the
    // first start only.
    const bool first = !made;
    if (first && !make())
        return false;
    // The --log option sends the server's output to a file instead of the pipe that run() reads,
    // and --wait returns only once the server accepts connections or the start has failed.
    if (!run(binary(QStringLiteral("pg_ctl")),
             {QStringLiteral("--pgdata=") + dataFolder(),
              QStringLiteral("--log=") + folder.filePath(QStringLiteral("server.log")),
              QStringLiteral("--wait"), QStringLiteral("--timeout=60"), QStringLiteral("--silent"),
              QStringLiteral("start")})) {
        return fail(error + QStringLiteral("\n") + log());
    }
    // Set before the statement below, as runSql() refuses to work while this is false.
    running = true;
    if (first) {
        // Goes through the "postgres" database that initdb always creates, since the test's own
        // one does not exist yet.
        return runSql(QStringLiteral("CREATE DATABASE %1").arg(databaseName()), nullptr,
                      QStringLiteral("postgres"));
    }
    return true;
}

bool PostgresServer::stop()
{
    if (!running)
        return true;
    // Fast mode ends open client sessions instead of waiting for them, so a connection a test left
    // open does not block the stop.
    if (!run(binary(QStringLiteral("pg_ctl")),
             {QStringLiteral("--pgdata=") + dataFolder(), QStringLiteral("--mode=fast"),
              QStringLiteral("--wait"), QStringLiteral("--timeout=60"), QStringLiteral("--silent"),
              QStringLiteral("stop")})) {
        return false;
    }
    running = false;
    return true;
}

qint64 PostgresServer::serverPid() const
{
    QFile file(dataFolder() + QStringLiteral("/postmaster.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The first line of this file is the process id. A missing file or one without a number gives
    // 0, which kill() treats as no server.
    return file.readLine().trimmed().toLongLong();
}

// pg_ctl starts the server in a session of its own: its process group is all of it.
bool PostgresServer::kill()
{
    const qint64 pid = serverPid();
    // This check also guards the signal below: with 0 it would go to the test's own process group.
    if (pid <= 0)
        return fail(QStringLiteral("no server process in %1").arg(dataFolder()));
    // A negative id addresses the whole group, so the server's child processes die with it. If
    // there is no such group, the server process alone is tried.
    if (::kill(pid_t(-pid), SIGKILL) != 0 && ::kill(pid_t(pid), SIGKILL) != 0)
        return fail(QStringLiteral("cannot kill the server %1: %2").arg(pid).arg(errno));
    running = false;
    const QDeadlineTimer deadline(killTimeoutMs);
    // The signal returns before the processes are gone. Waiting here keeps a following start()
    // from meeting old ones that still hold the port or the shared memory.
    while (groupAlive(pid)) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the killed server %1 is still running").arg(pid));
        QThread::msleep(20);
    }
    // Its lock files name the killed server, which may linger as a zombie nobody reaps: the
    // next start would take it for a running server.
    const QString socket = folder.filePath(QStringLiteral(".s.PGSQL.%1").arg(tcpPort));
    QFile::remove(dataFolder() + QStringLiteral("/postmaster.pid"));
    QFile::remove(socket + QStringLiteral(".lock"));
    QFile::remove(socket);
    return true;
}

bool PostgresServer::runSql(const QString &sql, QString *output, const QString &database)
{
    if (!running)
        return fail(QStringLiteral("the server is not running"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Passed in the environment and not as an argument, because the arguments of a process are
    // visible to other users.
    environment.insert(QStringLiteral("PGPASSWORD"), administratorPassword);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A host that begins with a slash means a socket folder to psql, so this works without TLS.
    // ON_ERROR_STOP makes the first failing statement end psql with a non-zero code; otherwise it
    // would go on and report success.
    process.start(binary(QStringLiteral("psql")),
                  {QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"),
                   QStringLiteral("--tuples-only"), QStringLiteral("--no-align"),
                   QStringLiteral("--set=ON_ERROR_STOP=1"),
                   QStringLiteral("--host=") + socketFolder(),
                   QStringLiteral("--port=") + QString::number(tcpPort),
                   QStringLiteral("--username=") + administrator(),
                   QStringLiteral("--dbname=") + (database.isEmpty() ? databaseName() : database),
                   QStringLiteral("--file=-")});
    process.write(sql.toUtf8());
    // psql reads the statements from its standard input and ends only when that is closed.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(programTimeoutMs);
    const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (output)
        *output = said;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!finished)
            process.kill();
        return fail(QStringLiteral("psql failed: %1")
                        .arg(said.isEmpty() ? process.errorString() : said));
    }
    return true;
}
