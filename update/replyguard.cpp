#include "replyguard.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace ReplyGuard {

namespace {

const char stopProperty[] = "flashmateStop";

void stop(QNetworkReply *reply, Stop why)
{
    if (reply->isFinished())
        return;
    reply->setProperty(stopProperty, int(why));
    reply->abort();
}

} // namespace

void setStallTimeout(QNetworkRequest &request, std::chrono::milliseconds timeout)
{
    request.setTransferTimeout(int(timeout.count()));
}

void limitBody(QNetworkReply *reply, qint64 maxBytes)
{
    // Checked as the headers arrive, so an oversized body is refused before any of it is
    // buffered, and again as data comes in, for a service that announces no length.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            stop(reply, Stop::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes)
                             stop(reply, Stop::TooLarge);
                     });
}

void cancel(QNetworkReply *reply)
{
    stop(reply, Stop::Cancelled);
}

Stop stopOf(const QNetworkReply *reply)
{
    const QVariant why = reply->property(stopProperty);
    if (why.isValid())
        return Stop(why.toInt());
    // The transfer time-out aborts the reply itself; nothing else cancels one of ours.
    if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError)
        return Stop::Stalled;
    return Stop::None;
}

} // namespace ReplyGuard
