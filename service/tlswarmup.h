#pragma once

#include <QThread>

#include <functional>
#include <memory>

// Does the process-wide network set-up that the first HTTPS request would otherwise do on the
// thread sending it, on a worker thread instead: loading and initialising the TLS library,
// Qt's default TLS configuration with its cipher lists, and (Qt 5) the bearer plugins that the
// first QNetworkAccessManager loads. Made right after the application object, it runs while
// that thread builds the window; what the first request needs and the worker has not finished
// yet, that request waits for (Qt guards this set-up with its own locks), and nothing else.
//
// `afterLoading`, when given, runs on the worker once the TLS library is loaded (or found
// missing), before the rest of the set-up: the support log names the library from there.
//
//     QApplication application(argc, argv);
//     const SupportLog supportLog;
//     const TlsWarmUp tlsWarmUp(&SupportLog::logTlsLibrary);
class TlsWarmUp
{
public:
    explicit TlsWarmUp(std::function<void()> afterLoading = {});
    // Waits for the worker: it must not outlive the application object.
    ~TlsWarmUp();
    TlsWarmUp(const TlsWarmUp &) = delete;
    TlsWarmUp &operator=(const TlsWarmUp &) = delete;

    // Blocks until the worker is done.
    void wait() const;

private:
    std::unique_ptr<QThread> worker;
};
