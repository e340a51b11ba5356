#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP proxy on 127.0.0.1 that knows only CONNECT, the way an https client crosses a
// company proxy: it opens a tunnel to the host and port asked for and passes the bytes both ways
// without looking into them. It records every tunnel with all the bytes that went through it, so
// that a test can show what a proxy gets to see.
//
// Tunnels lead to loopback addresses only (127.0.0.0/8, ::1, localhost) and to the names a test
// maps to 127.0.0.1; anything else is refused with 403 without a look-up, so a test can never
// send traffic off the machine through it. A mapped name is one that only this proxy knows the
// way to: Qt asks no proxy the way to a loopback address.
class ConnectProxy : public QObject
{
    Q_OBJECT

public:
    struct Tunnel
    {
        QString target; // "host:port" as the client asked for it
        bool established = false;
        QByteArray fromClient; // after the CONNECT request
        QByteArray fromServer;
    };

    explicit ConnectProxy(QObject *parent = nullptr);
    ~ConnectProxy() override;

    // Listens on a free port of 127.0.0.1; errorString() says why not.
    bool start();
    QString errorString() const { return error; }
    quint16 port() const;
    // http://127.0.0.1:PORT, as https_proxy takes it.
    QUrl url() const;
    // Tunnels to `name` lead to 127.0.0.1.
    void mapToLoopback(const QString &name);
    // A CONNECT without this Basic login in Proxy-Authorization gets 407 (and the connection
    // is closed, so that the client comes back with its login on a new one).
    void requireLogin(const QString &user, const QString &password);
    // Every CONNECT gets 403: a company proxy that does not let the tool through.
    void refuseTunnels() { refusingTunnels = true; }

    QVector<Tunnel> tunnels() const { return recorded; }
    // Requests other than CONNECT, CONNECTs to addresses off the loopback, and every CONNECT
    // once refuseTunnels() was called.
    int refusedRequests() const { return refused; }
    // 407 answers sent so far, and the Proxy-Authorization values they answered (empty where
    // none was sent).
    int loginChallenges() const { return challengedLogins.size(); }
    QList<QByteArray> challengedAuthorizations() const { return challengedLogins; }

private:
    struct Link
    {
        int tunnel = -1;
        QByteArray head;
        QTcpSocket *client = nullptr;
        QTcpSocket *server = nullptr;
    };

    void accept();
    void readClient(QTcpSocket *client);
    void openTunnel(QTcpSocket *client, const QByteArray &head);
    void refuse(QTcpSocket *client, const QByteArray &status);
    void answerAndClose(QTcpSocket *client, const QByteArray &status,
                        const QByteArray &extraHeaders = QByteArray());
    // The Proxy-Authorization value of a request head, empty if it has none.
    static QByteArray authorizationOf(const QByteArray &head);
    void close(QTcpSocket *client);

    QStringList mapped;
    QByteArray expectedAuthorization; // "Basic ...", empty: no login required
    bool refusingTunnels = false;
    QList<QByteArray> challengedLogins;
    QTcpServer *listener = nullptr;
    QHash<QTcpSocket *, Link> links; // by client socket
    QVector<Tunnel> recorded;
    int refused = 0;
    QString error;
};
