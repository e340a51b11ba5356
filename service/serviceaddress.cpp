#include "serviceaddress.h"

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace ServiceAddress {

// Same scheme, host and port as the service: only there may the service password go.
bool sameServiceOrigin(const QUrl &service, const QUrl &challenger)
{
    return service.scheme() == QLatin1String("https")
           && challenger.scheme() == QLatin1String("https")
           && !service.host().isEmpty()
           && service.host().compare(challenger.host(), Qt::CaseInsensitive) == 0
           && service.port(443) == challenger.port(443);
}

QString shown(const QUrl &url, QUrl::FormattingOptions options)
{
    const QString bare = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString(options);
    // Added to the text, so that the ellipsis is not percent-encoded.
    return url.hasQuery() ? bare + QStringLiteral("?\u2026") : bare;
}

// Network error texts may quote the address, user information and query included.
QString withoutUserInfo(QString text, const QUrl &url)
{
    if (url.userInfo().isEmpty() && !url.hasQuery())
        return text;
    text.replace(url.toString(), shown(url));
    text.replace(url.toString(QUrl::FullyEncoded), shown(url, QUrl::FullyEncoded));
    for (const QString &secret :
         {url.userInfo(QUrl::PrettyDecoded), url.userInfo(QUrl::FullyEncoded)}) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    if (url.hasQuery()) {
        // Only after its "?": a short query is not hunted for anywhere else in the text.
        for (const QString &query :
             {url.query(QUrl::PrettyDecoded), url.query(QUrl::FullyEncoded)}) {
            if (!query.isEmpty())
                text.replace(QLatin1Char('?') + query, QStringLiteral("?\u2026"));
        }
    }
    return text;
}

// Scheme, host and port: enough for support to tell which service was asked, and nothing of a
// login that the address may carry.
QString originOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("(no valid address)");
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                  | QUrl::RemoveFragment)
        .toString();
}

// The proxy a request to url takes, without the proxy's own login.
QString proxyOf(const QUrl &url)
{
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy)
        return QStringLiteral("none");
    const QNetworkProxy &proxy = proxies.first();
    const QString kind = proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("SOCKS5")
                                                                    : QStringLiteral("HTTP");
    return QStringLiteral("%1 proxy %2:%3").arg(kind, proxy.hostName()).arg(proxy.port());
}

} // namespace ServiceAddress
