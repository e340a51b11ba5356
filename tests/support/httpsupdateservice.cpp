/*
 * Runs a scriptable HTTPS server on the local host that tests can point a client at. Sockets
 * accepted by Server go to acceptConnections, which wires their signals; readRequest gathers a
 * request head, handleRequest parses, records and authenticates it, and answer picks the reply by
 * path. Replies mostly go out through respond, after which finishIfFlushed closes the connection.
 * The steps share m_connections: a socket's Phase there decides whether input is parsed or dropped
 * and whether a flushed socket may be closed, and readRequest, finishIfFlushed and drip skip
 * sockets no longer in it. Call start or startTrusted before asking for URLs, since they take the
 * port from the listening server.
 */
#include "httpsupdateservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A request head larger than this is not a client we want to talk to.
constexpr int kMaxHeadBytes = 64 * 1024;

// The title is inserted as is, without HTML escaping, so callers pass fixed text.
QByteArray htmlPage(const QByteArray &title)
{
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><p>" + title
           + "</p></body></html>\n";
}

QByteArray contentTypeFor(const QString &path)
{
    // The manifest path ends in a slash and has no extension to go by, so it needs its own test.
    if (path == HttpsUpdateService::manifestPath()
        || path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return QByteArrayLiteral("application/xml");
    return QByteArrayLiteral("application/octet-stream");
}

} // namespace

bool trustCertificateForTests(const QString &certPemPath)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPemPath, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Appends to the existing CA list instead of replacing it, so authorities trusted before stay
    // trusted.
    configuration.setCaCertificates(configuration.caCertificates() + certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

// Wraps every accepted descriptor in a server-mode QSslSocket before QTcpServer hands it out,
// so the service only ever sees sockets that are already negotiating TLS.
class HttpsUpdateService::Server : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

    // Copied into each socket as it is accepted, so a change affects later connections and leaves
    // running ones alone.
    QSslConfiguration configuration;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The server is the parent, so deleting the server also deletes the sockets that are still
        // around.
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
#ifdef Q_OS_UNIX
            ::close(int(descriptor));
#endif
            return;
        }
        // Must come before startServerEncryption(), because the handshake needs the certificate,
        // key and ALPN list from this configuration.
        socket->setSslConfiguration(configuration);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

HttpsUpdateService::HttpsUpdateService(QObject *parent)
    : QObject(parent)
    , m_server(new Server(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpsUpdateService::acceptConnections);
}

HttpsUpdateService::~HttpsUpdateService()
{
    // Sockets are the server's children; cut them loose from our slots first so that nothing
    // they emit while going down reaches a half-destroyed service.
    const QList<QSslSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QSslSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
    // Deleted here and not left to the QObject base, whose destructor would run only after this
    // class's members are gone.
    delete m_server;
    m_server = nullptr;
}

bool HttpsUpdateService::startTrusted()
{
    const QString certDir = QStringLiteral(FLASHMATE_TEST_CERT_DIR);
    // The trust is process-wide and stays in place even if start() fails afterwards.
    if (!trustCertificateForTests(certDir + QStringLiteral("/service-cert.pem"))) {
        m_error = QStringLiteral("no certificate in %1").arg(certDir);
        return false;
    }
    return start(certDir + QStringLiteral("/service-cert.pem"),
                 certDir + QStringLiteral("/service-key.pem"));
}

// Everything is loaded and checked before the server is touched, so a bad certificate or key
// leaves the previous configuration as it was. Each failure sets m_error, and success clears it.
bool HttpsUpdateService::start(const QString &certPath, const QString &keyPath, quint16 port)
{
    if (m_server->isListening()) {
        m_error = QStringLiteral("already listening on port %1").arg(this->port());
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath, QSsl::Pem);
    if (certificates.isEmpty()) {
        m_error = QStringLiteral("no PEM certificate in %1").arg(certPath);
        return false;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(keyPath, keyFile.errorString());
        return false;
    }
    const QByteArray keyPem = keyFile.readAll();
    // QSslKey has to be told the algorithm and yields a null key when the data does not fit it, so
    // RSA is tried first and EC second. An encrypted key also ends up null, as no passphrase is
    // given.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        m_error = QStringLiteral("no unencrypted RSA or EC PEM key in %1").arg(keyPath);
        return false;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The new configuration replaces the server's as a whole, so the ALPN list is carried over;
    // otherwise a setOfferedProtocols() call made before start() would be lost.
    configuration.setAllowedNextProtocols(m_server->configuration.allowedNextProtocols());
    configuration.setLocalCertificateChain(certificates);
    configuration.setPrivateKey(key);
    // Clients prove who they are with HTTP Basic, not with certificates, so none is requested.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->configuration = configuration;

    // With port 0 the system picks the port, and port() reports the one chosen. The configuration
    // is already in place, so even the first connection gets it.
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

quint16 HttpsUpdateService::port() const
{
    // Qt returns 0 here while the server is not listening.
    return m_server->serverPort();
}

QUrl HttpsUpdateService::baseUrl() const
{
    return urlFor(manifestPath());
}

// Splits at the first question mark and adds a missing leading slash: "files/fw.bin?x=1" becomes
// path "/files/fw.bin" with query "x=1".
QUrl HttpsUpdateService::urlFor(const QString &path, const QString &host) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port());
    QString pathPart = path;
    const int queryStart = path.indexOf(QLatin1Char('?'));
    if (queryStart >= 0) {
        pathPart = path.left(queryStart);
        url.setQuery(path.mid(queryStart + 1));
    }
    if (!pathPart.startsWith(QLatin1Char('/')))
        pathPart.prepend(QLatin1Char('/'));
    url.setPath(pathPart);
    return url;
}

void HttpsUpdateService::setOfferedProtocols(const QList<QByteArray> &protocols)
{
    // Works before or after start(), but only connections accepted later see the new list.
    m_server->configuration.setAllowedNextProtocols(protocols);
}

void HttpsUpdateService::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void HttpsUpdateService::setManifest(const QByteArray &xml)
{
    setFile(manifestPath(), xml);
}

void HttpsUpdateService::setFile(const QString &path, const QByteArray &body)
{
    // The key is compared with the decoded request path without its query, so it needs the leading
    // slash. A second call for the same path replaces the body.
    m_files.insert(path, body);
}

void HttpsUpdateService::setRootFolder(const QString &dir)
{
    m_rootFolder = dir;
}

void HttpsUpdateService::setBehaviour(const QString &path, Behaviour behaviour,
                                      const QByteArray &redirectTarget)
{
    // A path without an entry is looked up as a default Switch, which is Normal, so removing the
    // entry is enough.
    if (behaviour == Behaviour::Normal)
        m_switches.remove(path);
    else
        m_switches.insert(path, Switch{behaviour, redirectTarget});
}

void HttpsUpdateService::acceptConnections()
{
    // One newConnection() may stand for several waiting sockets, so the queue is emptied each
    // time.
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        // Registered while the handshake may still be running, with Phase::Reading as the starting
        // phase. This has to happen before any signal arrives, since readRequest ignores unknown
        // sockets.
        m_connections.insert(socket, Connection{});
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // Not bytesWritten(): QSslSocket emits it once the plain text is encrypted, while the
        // cipher text may still sit inside the TLS library, where abort() would lose it.
        connect(socket, &QSslSocket::encryptedBytesWritten, this,
                [this, socket] { finishIfFlushed(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] { forget(socket); });
        // A failed handshake (the client refused our certificate) may end without a
        // disconnected() on a socket that never got past the TLS layer.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
            // Errors on a socket that is still connected are left to disconnected(). If both
            // signals lead to forget(), the second call does no harm.
            if (socket->state() == QAbstractSocket::UnconnectedState)
                forget(socket);
        });
    }
}

void HttpsUpdateService::readRequest(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (it->phase != Phase::Reading) {
        // Bodies and anything after the first request are of no interest.
        socket->readAll();
        return;
    }
    // A head may arrive in several pieces, so they are collected until the blank line that ends it
    // shows up.
    it->buffer += socket->readAll();
    const int headEnd = it->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (it->buffer.size() > kMaxHeadBytes)
            respond(socket, 431, "Request Header Fields Too Large", "text/html",
                    htmlPage("Request header fields too large"));
        return;
    }
    const QByteArray head = it->buffer.left(headEnd);
    it->buffer.clear();
    // Set before handling, so that later input is discarded and not parsed as a second request.
    // The iterator is not used after handleRequest(), which may change m_connections.
    it->phase = Phase::Done;
    handleRequest(socket, head);
}

void HttpsUpdateService::handleRequest(QSslSocket *socket, const QByteArray &head)
{
    // Splitting at the line feed leaves a carriage return on the lines, which the trimmed() calls
    // remove.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // "GET /files/fw.bin HTTP/1.1" gives three parts. The HTTP/2 preface "PRI * HTTP/2.0" also
    // gives three but fails the version test and gets 400.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        respond(socket, 400, "Bad Request", "text/html", htmlPage("Bad request"));
        return;
    }
    const QByteArray &method = requestLine.at(0);
    const QUrl target = QUrl::fromEncoded(requestLine.at(1), QUrl::StrictMode);
    const QString path = target.path(QUrl::FullyDecoded);
    // A target such as "*" parses as a URL, but its path has no leading slash, so it is refused.
    if (!target.isValid() || !path.startsWith(QLatin1Char('/'))) {
        respond(socket, 400, "Bad Request", "text/html", htmlPage("Bad request"));
        return;
    }

    Request request;
    request.path = path;
    request.query = target.query(QUrl::FullyDecoded);
    request.protocol = socket->sslConfiguration().nextNegotiatedProtocol();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const int colon = line.indexOf(':');
        // Header names are matched without regard to case. If the header is repeated, the last one
        // wins.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "authorization")
            request.authorization = line.mid(colon + 1).trimmed();
    }
    decodeCredentials(request);
    // With authentication on, at least one of the two expected values is non-empty. A header that
    // is not Basic leaves user and password empty and so cannot match.
    request.authorized = (m_user.isEmpty() && m_password.isEmpty())
                         || (!request.authorization.isEmpty() && request.user == m_user
                             && request.password == m_password);
    // Recorded before the method and credential checks, so tests also see requests answered with
    // 405 or 401. Malformed ones answered with 400 or 431 never get here.
    m_requests.append(request);
    emit requestReceived(path);

    // A slot on requestReceived may have torn the connection down.
    if (!m_connections.contains(socket))
        return;
    // Checked before the credentials, so an unauthenticated POST gets 405 and does not count as a
    // challenge.
    if (method != "GET") {
        respond(socket, 405, "Method Not Allowed", "text/html", htmlPage("Method not allowed"),
                "Allow: GET\r\n");
        return;
    }
    if (!request.authorized) {
        ++m_challenges;
        const QByteArray charset =
            m_charset.isEmpty() ? QByteArray() : ", charset=\"" + m_charset + '"';
        respond(socket, 401, "Unauthorized", "text/html", htmlPage("Authentication required"),
                "WWW-Authenticate: Basic realm=\"" + realm().toUtf8() + '"' + charset + "\r\n");
        return;
    }
    answer(socket, path);
}

void HttpsUpdateService::answer(QSslSocket *socket, const QString &path)
{
    // Reached only by authorized GET requests, so a switched path still asks for credentials
    // first. Cases that break out of the switch fall through to the 404 at the end.
    const Switch behaviour = m_switches.value(path);
    switch (behaviour.behaviour) {
    case Behaviour::NotFound:
        break;
    case Behaviour::Redirect:
        respond(socket, 302, "Found", "text/html", htmlPage("Moved"),
                "Location: " + behaviour.redirectTarget + "\r\n");
        return;
    case Behaviour::EmptyBody:
        respond(socket, 200, "OK", contentTypeFor(path), QByteArray());
        return;
    case Behaviour::NeverReply:
        // Phase::Held keeps finishIfFlushed() from closing the connection.
        m_connections[socket].phase = Phase::Held;
        return;
    case Behaviour::Hold:
        m_connections[socket].phase = Phase::Held;
        // Only the path is kept; the content is looked up on release, so a setFile() made in the
        // meantime counts.
        m_held.insert(socket, path);
        return;
    case Behaviour::Drip: {
        const Content content = contentFor(path);
        if (!content.found)
            break;
        // respond() is bypassed because it would mark the connection for closing as soon as the
        // first bytes were flushed.
        m_connections[socket].phase = Phase::Held;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentTypeFor(path)
                      + "\r\nContent-Length: " + QByteArray::number(content.body.size())
                      + "\r\nConnection: close\r\n\r\n");
        drip(socket, content.body);
        return;
    }
    case Behaviour::Normal:
    case Behaviour::DropMidBody: {
        const Content content = contentFor(path);
        if (!content.found)
            break;
        respond(socket, 200, "OK", contentTypeFor(path), content.body, {},
                behaviour.behaviour == Behaviour::DropMidBody ? Phase::Dropping
                                                              : Phase::Closing);
        return;
    }
    }
    respond(socket, 404, "Not Found", "text/html", htmlPage("Not found"));
}

// One byte now, the next after the interval, for as long as the connection lasts.
void HttpsUpdateService::drip(QSslSocket *socket, const QByteArray &rest)
{
    // The QPointer alone is not enough: after forget() the socket exists until its deferred
    // deletion runs, and only the missing map entry shows that it is finished.
    if (!m_connections.contains(socket) || rest.isEmpty())
        return;
    socket->write(rest.left(1));
    QPointer<QSslSocket> guarded(socket);
    // The interval is read anew for each byte, so setDripInterval() also affects a running drip
    // from its next wait on. For "abc", "a" is written now and "bc" is passed on.
    QTimer::singleShot(m_dripMs, this, [this, guarded, rest] {
        if (guarded)
            drip(guarded, rest.mid(1));
    });
}

void HttpsUpdateService::releaseHeld()
{
    // Emptied before answering, because a reply may end in forget(), which removes from m_held
    // while this loop is running.
    const QHash<QSslSocket *, QString> held = std::exchange(m_held, {});
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        const Content content = contentFor(it.value());
        if (content.found)
            respond(it.key(), 200, "OK", contentTypeFor(it.value()), content.body);
        else
            respond(it.key(), 404, "Not Found", "text/html", htmlPage("Not found"));
    }
}

// extraHeaders must be complete lines, each ending in CR LF, as they are pasted between the other
// headers. The phase is set before writing so that the flush signals already find it.
void HttpsUpdateService::respond(QSslSocket *socket, int status, const QByteArray &reason,
                                 const QByteArray &contentType, const QByteArray &body,
                                 const QByteArray &extraHeaders, Phase after)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += extraHeaders;
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    m_connections[socket].phase = after;
    socket->write(head);
    // The promised length stays; only the bytes that follow are cut short.
    socket->write(after == Phase::Dropping ? body.left(body.size() / 2) : body);
    finishIfFlushed(socket);
}

void HttpsUpdateService::finishIfFlushed(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const Phase phase = it->phase;
    if (phase != Phase::Closing && phase != Phase::Dropping)
        return;
    // Called after cipher text reached the kernel; closing any earlier would throw away what
    // is still queued in the TLS layer or the plain socket underneath it.
    if (socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0)
        return;
    // Keeps a further flush signal from closing the socket a second time, and is written while the
    // iterator is still valid.
    it->phase = Phase::Done;
    // Both may emit disconnected() at once, which forgets the socket; touch nothing after.
    if (phase == Phase::Dropping)
        socket->abort();
    else
        socket->disconnectFromHost();
}

void HttpsUpdateService::forget(QSslSocket *socket)
{
    m_connections.remove(socket);
    m_held.remove(socket);
    // Deferred because this runs inside one of the socket's own signals, where deleting it
    // directly would crash on return.
    socket->deleteLater();
}

void HttpsUpdateService::decodeCredentials(Request &request) const
{
    const QByteArray &authorization = request.authorization;
    const int space = authorization.indexOf(' ');
    if (space < 0 || authorization.left(space).toLower() != "basic")
        return;
    const QByteArray given = QByteArray::fromBase64(authorization.mid(space + 1).trimmed());
    // The bytes must be read in the charset the challenge announced: C3 A9 is one character in
    // UTF-8 but two in Latin-1.
    const QString text = m_charset.compare("utf-8", Qt::CaseInsensitive) == 0
                             ? QString::fromUtf8(given)
                             : QString::fromLatin1(given);
    // Only the first colon separates, so "user:a:b" gives the password "a:b".
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    request.user = text.left(colon);
    request.password = text.mid(colon + 1);
}

HttpsUpdateService::Content HttpsUpdateService::contentFor(const QString &path) const
{
    const auto file = m_files.constFind(path);
    // A registered empty body still counts as found and is served as 200, not 404.
    if (file != m_files.constEnd())
        return Content{true, *file};
    if (m_rootFolder.isEmpty())
        return {};

    // Skipping empty parts drops the leading slash, without which QDir::filePath() would take the
    // path as absolute and ignore the root folder. "/files//fw.bin" becomes "files/fw.bin".
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.contains(QStringLiteral("..")))
        return {};
    const QString relative = path == manifestPath() ? QStringLiteral("manifest.xml")
                                                    : segments.join(QLatin1Char('/'));
    // Happens for "/", which names no file and so ends as 404.
    if (relative.isEmpty())
        return {};
    const QString filePath = QDir(m_rootFolder).filePath(relative);
    if (!QFileInfo(filePath).isFile())
        return {};
    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    // Read from disk for each request, so a file changed between two requests is served in its new
    // state.
    return Content{true, source.readAll()};
}
