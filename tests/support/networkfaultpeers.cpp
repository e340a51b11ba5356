/*
 * Sets up local HTTPS services, proxies and a closed port, and builds a table that pairs each
 * fault with the texts a client should give for it. start() first makes the certificates, then
 * starts the services that present them, then the two proxies, and last picks the closed port.
 * cases() reads the ports and certificate paths left by that, so it only makes sense after start()
 * has succeeded. The peers are members and must outlive the clients that go through the table. The
 * first failure ends start() and leaves its text in error.
 */
#include "networkfaultpeers.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

// These are shared between start(), which teaches the proxy its login, cases(), which hands out
// the right and the wrong ones, and secrets(), which lists the passwords.
const QString proxyUser = QStringLiteral("proxy-user");
const QString proxyPassword = QStringLiteral("Proxy-pass-5530");
const QString wrongProxyPassword = QStringLiteral("Wrong-proxy-pass");
const QString wrongPassword = QStringLiteral("Wrong-pass-1");

// The folder is compiled in by the build, so these files exist before the test runs, unlike the
// ones RuntimeCertificates makes.
QString buildCertificate(const char *name)
{
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/") + QLatin1String(name);
}

QByteArray proxyAddress(quint16 port, const QString &login = QString())
{
    const QString userInfo = login.isEmpty() ? QString() : login + QLatin1Char('@');
    return (QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:%1").arg(port))
        .toUtf8();
}

} // namespace

// A password newly used in cases() belongs in this list as well, or a check that goes through it
// would not notice that one in a text. User names are not included.
QStringList NetworkFaultPeers::secrets()
{
    return {servicePassword(), wrongPassword, proxyPassword, wrongProxyPassword};
}

bool NetworkFaultPeers::startService(HttpsUpdateService &service, const QString &name)
{
    // The name "service" selects the certificate and key from the build; any other name must be
    // one that start() has already passed to certificates.make().
    const bool built = name == QLatin1String("service");
    const QString certificate =
        built ? buildCertificate("service-cert.pem") : certificates.certificateFile(name);
    const QString key = built ? buildCertificate("service-key.pem") : certificates.keyFile(name);
    if (!service.start(certificate, key)) {
        // The name in front tells which of the six services failed, for example "expired: ..." for
        // the one with the expired certificate.
        error = QStringLiteral("%1: %2").arg(name, service.errorString());
        return false;
    }
    // All services want the same login, so a case that expects a certificate fault differs from
    // the working one by its certificate and not by its password.
    service.setCredentials(serviceUser(), servicePassword());
    service.setManifest("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                        "url=\"https://127.0.0.1:1/fw.bin\"/></firmwarelist>");
    return true;
}

QString NetworkFaultPeers::madeCertificate(const QString &name) const
{
    return certificates.certificateFile(name);
}

bool NetworkFaultPeers::start()
{
    using Validity = RuntimeCertificates::Validity;
    // A recipe left at its defaults serves as the plain self-signed certificate; each of the
    // others changes just what its fault needs, so that a single cause is tested at a time.
    RuntimeCertificates::Recipe current;
    RuntimeCertificates::Recipe expiredRecipe;
    expiredRecipe.validity = Validity::Expired;
    RuntimeCertificates::Recipe futureRecipe;
    futureRecipe.validity = Validity::NotYetValid;
    RuntimeCertificates::Recipe otherNameRecipe;
    otherNameRecipe.commonName = QStringLiteral("other.invalid");
    otherNameRecipe.hosts = QStringList{QStringLiteral("other.invalid")};
    RuntimeCertificates::Recipe authorityRecipe;
    authorityRecipe.commonName = QStringLiteral("Flashmate Test Authority");
    // An authority signs other certificates and is not presented by a service itself, so it has no
    // hosts.
    authorityRecipe.hosts.clear();
    authorityRecipe.authority = true;
    RuntimeCertificates::Recipe issuedRecipe;
    issuedRecipe.issuer = QStringLiteral("authority");
    // The order matters: "issued" names "authority" as its issuer, so the authority stands before
    // it. The first part of each pair is the name under which startService() and madeCertificate()
    // look the files up again.
    const QVector<QPair<QString, RuntimeCertificates::Recipe>> recipes{
        {QStringLiteral("selfsigned"), current},   {QStringLiteral("expired"), expiredRecipe},
        {QStringLiteral("future"), futureRecipe},    {QStringLiteral("othername"), otherNameRecipe},
        {QStringLiteral("authority"), authorityRecipe}, {QStringLiteral("issued"), issuedRecipe}};
    for (const auto &recipe : recipes) {
        if (!certificates.make(recipe.first, recipe.second)) {
            error = certificates.errorString();
            return false;
        }
    }
    // The chain stops at the first service that does not start, and startService() has set error
    // by then. The authority gets no service of its own; only "issued", which it signed, is
    // presented.
    if (!startService(trusted, QStringLiteral("service"))
        || !startService(selfSigned, QStringLiteral("selfsigned"))
        || !startService(expired, QStringLiteral("expired"))
        || !startService(notYetValid, QStringLiteral("future"))
        || !startService(otherName, QStringLiteral("othername"))
        || !startService(unknownAuthority, QStringLiteral("issued")))
        return false;

    refusingProxy.refuseTunnels();
    // The mapping lets this proxy lead the made-up host name to the local service, so a request
    // for that name which succeeds must have gone through the proxy.
    loginProxy.requireLogin(proxyUser, proxyPassword);
    loginProxy.mapToLoopback(proxiedName());
    // The loop runs over pointers so that it starts the members themselves and not copies of them.
    for (ConnectProxy *proxy : {&refusingProxy, &loginProxy}) {
        if (!proxy->start()) {
            error = proxy->errorString();
            return false;
        }
    }
    // A port that was free a moment ago: nobody listens there.
    QTcpServer probe;
    // No port is given, so the system picks a free one. The listener closes when this function
    // returns and only its number is kept; a connection to it is then refused at once instead of
    // timing out.
    if (!probe.listen(QHostAddress::LocalHost)) {
        error = probe.errorString();
        return false;
    }
    closedPort = probe.serverPort();
    return true;
}

QVector<NetworkFaultPeers::Case> NetworkFaultPeers::cases() const
{
    const QString proxied =
        trusted.urlFor(HttpsUpdateService::manifestPath(), proxiedName()).toString();
    // This certificate vouches for the trusted service only. The cases that name it while talking
    // to the self-signed or the issued service therefore fail on trust.
    const QString trustedCa = buildCertificate("service-cert.pem");
    const QString password = servicePassword();
    // These three addresses keep similar faults apart. A closed port and a proxy that denies the
    // tunnel share one status line, and only the text in brackets differs: "Proxy connection
    // refused" against "Proxy denied connection".
    const QString refusing = QStringLiteral("127.0.0.1:%1").arg(refusingProxy.port());
    const QString asking = QStringLiteral("127.0.0.1:%1").arg(loginProxy.port());
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    const QString setting = QStringLiteral("the proxy setting (https_proxy)");
    // The path is one the trusted service does not serve, while host, certificate and login are
    // all right, so the request gets as far as an HTTP answer, status 404.
    const QString missing = trusted.urlFor(QStringLiteral("/api/missing/")).toString();
    // The closed port is used on purpose: the address must be turned down for its scheme, and a
    // client that tried to connect anyway would report a refused connection instead.
    const QString plainHttp = QStringLiteral("http://%1/api/firmware/").arg(closed);
    const QString from = settingsPlaceholder();
    // The marker %2 stands twice because a self-signed certificate has the same subject and
    // issuer: "other.invalid" gives "(subject other.invalid, issuer other.invalid: ...)". The case
    // with the unknown authority writes its text out in full, since there the two differ.
    const auto certificate = [](const QString &problem, const QString &subject,
                                const QString &detail) {
        return QStringLiteral("the certificate of 127.0.0.1 %1 (subject %2, issuer %2: %3)")
            .arg(problem, subject, detail);
    };

    // The values follow the field order of Case: name, address, password, CA file, proxy, problem,
    // reason, status line. A new field in the struct must be added at the same place in each row.
    // The first row is the one that succeeds, so its problem and reason are empty. The rows for
    // expired, not yet valid and wrongly named certificates give the certificate itself as the CA
    // file, to leave the date or the name as the fault; the two proxy login rows differ in whether
    // the address carries a login at all.
    return {
        {QStringLiteral("through a proxy with its login"), proxied, password, trustedCa,
         proxyAddress(loginProxy.port(), proxyUser + QLatin1Char(':') + proxyPassword),
         QString(), QString(), QStringLiteral("Update service: connected")},
        {QStringLiteral("proxy name not found"), proxied, password, trustedCa,
         QByteArray("http://nonexistent.invalid:3128"), QStringLiteral("proxy"),
         QStringLiteral("the proxy's name nonexistent.invalid was not found "
                        "(HTTP proxy nonexistent.invalid:3128)"),
         QStringLiteral("Update service: the proxy's name nonexistent.invalid was not found. "
                        "Check %1.")
             .arg(setting)},
        {QStringLiteral("proxy refuses connections"), proxied, password, trustedCa,
         proxyAddress(closedPort), QStringLiteral("proxy"),
         QStringLiteral("the proxy %1 refused the connection (Proxy connection refused)")
             .arg(closed),
         QStringLiteral("Update service: the proxy %1 refused the connection. Check %2.")
             .arg(closed, setting)},
        {QStringLiteral("proxy refuses the tunnel"), proxied, password, trustedCa,
         proxyAddress(refusingProxy.port()), QStringLiteral("proxy"),
         QStringLiteral("the proxy %1 refused the connection (Proxy denied connection)")
             .arg(refusing),
         QStringLiteral("Update service: the proxy %1 refused the connection. Check %2.")
             .arg(refusing, setting)},
        {QStringLiteral("proxy wants a login"), proxied, password, trustedCa,
         proxyAddress(loginProxy.port()), QStringLiteral("proxy"),
         QStringLiteral("the proxy %1 requires a login (Proxy requires authentication)")
             .arg(asking),
         QStringLiteral("Update service: the proxy %1 requires a login. Add it to %2.")
             .arg(asking, setting)},
        {QStringLiteral("proxy refuses its login"), proxied, password, trustedCa,
         proxyAddress(loginProxy.port(), proxyUser + QLatin1Char(':') + wrongProxyPassword),
         QStringLiteral("proxy"),
         QStringLiteral("the proxy %1 refused its login (Proxy requires authentication)")
             .arg(asking),
         QStringLiteral("Update service: the proxy %1 refused its login. Check the login in %2.")
             .arg(asking, setting)},
        {QStringLiteral("service name not found"),
         QStringLiteral("https://nonexistent.invalid/api/firmware/"), password, trustedCa,
         QByteArray(), QStringLiteral("unreachable"),
         QStringLiteral("the service's name nonexistent.invalid was not found "
                        "(Host nonexistent.invalid not found)"),
         QStringLiteral("Update service: the service's name nonexistent.invalid was not found. "
                        "Check the network connection and the service address.")},
        {QStringLiteral("connection refused"),
         QStringLiteral("https://%1/api/firmware/").arg(closed), password, trustedCa,
         QByteArray(), QStringLiteral("unreachable"),
         QStringLiteral("the service at %1 refused the connection (Connection refused)")
             .arg(closed),
         QStringLiteral("Update service: the service at %1 refused the connection. Check the "
                        "service address.")
             .arg(closed)},
        {QStringLiteral("self-signed certificate"), selfSigned.baseUrl().toString(), password,
         trustedCa, QByteArray(), QStringLiteral("tls"),
         certificate(QStringLiteral("is self-signed"), QStringLiteral("localhost"),
                     QStringLiteral("The certificate is self-signed, and untrusted")),
         QStringLiteral("Update service: the certificate of 127.0.0.1 is self-signed")},
        {QStringLiteral("expired certificate"), expired.baseUrl().toString(), password,
         madeCertificate(QStringLiteral("expired")), QByteArray(), QStringLiteral("tls"),
         // OpenSSL takes no expired certificate as an anchor of trust.
         certificate(QStringLiteral("has expired"), QStringLiteral("localhost"),
                     QStringLiteral("The certificate is self-signed, and untrusted; The "
                                    "certificate has expired")),
         QStringLiteral("Update service: the certificate of 127.0.0.1 has expired")},
        {QStringLiteral("certificate not yet valid"), notYetValid.baseUrl().toString(), password,
         madeCertificate(QStringLiteral("future")), QByteArray(), QStringLiteral("tls"),
         certificate(QStringLiteral("is not yet valid"), QStringLiteral("localhost"),
                     QStringLiteral("The certificate is not yet valid")),
         QStringLiteral("Update service: the certificate of 127.0.0.1 is not yet valid")},
        {QStringLiteral("certificate for another name"), otherName.baseUrl().toString(),
         password, madeCertificate(QStringLiteral("othername")), QByteArray(),
         QStringLiteral("tls"),
         certificate(QStringLiteral("is for another host name"), QStringLiteral("other.invalid"),
                     QStringLiteral("The host name did not match any of the valid hosts for "
                                    "this certificate")),
         QStringLiteral("Update service: the certificate of 127.0.0.1 is for another host name")},
        {QStringLiteral("certificate of an unknown authority"),
         unknownAuthority.baseUrl().toString(), password, trustedCa, QByteArray(),
         QStringLiteral("tls"),
         QStringLiteral("the certificate of 127.0.0.1 is issued by an unknown certificate "
                        "authority (subject localhost, issuer Flashmate Test Authority: The "
                        "issuer certificate of a locally looked up certificate could not be "
                        "found; No certificates could be verified)"),
         QStringLiteral("Update service: the certificate of 127.0.0.1 is issued by an unknown "
                        "certificate authority")},
        {QStringLiteral("login refused"), trusted.baseUrl().toString(),
         wrongPassword, trustedCa, QByteArray(),
         QStringLiteral("authentication"),
         QStringLiteral("the service refused the login (Host requires authentication)"),
         QStringLiteral("Update service: the login was refused. Check your password "
                        "(brvflashmate-cli login).")},
        {QStringLiteral("HTTP status"), missing, password, trustedCa, QByteArray(),
         QStringLiteral("service"),
         QStringLiteral("the service answered with HTTP status 404 (Error transferring %1 - "
                        "server replied: Not Found)")
             .arg(missing),
         QStringLiteral("Update service: the service answered with HTTP status 404")},
        {QStringLiteral("not an address"), QStringLiteral("not a url"), password, trustedCa,
         QByteArray(), QStringLiteral("address"),
         QStringLiteral("the update service address from %1 is not a valid address: "
                        "\"not a url\"")
             .arg(from),
         QStringLiteral("Update service: the address from %1 is not valid. Check "
                        "UpdateService/baseUrl.")
             .arg(from)},
        {QStringLiteral("plain http"), plainHttp, password, trustedCa, QByteArray(),
         QStringLiteral("address"),
         QStringLiteral("the update service address must use https: %1").arg(plainHttp),
         QStringLiteral("Update service: the address from %1 must use https. Check "
                        "UpdateService/baseUrl.")
             .arg(from)},
    };
}
