/*
 * Makes each certificate in two runs of openssl: "req" creates a key and a signing request, then
 * "ca" signs that request with the wanted dates. The files of one certificate share its name as a
 * prefix in the temporary folder, and that is how a later recipe finds its issuer's certificate
 * and key. An issuer therefore has to be made first, by the same object. The first step that fails
 * ends make() and leaves its reason in the error text.
 */
#include "runtimecertificates.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

namespace {

// openssl ca's date format.
QString caDate(const QDateTime &time)
{
    // Converted to UTC first, because the trailing Z says so: midnight UTC on 1 January 2020
    // becomes 20200101000000Z.
    return time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('Z');
}

} // namespace

RuntimeCertificates::RuntimeCertificates()
{
    if (!folder.isValid())
        error = QStringLiteral("no temporary folder: %1").arg(folder.errorString());
}

QString RuntimeCertificates::certificateFile(const QString &name) const
{
    return folder.filePath(name + QStringLiteral("-cert.pem"));
}

QString RuntimeCertificates::keyFile(const QString &name) const
{
    return folder.filePath(name + QStringLiteral("-key.pem"));
}

bool RuntimeCertificates::openssl(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        error = QStringLiteral("no openssl program");
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not start or runs longer than a
    // minute. The exit status is checked before the exit code, which means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2")
                    .arg(arguments.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// openssl ca is the one command of OpenSSL 3.0 that takes any start and end date; it keeps its
// list of issued certificates in files of its own, one set per certificate here.
bool RuntimeCertificates::make(const QString &name, const Recipe &recipe)
{
    // The constructor has already set the error text for this case.
    if (!folder.isValid())
        return false;
    QStringList altNames;
    for (const QString &host : recipe.hosts) {
        altNames << (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:"))
                        + host;
    }
    const QString request = folder.filePath(name + QStringLiteral(".csr"));
    // -nodes leaves the key file without a passphrase, so a server, or the signing step below, can
    // read it unattended.
    QStringList requestArguments{QStringLiteral("req"),
                                 QStringLiteral("-new"),
                                 QStringLiteral("-newkey"),
                                 QStringLiteral("ec"),
                                 QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1"),
                                 QStringLiteral("-nodes"),
                                 QStringLiteral("-keyout"),
                                 keyFile(name),
                                 QStringLiteral("-out"),
                                 request,
                                 QStringLiteral("-subj"),
                                 QStringLiteral("/CN=") + recipe.commonName};
    if (!altNames.isEmpty())
        requestArguments << QStringLiteral("-addext")
                         << QStringLiteral("subjectAltName=") + altNames.join(QLatin1Char(','));
    if (recipe.authority)
        requestArguments << QStringLiteral("-addext")
                         << QStringLiteral("basicConstraints=critical,CA:TRUE");
    if (!openssl(requestArguments))
        return false;

    const QString database = folder.filePath(name + QStringLiteral(".index"));
    const QString serialFile = folder.filePath(name + QStringLiteral(".serial"));
    const QString configuration = folder.filePath(name + QStringLiteral(".cnf"));
    {
        // The block closes the three files, and so flushes them, before openssl reads them. The
        // index stays empty: no certificate has been issued from it yet.
        QFile index(database);
        QFile serialNumber(serialFile);
        QFile config(configuration);
        if (!index.open(QIODevice::WriteOnly) || !serialNumber.open(QIODevice::WriteOnly)
            || !config.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write in %1").arg(folder.path());
            return false;
        }
        // The counter belongs to the object, so its certificates get different serial numbers
        // although each has its own serial file. The first is 1 + 0x1000, written as "1001"; the
        // offset also gives an even number of hex digits, as openssl expects.
        serialNumber.write(QByteArray::number(++serial + 0x1000, 16) + '\n');
        // Without copy_extensions the host names and the CA flag, which exist only in the request,
        // would be missing from the signed certificate. The policy asks for nothing but a common
        // name.
        config.write("[ca]\ndefault_ca = runtime\n"
                     "[runtime]\ndatabase = " + database.toUtf8()
                     + "\nnew_certs_dir = " + folder.path().toUtf8()
                     + "\nserial = " + serialFile.toUtf8()
                     + "\ndefault_md = sha256\npolicy = anything\ncopy_extensions = copy\n"
                       "unique_subject = no\n"
                       "[anything]\ncommonName = supplied\n");
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Starting a day back makes the certificate valid at once, even for a clock that is somewhat
    // behind.
    QDateTime start = now.addDays(-1);
    QDateTime end = now.addDays(30);
    if (recipe.validity == Validity::Expired) {
        start = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        end = QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    } else if (recipe.validity == Validity::NotYetValid) {
        start = now.addYears(10);
        end = now.addYears(11);
    }
    QStringList signing{QStringLiteral("ca"),        QStringLiteral("-batch"),
                        QStringLiteral("-notext"),   QStringLiteral("-config"),
                        configuration,               QStringLiteral("-in"),
                        request,                     QStringLiteral("-out"),
                        certificateFile(name),       QStringLiteral("-startdate"),
                        caDate(start),               QStringLiteral("-enddate"),
                        caDate(end)};
    // Self-signing uses the key the request was made with. Otherwise the issuer's two files must
    // already exist, or openssl fails; its recipe needs the authority flag for clients to accept
    // the chain.
    if (recipe.issuer.isEmpty())
        signing << QStringLiteral("-selfsign") << QStringLiteral("-keyfile") << keyFile(name);
    else
        signing << QStringLiteral("-cert") << certificateFile(recipe.issuer)
                << QStringLiteral("-keyfile") << keyFile(recipe.issuer);
    return openssl(signing);
}
