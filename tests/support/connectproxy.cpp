/*
 * Relays bytes between a client that sent an HTTP CONNECT and a second socket to the target,
 * recording both directions. Each client socket has an entry in `links`: accept() adds it,
 * readClient() gathers the request head, openTunnel() checks the head and connects onward, and
 * close() removes the entry. Everything is driven by socket signals, so the proxy moves only while
 * its thread's event loop turns.
 */
#include "connectproxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A CONNECT request is one short line and a few headers.
constexpr int maxHeadBytes = 16 * 1024;

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses address literals without a look-up, so any other host name gives a null
    // address and counts as not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ConnectProxy::ConnectProxy(QObject *parent)
    : QObject(parent)
    , listener(new QTcpServer(this))
{
    connect(listener, &QTcpServer::newConnection, this, &ConnectProxy::accept);
}

ConnectProxy::~ConnectProxy()
{
    // The sockets are children of this object; cut them off first so that nothing they emit
    // while going down reaches a half-destroyed proxy.
    for (auto it = links.begin(); it != links.end(); ++it) {
        it->client->disconnect(this);
        if (it->server)
            it->server->disconnect(this);
    }
    links.clear();
}

bool ConnectProxy::start()
{
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        error = listener->errorString();
        return false;
    }
    return true;
}

quint16 ConnectProxy::port() const
{
    return listener->serverPort();
}

QUrl ConnectProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void ConnectProxy::mapToLoopback(const QString &name)
{
    // openTunnel() searches with the host in lower case, and contains() is case-sensitive by
    // default, so both sides must be lowered.
    mapped << name.toLower();
}

void ConnectProxy::requireLogin(const QString &user, const QString &password)
{
    // The header value is compared with this as a whole, including the case of "Basic". User "a"
    // with password "b" gives "Basic YTpi".
    expectedAuthorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QByteArray ConnectProxy::authorizationOf(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. The request line may hold a colon too, but the text before it does not match
        // the header name.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

void ConnectProxy::accept()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket *client = listener->nextPendingConnection()) {
        client->setParent(this);
        links.insert(client, Link{-1, QByteArray(), client, nullptr});
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readClient(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { close(client); });
    }
}

void ConnectProxy::readClient(QTcpSocket *client)
{
    const auto it = links.find(client);
    if (it == links.end())
        return;
    // An index of -1 means that the request head is still being collected; from 0 on, all bytes
    // are tunnel data.
    if (it->tunnel >= 0) {
        const QByteArray bytes = client->readAll();
        recorded[it->tunnel].fromClient += bytes;
        // Bytes that arrive before the server connection stands are only recorded; the connected
        // handler in openTunnel() sends them on.
        if (it->server && recorded.at(it->tunnel).established)
            it->server->write(bytes);
        return;
    }
    it->head += client->readAll();
    const int end = it->head.indexOf("\r\n\r\n");
    if (end < 0) {
        // The limit counts only while the blank line is missing: 16384 bytes still wait for more,
        // 16385 are refused.
        if (it->head.size() > maxHeadBytes)
            refuse(client, "431 Request Header Fields Too Large");
        return;
    }
    openTunnel(client, it->head);
}

void ConnectProxy::openTunnel(QTcpSocket *client, const QByteArray &head)
{
    const int end = head.indexOf("\r\n\r\n");
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    if (request.size() != 3 || request.at(0) != "CONNECT") {
        refuse(client, "405 Method Not Allowed");
        return;
    }
    // Tested before the login, so a proxy that refuses tunnels answers 403 and records no login
    // challenge.
    if (refusingTunnels) {
        refuse(client, "403 Forbidden");
        return;
    }
    const QByteArray authorization = authorizationOf(head.left(end));
    if (!expectedAuthorization.isEmpty() && authorization != expectedAuthorization) {
        // Not counted as refused: a proxy asking for its login is doing its job.
        challengedLogins.append(authorization);
        answerAndClose(client, "407 Proxy Authentication Required",
                       "Proxy-Authenticate: Basic realm=\"Flashmate test proxy\"\r\n");
        return;
    }
    const QByteArray target = request.at(1);
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:443" splits into "[::1]" and 443, and the brackets are then stripped to give "::1".
    const int colon = target.lastIndexOf(':');
    QString host = QString::fromLatin1(target.left(colon));
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool portOk = false;
    const uint port = target.mid(colon + 1).toUInt(&portOk);
    const bool isMapped = mapped.contains(host.toLower());
    // colon <= 0 covers both a target without a port and one with an empty host.
    if (colon <= 0 || !portOk || port == 0 || port > 65535 || !(isMapped || isLoopback(host))) {
        refuse(client, "403 Forbidden");
        return;
    }

    Link &link = links[client];
    link.tunnel = recorded.size();
    // Whatever follows the blank line, four characters after `end`, already belongs to the tunnel
    // and is kept as the first client data.
    recorded.append(Tunnel{QString::fromLatin1(target), false, head.mid(end + 4), QByteArray()});
    auto *server = new QTcpSocket(this);
    link.server = server;
    // The handlers capture the index rather than the link, whose hash entry can be erased;
    // `recorded` never shrinks, so the index stays valid.
    const int tunnel = link.tunnel;
    connect(server, &QTcpSocket::connected, this, [this, client, server, tunnel] {
        recorded[tunnel].established = true;
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // Sends what the client wrote too early. From here on `established` makes readClient()
        // pass bytes on directly, so each byte is sent once and in order.
        if (!recorded.at(tunnel).fromClient.isEmpty())
            server->write(recorded.at(tunnel).fromClient);
    });
    connect(server, &QTcpSocket::readyRead, this, [this, client, server, tunnel] {
        const QByteArray bytes = server->readAll();
        recorded[tunnel].fromServer += bytes;
        client->write(bytes);
    });
    connect(server, &QTcpSocket::disconnected, this, [client] { client->disconnectFromHost(); });
    connect(server, &QAbstractSocket::errorOccurred, this, [this, client, tunnel] {
        // A server that closes an established tunnel is also reported as an error. A 502 written
        // then would land among the tunnelled bytes, so it is sent only before the 200.
        if (!recorded.at(tunnel).established)
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    });
    if (isMapped)
        server->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    else
        server->connectToHost(host, quint16(port));
}

void ConnectProxy::refuse(QTcpSocket *client, const QByteArray &status)
{
    ++refused;
    answerAndClose(client, status);
}

void ConnectProxy::answerAndClose(QTcpSocket *client, const QByteArray &status,
                                  const QByteArray &extraHeaders)
{
    client->write("HTTP/1.1 " + status + "\r\n" + extraHeaders
                  + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    // Pending bytes are still written before the socket closes, so the answer gets out; the
    // disconnected signal then leads to close().
    client->disconnectFromHost();
}

void ConnectProxy::close(QTcpSocket *client)
{
    const auto it = links.find(client);
    if (it == links.end())
        return;
    // Copied first, because erasing the entry invalidates the iterator.
    QTcpSocket *server = it->server;
    links.erase(it);
    // This runs inside a signal of the client socket itself, so it must not be deleted at once.
    client->deleteLater();
    if (server) {
        // The server's handlers use the client pointer, so they are cut off before the disconnect
        // can trigger them.
        server->disconnect(this);
        server->disconnectFromHost();
        server->deleteLater();
    }
}
