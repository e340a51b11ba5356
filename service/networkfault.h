#pragma once

#include <QString>

class QNetworkReply;

// What went wrong with a request to the update service, named for what it is: the proxy, the
// service's name, the connection, the certificate, the login, the service's answer, the
// transfer, or the address in the settings. The window, the companion and the support log all
// take their texts from here.
//
//     QNetworkReply *reply = manager->get(request);
//     NetworkFault::watch(reply); // right away: the certificate problems come before the end
//     ...
//     const NetworkFault fault = NetworkFault::ofReply(reply, NetworkFault::Exchange::Manifest);
//     if (!fault.isNull()) qInfo() << fault.reason();
class NetworkFault
{
public:
    enum class Kind {
        None,
        BadAddress,      // the address is no URL at all
        InsecureAddress, // a URL, but not https
        ProxyNotFound,
        ProxyRefused,
        ProxyLoginRequired, // 407, and the proxy setting carries no login
        ProxyLoginRefused,  // 407 to the login of the proxy setting
        ServiceNotFound,
        ConnectionRefused,
        TimedOut,    // no connection within the time-out
        Unreachable, // the connection failed otherwise
        Certificate,
        Handshake, // TLS failed for another reason than the certificate
        LoginRefused,
        HttpStatus,
        ServiceError, // any other failure of the exchange
        Stalled,
        TooSlow,
        TooLarge,
        Cancelled,
    };
    // What was asked: the texts of a body too large differ.
    enum class Exchange { Manifest, Firmware, ListOfCars };

    NetworkFault() = default;

    // Keeps what the reply's error alone does not tell: the certificate problems of its
    // handshake, whether the connection got through, and the proxy it takes.
    static void watch(QNetworkReply *reply);
    // The fault of a finished reply, or a null one when it has none (any HTTP status that is
    // not an error included).
    static NetworkFault ofReply(const QNetworkReply *reply, Exchange exchange);
    // What is wrong with the service address taken from `origin` (a settings file, or e.g.
    // "the build's default"), or a null fault when it may be asked.
    static NetworkFault ofAddress(const QString &address, const QString &origin);

    bool isNull() const { return kind_ == Kind::None; }
    Kind kind() const { return kind_; }
    // The companion's JSON "problem": "address", "proxy", "unreachable", "tls",
    // "authentication", "service" or "stalled".
    QString category() const;
    // One line with the system's detail, for standard error, the log and the companion.
    QString reason() const { return reason_; }
    // "Update service: ..." for the window's status bar, with a hint where there is one.
    QString statusLine() const;

    // "Update service: connected"
    static QString connectedLine();

private:
    NetworkFault(Kind kind, const QString &reason, const QString &summary);

    Kind kind_ = Kind::None;
    QString reason_;
    // The status line's words after "Update service: ".
    QString summary_;
};
