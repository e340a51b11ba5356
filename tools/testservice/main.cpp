// flashmate-test-service: the test suite's local HTTPS update service as a program of its own,
// to try the application against a folder of firmware files by hand.
//
//   flashmate-test-service --root DIR [--user U --password P] [--port N] [--cert-dir DIR]
//
// DIR/manifest.xml is served at /api/firmware/, every other path from the file under DIR.
// A self-signed certificate for localhost and 127.0.0.1 is made with openssl on first use; the
// application has to trust it (its UpdateService/caCertificates setting, or the system's CA store)
// to connect.

#include "httpsupdateservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <chrono>

namespace {

constexpr quint16 kDefaultPort = 8443;
// Making an RSA 2048 key takes well under a second; this only guards against a hung openssl.
constexpr std::chrono::milliseconds kOpensslTimeout = std::chrono::seconds(60);

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QString defaultCertificateFolder()
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (appData.isEmpty())
        return QStringLiteral("/tmp/flashmate-test-service");
    return QDir(appData).filePath(QStringLiteral("certificates"));
}

// Makes cert/key in folder unless both are there already. Returns false with *why on failure.
bool ensureCertificate(const QString &folder, const QString &cert, const QString &key,
                       QString *why)
{
    if (QFileInfo::exists(cert) && QFileInfo::exists(key))
        return true;
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("3650"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    if (!openssl.waitForFinished(int(kOpensslTimeout.count()))) {
        *why = QStringLiteral("openssl did not finish: %1").arg(openssl.errorString());
        openssl.kill();
        openssl.waitForFinished();
        return false;
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *why = QStringLiteral("openssl failed:\n%1")
                   .arg(QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Flashmate"));
    QCoreApplication::setApplicationName(QStringLiteral("flashmate-test-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local HTTPS firmware update service for trying Flashmate by hand."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(
        QStringLiteral("root"), QStringLiteral("Folder with manifest.xml and firmware files."),
        QStringLiteral("dir"));
    const QCommandLineOption userOption(
        QStringLiteral("user"), QStringLiteral("User name for HTTP Basic authentication."),
        QStringLiteral("user"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Password for HTTP Basic authentication."),
        QStringLiteral("password"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 (default %1).").arg(kDefaultPort),
        QStringLiteral("port"), QString::number(kDefaultPort));
    const QCommandLineOption certDirOption(
        QStringLiteral("cert-dir"),
        QStringLiteral("Folder for the self-signed certificate (default %1).")
            .arg(defaultCertificateFolder()),
        QStringLiteral("dir"), defaultCertificateFolder());
    parser.addOptions({rootOption, userOption, passwordOption, portOption, certDirOption});
    parser.process(app);

    if (!parser.isSet(rootOption)) {
        err() << "--root is required\n\n" << parser.helpText() << Qt::flush;
        return 2;
    }
    const QString root = QDir(parser.value(rootOption)).absolutePath();
    if (!QFileInfo(root).isDir()) {
        err() << "not a folder: " << root << Qt::endl;
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        err() << "bad port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }

    const QString certFolder = QDir(parser.value(certDirOption)).absolutePath();
    const QString certPath = QDir(certFolder).filePath(QStringLiteral("service-cert.pem"));
    const QString keyPath = QDir(certFolder).filePath(QStringLiteral("service-key.pem"));
    QString why;
    if (!ensureCertificate(certFolder, certPath, keyPath, &why)) {
        err() << why << Qt::endl;
        return 1;
    }

    HttpsUpdateService service;
    service.setRootFolder(root);
    service.setCredentials(parser.value(userOption), parser.value(passwordOption));
    if (!service.start(certPath, keyPath, quint16(port))) {
        err() << "cannot listen on port " << port << ": " << service.errorString() << Qt::endl;
        return 1;
    }
    QObject::connect(&service, &HttpsUpdateService::requestReceived, &service,
                     [&service](const QString &path) {
                         // Only the outcome of the check, never what was sent.
                         const bool authorized = service.requests().constLast().authorized;
                         out() << "request " << path
                               << (authorized ? " authorized" : " unauthorized") << Qt::endl;
                     });

    out() << "certificate " << certPath << '\n'
          << "serving " << root << '\n'
          << "base URL "
          << service.urlFor(HttpsUpdateService::manifestPath(), QStringLiteral("localhost"))
                 .toString()
          << Qt::endl;
    return app.exec();
}
