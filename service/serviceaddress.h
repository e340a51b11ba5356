#pragma once

#include <QString>
#include <QUrl>

// What may be said of the update service's addresses: where the password may go, and how an
// address appears in status lines and the log without the login or the query (a token, say)
// that it may carry.
namespace ServiceAddress {

// Same scheme (https), host and port as the service: only there may the service password go.
bool sameServiceOrigin(const QUrl &service, const QUrl &challenger);
// text with url's user information taken out and its query shown as "?…": network error texts
// may quote the address.
QString withoutUserInfo(QString text, const QUrl &url);
// The address as it may be printed: without its login, its query shown as "?…".
QString shown(const QUrl &url, QUrl::FormattingOptions options = QUrl::PrettyDecoded);
// Scheme, host and port, for support to tell which service was asked.
QString originOf(const QUrl &url);
// The proxy a request to url takes, without the proxy's own login.
QString proxyOf(const QUrl &url);

} // namespace ServiceAddress
