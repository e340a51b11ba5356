#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

class QNetworkReply;
class QNetworkRequest;

// Bounds on what the update service may make the tool wait for or hold in memory. A reply
// that breaks one is aborted and then takes its normal failure path; these functions tell
// that path why.
namespace ReplyGuard {

// A transfer that receives nothing for this long is aborted.
constexpr std::chrono::milliseconds stallTimeout{30000};
// The manifest and the list of cars are small documents; anything beyond this is no answer.
constexpr qint64 documentLimit = 16 * 1024 * 1024;

void setStallTimeout(QNetworkRequest &request, std::chrono::milliseconds timeout);

// Aborts the reply as soon as its announced length or its received body exceeds maxBytes.
void limitBody(QNetworkReply *reply, qint64 maxBytes);
// A transfer that trickles in ends as well: it may take `base`, plus `perBlock` for every
// `blockBytes` of its size.
struct DurationBound
{
    std::chrono::milliseconds base{60000};
    std::chrono::milliseconds perBlock{1000};
    qint64 blockBytes = 4096;

    std::chrono::milliseconds forSize(qint64 bytes) const;
};
// Aborts the reply once it has run longer than `bound` allows for its announced length, or
// for assumedBytes while it announces none.
void limitDuration(QNetworkReply *reply, const DurationBound &bound, qint64 assumedBytes);

// Aborts the reply on the technician's behalf.
void cancel(QNetworkReply *reply);

enum class Stop { None, TooLarge, Stalled, Cancelled, TooSlow };
// Why a finished reply was stopped by the tool, if it was.
Stop stopOf(const QNetworkReply *reply);

// What a reply stopped as too slow had got when it was stopped.
struct SlowTransfer
{
    qint64 received = 0;
    qint64 total = 0;   // the announced length, or the assumed one
    qint64 seconds = 0; // how long it had run
};
SlowTransfer slowTransferOf(const QNetworkReply *reply);

} // namespace ReplyGuard
