#pragma once

#include <QByteArray>
#include <QString>

// The encoding of Basic credentials (RFC 7617): UTF-8 when the service's challenge carries
// charset="UTF-8", Latin-1 otherwise. Qt (5.15 and 6.4) always encodes them as Latin-1 and
// shows the challenge's parameters neither in QAuthenticator::options() nor on the reply while
// authenticationRequired runs; only a reply that ended with 401 carries the challenge.
namespace BasicChallenge {

enum class Charset { Latin1, Utf8 };

// The charset that the Basic challenge among the WWW-Authenticate challenges asks for.
Charset charsetOf(const QByteArray &wwwAuthenticate);
// Whether the charset changes the bytes sent: only for text beyond ASCII.
bool matters(const QString &user, const QString &password);
// What QAuthenticator has to be given so that the service receives `text` in `charset`.
QString forAuthenticator(const QString &text, Charset charset);

} // namespace BasicChallenge
