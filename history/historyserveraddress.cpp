/*
 * Turns the text of a setting into the parts of a PostgreSQL connection, or into a reason why it
 * is not used. parse() checks step by step and stops at the first problem, which refuse() words as
 * a sentence for the user. isLocal() decides how strict the TLS mode must be: a server elsewhere
 * has to prove itself by certificate, one on this machine need not. connectOptions() then gives
 * the TLS settings in the form Qt's driver expects.
 */
#include "historyserveraddress.h"

#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Both modes check the certificate against a CA; verify-full also compares the host name.
bool isVerifyingMode(const QString &mode)
{
    return mode == QLatin1String("verify-full") || mode == QLatin1String("verify-ca");
}

bool isKnownMode(const QString &mode)
{
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                      QStringLiteral("prefer"), QStringLiteral("require"),
                                      QStringLiteral("verify-ca"),
                                      QStringLiteral("verify-full")};
    return modes.contains(mode);
}

// A value of libpq's connection string, quoted so that a space or a quote in it stays part of
// it.
QString quotedValue(QString value)
{
    // Backslashes come first, or those added for the quotes would be doubled in turn: a'b\c
    // becomes 'a\'b\\c'.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

HistoryServerAddress HistoryServerAddress::parse(const QString &text, const QString &caFile)
{
    HistoryServerAddress address;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return address;
    // Set before the checks, so that a refused address still differs from an empty setting.
    address.configured = true;
    address.caCertificates = caFile;

    const QUrl url(trimmed, QUrl::StrictMode);
    // Neither the text of a broken URL nor Qt's words on it (which quote it) are shown: it may
    // hold a password.
    if (!url.isValid()) {
        address.shown = QStringLiteral("of %1").arg(QLatin1String(settingKey));
        address.refuse(QStringLiteral("it is no URL"));
        return address;
    }
    // refuse() puts this text into its message, so it has to be set, without the password, before
    // the checks that follow.
    address.shown = url.toString(QUrl::RemovePassword);
    if (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")) {
        address.refuse(QStringLiteral("it is no postgresql:// URL"));
        return address;
    }
    if (!url.password().isEmpty()) {
        address.refuse(QStringLiteral("it holds a password; keep it in the keyring with "
                                      "brvflashmate-cli login --history"));
        return address;
    }

    // The driver splits its options at semicolons: such a file name would add options of its
    // own.
    if (caFile.contains(QLatin1Char(';'))) {
        address.refuse(QStringLiteral("the CA file name %1 holds a semicolon").arg(caFile));
        return address;
    }

    const QUrlQuery query(url);
    // libpq's own spelling of a Unix socket: postgresql:///flashmate?host=/run/postgresql
    address.host = url.host();
    if (address.host.isEmpty())
        address.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (address.host.isEmpty()) {
        address.refuse(QStringLiteral("it names no host"));
        return address;
    }
    address.portNumber = url.port(defaultPort);
    // The path starts with a slash: /flashmate gives flashmate, while /a/b gives a/b and is
    // refused below.
    address.database = url.path().mid(1);
    address.user = url.userName();
    if (address.database.isEmpty() || address.database.contains(QLatin1Char('/'))) {
        address.refuse(QStringLiteral("it names no database"));
        return address;
    }
    if (address.user.isEmpty()) {
        address.refuse(QStringLiteral("it names no user"));
        return address;
    }

    address.mode = query.queryItemValue(QStringLiteral("sslmode"), QUrl::FullyDecoded);
    if (!address.mode.isEmpty() && !isKnownMode(address.mode)) {
        address.refuse(QStringLiteral("sslmode %1 is unknown").arg(address.mode));
        return address;
    }
    // sslmode=require passes for localhost but not for another machine, as it encrypts without
    // checking who answers. A missing mode is likewise accepted only locally.
    if (!address.isLocal() && !isVerifyingMode(address.mode)) {
        address.refuse(address.mode.isEmpty()
                           ? QStringLiteral("a server on another machine needs "
                                            "sslmode=verify-full")
                           : QStringLiteral("sslmode %1 does not check the server's "
                                            "certificate; a server on another machine needs "
                                            "sslmode=verify-full")
                                 .arg(address.mode));
        return address;
    }
    return address;
}

bool HistoryServerAddress::isLocal() const
{
    // libpq takes a host that starts with a slash as the directory of a Unix socket.
    if (host.startsWith(QLatin1Char('/')))
        return true;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString HistoryServerAddress::connectOptions() const
{
    QStringList options;
    if (!mode.isEmpty())
        options << QStringLiteral("sslmode=%1").arg(mode);
    // Only the file name needs quoting, since parse() lets through no mode outside the known list.
    if (!caCertificates.isEmpty())
        options << QStringLiteral("sslrootcert=%1").arg(quotedValue(caCertificates));
    return options.join(QLatin1Char(';'));
}

void HistoryServerAddress::refuse(const QString &reason)
{
    // Both places are filled in one pass: an encoded URL may contain %2F, whose %2 a second arg()
    // would take for its place.
    refusal = QStringLiteral("The history server %1 is not used: %2.").arg(shown, reason);
}
