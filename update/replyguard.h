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
// Aborts the reply on the technician's behalf.
void cancel(QNetworkReply *reply);

enum class Stop { None, TooLarge, Stalled, Cancelled };
// Why a finished reply was stopped by the tool, if it was.
Stop stopOf(const QNetworkReply *reply);

} // namespace ReplyGuard
