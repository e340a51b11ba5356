/*
 * Turns a finished reply, or the text of a service address, into one fault with a kind, a reason
 * for the log and a summary for the status line. watch() has to run right after the request is
 * sent: it leaves the proxy, the end of the TLS handshake and the certificate problems on the
 * reply as dynamic properties, and ofReply() reads them back at the end. ofReply() looks at the
 * guard's stop first, then at the proxy, then at the service's own errors, and the first match
 * wins. ofAddress() works without a reply.
 */
#include "networkfault.h"

#include "replyguard.h"
#include "serviceaddress.h"

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace {

// Dynamic properties tie what watch() learns to the lifetime of the reply. One that was never set
// reads as an invalid QVariant, hence false, 0 or an empty string, which ofReply() takes for no
// finished handshake, no proxy and no certificate problem.
const char connectedProperty[] = "flashmateConnected";
const char proxyHostProperty[] = "flashmateProxyHost";
const char proxyPortProperty[] = "flashmateProxyPort";
const char proxyLoginProperty[] = "flashmateProxyLogin";
const char certificateProblemProperty[] = "flashmateCertificateProblem";
const char certificateDetailProperty[] = "flashmateCertificateDetail";

// Where a technician changes the proxy.
QString proxySetting()
{
#ifdef Q_OS_WIN
    // Either wording has to fit after "Check ", "Add it to " and "Check the login in " in
    // ofReply().
    return QStringLiteral("the system's proxy settings");
#else
    return QStringLiteral("the proxy setting (https_proxy)");
#endif
}

// The problems a certificate may have, the weightiest first: a certificate that is expired and
// self-signed is named expired, as that is what its owner has to mend first.
const QSslError::SslError certificateProblemOrder[] = {
    QSslError::CertificateRevoked,
    QSslError::CertificateExpired,
    QSslError::CertificateNotYetValid,
    QSslError::SelfSignedCertificate,
    QSslError::SelfSignedCertificateInChain,
    QSslError::UnableToGetLocalIssuerCertificate,
    QSslError::UnableToGetIssuerCertificate,
    QSslError::UnableToVerifyFirstCertificate,
    QSslError::CertificateUntrusted,
    QSslError::HostNameMismatch,
};

// The position in certificateProblemOrder, so 0 is the weightiest. std::find returns the end for a
// problem that is not in the table, which gives 10 and lets every listed problem win over it.
int weightOf(QSslError::SslError error)
{
    const auto *const begin = std::begin(certificateProblemOrder);
    const auto *const end = std::end(certificateProblemOrder);
    return int(std::find(begin, end, error) - begin);
}

// Each text completes "the certificate of HOST ..." in ofReply() and so begins with a verb. A
// problem outside the table gets here when no listed one came with it, and takes the default.
QString certificateProblemText(QSslError::SslError error)
{
    switch (error) {
    case QSslError::CertificateRevoked:
        return QStringLiteral("has been revoked");
    case QSslError::CertificateExpired:
        return QStringLiteral("has expired");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("is not yet valid");
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("is self-signed");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("is issued by an unknown certificate authority");
    case QSslError::HostNameMismatch:
        return QStringLiteral("is for another host name");
    default:
        return QStringLiteral("is not trusted");
    }
}

// The certificate problems of a handshake, kept on the reply until it ends: the weightiest
// one, and the subject and issuer of the certificate with every problem Qt named.
void keepCertificateProblems(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // std::min_element returns the end iterator for an empty list, which must not be dereferenced.
    if (errors.isEmpty())
        return;
    // The smallest weight wins: a host name mismatch (9) reported together with an expiry (1) is
    // kept as expired. Of equal weights the first in Qt's list is taken.
    const QSslError primary = *std::min_element(
        errors.cbegin(), errors.cend(), [](const QSslError &left, const QSslError &right) {
            return weightOf(left.error()) < weightOf(right.error());
        });
    // An error need not carry a certificate; the one the peer presented stands in for it. If that
    // is null too, the detail holds the problems alone.
    QSslCertificate certificate = primary.certificate();
    if (certificate.isNull())
        certificate = reply->sslConfiguration().peerCertificate();
    QStringList problems;
    for (const QSslError &error : errors)
        problems << error.errorString();
    QString detail = problems.join(QStringLiteral("; "));
    if (!certificate.isNull()) {
        // All three go into one arg() call: in a chain of calls, a "%2" inside a certificate's
        // name would be taken for a place marker.
        detail = QStringLiteral("subject %1, issuer %2: %3")
                     .arg(certificate.subjectDisplayName(), certificate.issuerDisplayName(),
                          detail);
    }
    // Stored as a plain int; ofReply() casts it back to QSslError::SslError. That this property
    // exists at all is what tells a certificate fault from another handshake failure.
    reply->setProperty(certificateProblemProperty, int(primary.error()));
    reply->setProperty(certificateDetailProperty, detail);
}

QString hostAndPort(const QUrl &url)
{
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(443));
}

// The proxy the reply went through, as watch() found it.
struct ProxyUsed
{
    QString host;
    int port = 0;
    // Tells a refused login from a missing one when the proxy answers 407.
    bool withLogin = false;

    // An empty host stands for a direct connection, as watch() sets the proxy properties only when
    // it finds a proxy to go through.
    bool isUsed() const { return !host.isEmpty(); }
    QString name() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

ProxyUsed proxyOf(const QNetworkReply *reply)
{
    // Aggregate initialisation: the values have to stay in the order of the fields.
    return ProxyUsed{reply->property(proxyHostProperty).toString(),
                     reply->property(proxyPortProperty).toInt(),
                     reply->property(proxyLoginProperty).toBool()};
}

QString tooLargeText(NetworkFault::Exchange exchange)
{
    // Without a default label a compiler can warn when an Exchange is added and not handled here.
    // Manifest leaves the switch for the return below, so every path yields a text.
    switch (exchange) {
    case NetworkFault::Exchange::Firmware:
        return QStringLiteral("firmware larger than the dongle");
    case NetworkFault::Exchange::ListOfCars:
        return QStringLiteral("the list of cars is larger than 16 MiB");
    case NetworkFault::Exchange::Manifest:
        break;
    }
    return QStringLiteral("the manifest is larger than 16 MiB");
}

// An address that is no URL may still hold a login before an "@": only what follows is shown.
QString shownAddress(const QString &address, const QUrl &url)
{
    if (url.isValid())
        return ServiceAddress::withoutUserInfo(address, url);
    // The last "@" counts, because a password may hold one itself: user:p@ss@host becomes
    // ***@host. Cutting at the first would show the rest of the password.
    const int at = address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? address : QStringLiteral("***") + address.mid(at);
}

} // namespace

// Private, so a fault with a kind comes only from ofReply() or ofAddress(). Both texts are
// QStrings: swapped arguments would compile and put the system's detail into the status bar.
NetworkFault::NetworkFault(Kind kind, const QString &reason, const QString &summary)
    : kind_(kind)
    , reason_(reason)
    , summary_(summary)
{
}

void NetworkFault::watch(QNetworkReply *reply)
{
    // Asked as the manager asks when it sends the request, before anything can change it.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(reply->url()));
    // Only the first proxy offered is looked at. NoProxy is a direct connection and DefaultProxy
    // names no host of its own; for both the properties stay unset and ofReply() blames the
    // service instead of a proxy.
    if (!proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy
        && proxies.first().type() != QNetworkProxy::DefaultProxy) {
        const QNetworkProxy &proxy = proxies.first();
        reply->setProperty(proxyHostProperty, proxy.hostName());
        reply->setProperty(proxyPortProperty, int(proxy.port()));
        reply->setProperty(proxyLoginProperty, !proxy.user().isEmpty());
    }
    // Only listened to: the handshake still fails on them.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply](const QList<QSslError> &errors) {
                         keepCertificateProblems(reply, errors);
                     });
    // Emitted once the TLS handshake has succeeded, so the property separates a connection that
    // never came from a transfer that stalled later. The reply is also the context object, so the
    // captured pointer is not used after the reply is gone.
    QObject::connect(reply, &QNetworkReply::encrypted, reply,
                     [reply] { reply->setProperty(connectedProperty, true); });
}

// The order of the checks decides the answer. A stop recorded by ReplyGuard outranks whatever
// error the reply carries, since that error would not tell why the transfer was ended.
NetworkFault NetworkFault::ofReply(const QNetworkReply *reply, Exchange exchange)
{
    const QUrl url = reply->url();
    const ProxyUsed proxy = proxyOf(reply);
    switch (ReplyGuard::stopOf(reply)) {
    case ReplyGuard::Stop::TooLarge: {
        const QString text = tooLargeText(exchange);
        return NetworkFault(Kind::TooLarge, text, text);
    }
    case ReplyGuard::Stop::Cancelled:
        return NetworkFault(Kind::Cancelled, QStringLiteral("cancelled"),
                            QStringLiteral("the download was cancelled"));
    case ReplyGuard::Stop::TooSlow: {
        const ReplyGuard::SlowTransfer slow = ReplyGuard::slowTransferOf(reply);
        return NetworkFault(Kind::TooSlow,
                            QStringLiteral("too slow: %1 of %2 bytes in %3 s")
                                .arg(slow.received)
                                .arg(slow.total)
                                .arg(slow.seconds),
                            QStringLiteral("the download was too slow"));
    }
    case ReplyGuard::Stop::Stalled: {
        // Qt's own time-outs end here as well. The stall time-out runs from the request on:
        // before the handshake ended, it was the connection that never came.
        if (!reply->property(connectedProperty).toBool()) {
            // Behind a proxy the connection that failed to come may be the proxy's own, so the
            // text names the proxy and not the service.
            const QString where = proxy.isUsed()
                                      ? QStringLiteral("through the proxy %1").arg(proxy.name())
                                      : QStringLiteral("to %1").arg(hostAndPort(url));
            const QString text = QStringLiteral("the connection %1 timed out").arg(where);
            return NetworkFault(Kind::TimedOut, text,
                                text + QStringLiteral(". Check the network connection."));
        }
        // The 30 s is fixed text and not read from the guard: a change of the stall time-out has
        // to be repeated here.
        const QString text = QStringLiteral("no data from the service for 30 s");
        return NetworkFault(Kind::Stalled, text, text);
    }
    case ReplyGuard::Stop::None:
        break;
    }

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return NetworkFault();
    // Qt's error text can quote the URL. After a redirect reply->url() is the new address while
    // request() still holds the first one, so the text is passed through once for each.
    const QString detail = ServiceAddress::withoutUserInfo(
        ServiceAddress::withoutUserInfo(reply->errorString(), url), reply->request().url());

    // Through a CONNECT proxy the tool only ever connects to the proxy: a name that is not
    // found or a connection that is refused is the proxy's, whatever host Qt's text names.
    if (proxy.isUsed()) {
        switch (error) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            return NetworkFault(
                Kind::ProxyNotFound,
                QStringLiteral("the proxy's name %1 was not found (HTTP proxy %2)")
                    .arg(proxy.host, proxy.name()),
                QStringLiteral("the proxy's name %1 was not found. Check %2.")
                    .arg(proxy.host, proxySetting()));
        case QNetworkReply::ProxyAuthenticationRequiredError:
            // The same 407 calls for different advice: correct the login that was sent, or add one
            // where the setting has none.
            if (proxy.withLogin) {
                return NetworkFault(
                    Kind::ProxyLoginRefused,
                    QStringLiteral("the proxy %1 refused its login (%2)")
                        .arg(proxy.name(), detail),
                    QStringLiteral("the proxy %1 refused its login. Check the login in %2.")
                        .arg(proxy.name(), proxySetting()));
            }
            return NetworkFault(
                Kind::ProxyLoginRequired,
                QStringLiteral("the proxy %1 requires a login (%2)").arg(proxy.name(), detail),
                QStringLiteral("the proxy %1 requires a login. Add it to %2.")
                    .arg(proxy.name(), proxySetting()));
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
        // Qt's word for a proxy that refuses the connection or the tunnel.
        case QNetworkReply::UnknownNetworkError:
        // UnknownNetworkError is listed in the service's switch as well, where it means
        // unreachable. It gets there only without a proxy, because this switch returns first.
        case QNetworkReply::UnknownProxyError:
            return NetworkFault(
                Kind::ProxyRefused,
                QStringLiteral("the proxy %1 refused the connection (%2)")
                    .arg(proxy.name(), detail),
                QStringLiteral("the proxy %1 refused the connection. Check %2.")
                    .arg(proxy.name(), proxySetting()));
        // What is not listed goes on to the checks for the service: a bad certificate, a 401 or a
        // 404 is not blamed on the proxy that passed it on.
        default:
            break;
        }
    }

    // 0 when no HTTP answer arrived, as an invalid QVariant converts to 0; the test for 400 and
    // above then fails.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return NetworkFault(
            Kind::ServiceNotFound,
            QStringLiteral("the service's name %1 was not found (%2)").arg(url.host(), detail),
            QStringLiteral("the service's name %1 was not found. Check the network connection "
                           "and the service address.")
                .arg(url.host()));
    case QNetworkReply::ConnectionRefusedError:
        return NetworkFault(
            Kind::ConnectionRefused,
            QStringLiteral("the service at %1 refused the connection (%2)")
                .arg(hostAndPort(url), detail),
            QStringLiteral("the service at %1 refused the connection. Check the service "
                           "address.")
                .arg(hostAndPort(url)));
    case QNetworkReply::SslHandshakeFailedError: {
        const QVariant problem = reply->property(certificateProblemProperty);
        // Set only if Qt reported certificate errors during the handshake. Otherwise TLS failed
        // for another reason, such as no common protocol version, and Kind::Handshake is returned.
        if (problem.isValid()) {
            const QString text =
                QStringLiteral("the certificate of %1 %2")
                    .arg(url.host(), certificateProblemText(QSslError::SslError(problem.toInt())));
            // The subject and issuer go into the reason only; the status line gets the short text.
            return NetworkFault(Kind::Certificate,
                                QStringLiteral("%1 (%2)").arg(
                                    text, reply->property(certificateDetailProperty).toString()),
                                text);
        }
        return NetworkFault(
            Kind::Handshake,
            QStringLiteral("the TLS handshake with %1 failed (%2)").arg(url.host(), detail),
            QStringLiteral("the TLS handshake with %1 failed").arg(url.host()));
    }
    // Has to come before the test of the status: a 401 is also 400 or above and would lose its
    // hint about the password.
    case QNetworkReply::AuthenticationRequiredError:
        return NetworkFault(
            Kind::LoginRefused, QStringLiteral("the service refused the login (%1)").arg(detail),
            QStringLiteral("the login was refused. Check your password (brvflashmate-cli "
                           "login)."));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        // No single cause can be named for these errors, so the summary carries Qt's detail too.
        return NetworkFault(Kind::Unreachable,
                            QStringLiteral("the service cannot be reached (%1)").arg(detail),
                            QStringLiteral("the service cannot be reached (%1)").arg(detail));
    default:
        break;
    }
    // Takes the HTTP errors not named above: a 404 reaches Qt as ContentNotFoundError, falls to
    // the default and is reported here with its number.
    if (status >= 400) {
        return NetworkFault(
            Kind::HttpStatus,
            QStringLiteral("the service answered with HTTP status %1 (%2)")
                .arg(status)
                .arg(detail),
            QStringLiteral("the service answered with HTTP status %1").arg(status));
    }
    // What is left has an error but no status of 400 or above, for example a broken protocol
    // exchange.
    return NetworkFault(Kind::ServiceError,
                        QStringLiteral("the service answered with an error (%1)").arg(detail),
                        QStringLiteral("the service answered with an error (%1)").arg(detail));
}

// Returns a null fault only for an https address with a host. An empty origin is worded as "the
// settings", so that the sentences stay whole.
NetworkFault NetworkFault::ofAddress(const QString &address, const QString &origin)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString from = origin.isEmpty() ? QStringLiteral("the settings") : origin;
    // isValid() alone is not enough: a bare example.org parses as a valid relative URL whose text
    // is all path, with neither scheme nor host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return NetworkFault(
            Kind::BadAddress,
            QStringLiteral("the update service address from %1 is not a valid address: \"%2\"")
                .arg(from, shownAddress(address, url)),
            QStringLiteral("the address from %1 is not valid. Check UpdateService/baseUrl.")
                .arg(from));
    }
    // Whoever answers a plain-http request supplies the manifest and the checksums in it.
    if (url.scheme() != QLatin1String("https")) {
        return NetworkFault(
            Kind::InsecureAddress,
            QStringLiteral("the update service address must use https: %1")
                .arg(shownAddress(address, url)),
            QStringLiteral("the address from %1 must use https. Check UpdateService/baseUrl.")
                .arg(from));
    }
    return NetworkFault();
}

// Folds the kinds into a few fixed words that the companion's JSON carries, so changing a word
// changes that output. A null fault gives an empty string; the kinds that break out of the switch
// share "service".
QString NetworkFault::category() const
{
    switch (kind_) {
    case Kind::None:
        return QString();
    case Kind::BadAddress:
    case Kind::InsecureAddress:
        return QStringLiteral("address");
    case Kind::ProxyNotFound:
    case Kind::ProxyRefused:
    case Kind::ProxyLoginRequired:
    case Kind::ProxyLoginRefused:
        return QStringLiteral("proxy");
    case Kind::ServiceNotFound:
    case Kind::ConnectionRefused:
    case Kind::TimedOut:
    case Kind::Unreachable:
        return QStringLiteral("unreachable");
    case Kind::Certificate:
    case Kind::Handshake:
        return QStringLiteral("tls");
    case Kind::LoginRefused:
        return QStringLiteral("authentication");
    case Kind::Stalled:
    case Kind::TooSlow:
        return QStringLiteral("stalled");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::HttpStatus:
    case Kind::ServiceError:
    case Kind::TooLarge:
        break;
    }
    return QStringLiteral("service");
}

QString NetworkFault::statusLine() const
{
    if (isNull())
        return connectedLine();
    // Uses the summary and not the reason, which may hold the longer system detail.
    return QStringLiteral("Update service: ") + summary_;
}

QString NetworkFault::connectedLine()
{
    return QStringLiteral("Update service: connected");
}
