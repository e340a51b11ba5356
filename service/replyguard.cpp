/*
 * Aborts network replies that grow too large, run too long or are cancelled, and keeps the reason
 * on the reply itself. The limits hang on the reply's own signals, and the stop reason and the
 * figures of a slow transfer are stored as dynamic properties, so no separate table is needed.
 * Code that handles the finished reply asks stopOf() first, and slowTransferOf() when the answer
 * is TooSlow.
 */
#include "replyguard.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace ReplyGuard {

namespace {

const char stopProperty[] = "flashmateStop";
const char receivedProperty[] = "flashmateReceived";
const char totalProperty[] = "flashmateTotal";
const char secondsProperty[] = "flashmateSeconds";

void stop(QNetworkReply *reply, Stop why)
{
    // A finished reply keeps its outcome, so a late cancel() does not turn a complete answer into
    // a stopped one.
    if (reply->isFinished())
        return;
    // Set before abort(), because abort() emits finished() and a handler may ask stopOf() at once.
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

std::chrono::milliseconds DurationBound::forSize(qint64 bytes) const
{
    // Rounds up to whole blocks. With the defaults, 10000 bytes give 14095 / 4096 = 3 blocks, so
    // 63 s; zero or negative sizes give the base alone.
    const qint64 blocks = blockBytes > 0 ? (qMax<qint64>(bytes, 0) + blockBytes - 1) / blockBytes
                                         : 0;
    return base + perBlock * blocks;
}

void limitDuration(QNetworkReply *reply, const DurationBound &bound, qint64 assumedBytes)
{
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    auto total = std::make_shared<qint64>(assumedBytes);
    auto received = std::make_shared<qint64>(0);
    // Time already spent counts. With the default bound and 4096 assumed bytes the timer starts at
    // 61 s; if the headers announce 8192 after 5 s, it restarts with 62 - 5 = 57 s.
    const auto arm = [deadline, started, bound, total] {
        const qint64 left = bound.forSize(*total).count() - started->elapsed();
        deadline->start(int(qMax<qint64>(left, 0)));
    };
    arm();
    // The announced length replaces the assumed one, as soon as the headers say it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, deadline, [reply, total, arm] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            *total = length.toLongLong();
            arm();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, deadline,
                     [received](qint64 got, qint64) { *received = got; });
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, started, total, received] {
        // Written even if the reply has already finished, so these figures mean something only
        // when stopOf() returns TooSlow.
        reply->setProperty(receivedProperty, *received);
        reply->setProperty(totalProperty, *total);
        reply->setProperty(secondsProperty, started->elapsed() / 1000);
        stop(reply, Stop::TooSlow);
    });
}

SlowTransfer slowTransferOf(const QNetworkReply *reply)
{
    SlowTransfer slow;
    slow.received = reply->property(receivedProperty).toLongLong();
    slow.total = reply->property(totalProperty).toLongLong();
    slow.seconds = reply->property(secondsProperty).toLongLong();
    return slow;
}

void cancel(QNetworkReply *reply)
{
    stop(reply, Stop::Cancelled);
}

Stop stopOf(const QNetworkReply *reply)
{
    // Must come before the error check: stop() also ends in a cancelled error, which would
    // otherwise read as Stalled.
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
