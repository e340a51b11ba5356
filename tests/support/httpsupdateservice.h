#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

class QSslSocket;

// Adds the PEM certificate(s) at certPemPath to the CA list of the process-wide default TLS
// configuration, so that clients built afterwards trust a self-signed test service the same way
// they would trust a real one. Returns false if the file holds no certificate.
bool trustCertificateForTests(const QString &certPemPath);

// A small HTTPS server on 127.0.0.1 standing in for the firmware update service: HTTP Basic
// authentication, a manifest at /api/firmware/, firmware files at any other path, and per-path
// misbehaviour for the failure cases a client has to survive.
//
// Every answer is HTTP/1.1 with Content-Length and "Connection: close"; the socket is closed once
// the last byte has left it, so one connection carries exactly one request. Connection sockets
// are children of the service and go away with it, which also ends replies held by NeverReply.
class HttpsUpdateService : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Normal,      // 200 with the content, or 404 if there is none
        NotFound,    // 404 even if content exists
        Redirect,    // 302 to the given target, with a small HTML body
        EmptyBody,   // 200 with Content-Length: 0
        DropMidBody, // headers promise the whole content, half of it is sent, then the link drops
        NeverReply,  // the request is read, nothing is sent, the connection stays open
        Hold,        // as NeverReply until releaseHeld(), then answered as Normal
        Drip,        // headers promise the whole content, then one byte every dripInterval
    };
    Q_ENUM(Behaviour)

    struct Request
    {
        QString path;              // decoded, without query
        QString query;             // decoded, empty if none
        QByteArray authorization;  // raw Authorization header value, empty if none was sent
        QString user;              // of a Basic header, decoded in the challenge's charset
        QString password;
        bool authorized = false;   // true if no credentials are set or the header matched them
        QByteArray protocol;       // what TLS negotiated (ALPN), empty if nothing was
    };

    static QString manifestPath() { return QStringLiteral("/api/firmware/"); }
    static QString realm() { return QStringLiteral("Flashmate update service"); }

    explicit HttpsUpdateService(QObject *parent = nullptr);
    ~HttpsUpdateService() override;

    // Trusts the tests' own service certificate (see trustCertificateForTests) and starts with
    // it and its key: what nearly every test of a client wants.
    bool startTrusted();
    // Loads a PEM certificate and unencrypted PEM private key and listens on 127.0.0.1.
    // Port 0 picks a free one. On failure errorString() says why.
    bool start(const QString &certPath, const QString &keyPath, quint16 port = 0);
    QString errorString() const { return m_error; }
    quint16 port() const;

    // https://127.0.0.1:PORT/api/firmware/
    QUrl baseUrl() const;
    // https://HOST:PORT/PATH; path may carry a "?query". Use host "localhost" to test name checks.
    QUrl urlFor(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const;

    // The application protocols offered in the TLS handshake (ALPN), in order of preference;
    // none by default. Only HTTP/1.1 is ever spoken: a client that picks "h2" gets 400.
    void setOfferedProtocols(const QList<QByteArray> &protocols);
    // Empty user and password switch authentication off.
    void setCredentials(const QString &user, const QString &password);
    // "UTF-8": the challenge carries charset="UTF-8" and Basic credentials are decoded as UTF-8
    // (RFC 7617). Empty, the default: no charset, and they are decoded as Latin-1.
    void setChallengeCharset(const QByteArray &charset) { m_charset = charset; }
    // Same as setFile(manifestPath(), xml).
    void setManifest(const QByteArray &xml);
    // Content for an exact decoded path ("/files/fw.bin"). Takes precedence over the root folder.
    void setFile(const QString &path, const QByteArray &body);
    // Serves PATH from DIR/PATH and the manifest from DIR/manifest.xml. Paths with a ".."
    // segment get 404, so nothing outside the folder can be read.
    void setRootFolder(const QString &dir);
    // Normal removes an earlier switch. The redirect target goes out verbatim as Location.
    void setBehaviour(const QString &path, Behaviour behaviour,
                      const QByteArray &redirectTarget = {});

    // How often Behaviour::Drip sends its next byte.
    void setDripInterval(int milliseconds) { m_dripMs = milliseconds; }

    // Answers every request held so far (Behaviour::Hold) as Normal.
    void releaseHeld();
    // Requests held now.
    int heldRequests() const { return m_held.size(); }

    QVector<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Number of 401 answers sent so far.
    int authenticationChallenges() const { return m_challenges; }
    // Connections currently held open (in handshake, reading, answering, or NeverReply).
    int openConnections() const { return m_connections.size(); }

signals:
    // Emitted once per complete request, after it has been recorded and before it is answered.
    void requestReceived(const QString &path);

private:
    class Server;

    enum class Phase { Reading, Closing, Dropping, Held, Done };
    struct Connection
    {
        QByteArray buffer;
        Phase phase = Phase::Reading;
    };
    struct Switch
    {
        Behaviour behaviour = Behaviour::Normal;
        QByteArray redirectTarget;
    };
    struct Content
    {
        bool found = false;
        QByteArray body;
    };

    void acceptConnections();
    void readRequest(QSslSocket *socket);
    void handleRequest(QSslSocket *socket, const QByteArray &head);
    void answer(QSslSocket *socket, const QString &path);
    void respond(QSslSocket *socket, int status, const QByteArray &reason,
                 const QByteArray &contentType, const QByteArray &body,
                 const QByteArray &extraHeaders = {}, Phase after = Phase::Closing);
    void finishIfFlushed(QSslSocket *socket);
    void drip(QSslSocket *socket, const QByteArray &rest);
    void forget(QSslSocket *socket);
    // Fills in the request's user and password from its Basic header.
    void decodeCredentials(Request &request) const;
    Content contentFor(const QString &path) const;

    Server *m_server = nullptr;
    QHash<QSslSocket *, Connection> m_connections;
    QHash<QSslSocket *, QString> m_held; // held connections and the path they asked for
    int m_dripMs = 1000;
    QHash<QString, QByteArray> m_files;
    QHash<QString, Switch> m_switches;
    QString m_rootFolder;
    QString m_user;
    QString m_password;
    QByteArray m_charset;
    QVector<Request> m_requests;
    int m_challenges = 0;
    QString m_error;
};
