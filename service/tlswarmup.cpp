#include "tlswarmup.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

void warmUp(const std::function<void()> &afterLoading)
{
    // Loads the TLS library (Qt 6: its TLS backend plugin first) and initialises it.
    const bool loaded = QSslSocket::supportsSsl();
    if (afterLoading)
        afterLoading();
    if (!loaded)
        return;
    // Qt's default configuration and its cipher and curve lists, which every request copies.
    QSslConfiguration::defaultConfiguration();
    // Qt 5's first QNetworkAccessManager of the process loads the bearer plugins and starts
    // their thread; later ones reuse them. Qt 6 has no bearer management; there it costs little.
    const QNetworkAccessManager manager;
}

} // namespace

TlsWarmUp::TlsWarmUp(std::function<void()> afterLoading)
    : worker(QThread::create(warmUp, std::move(afterLoading)))
{
    worker->setObjectName(QStringLiteral("TLS warm-up"));
    worker->start();
}

TlsWarmUp::~TlsWarmUp()
{
    wait();
}

void TlsWarmUp::wait() const
{
    worker->wait();
}
