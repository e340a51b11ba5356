#pragma once

#include "entrybodycheck.h"
#include "firmwarecache.h"
#include "firmwaremanifest.h"
#include "replyguard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkReply;
class QTimer;
class UpdateFolder;

// Brings the firmware image of one manifest entry: from the firmware cache when the entry's
// sha256 names bytes kept there, from the update folder when one is in use, else from the
// entry's address. Every image is checked against its entry before it is handed over, so
// nothing unchecked ever reaches a dongle.
class FirmwareSource : public QObject
{
    Q_OBJECT

public:
    // Sends a GET with the client's TLS set-up, login and stall time-out.
    using RequestSender = std::function<QNetworkReply *(const QString &address)>;

    explicit FirmwareSource(RequestSender sendRequest, QObject *parent = nullptr);

    // How long a transfer may take for its size; tests shorten it.
    void setDurationBound(const ReplyGuard::DurationBound &bound) { durationBound = bound; }

    // Ends with exactly one finished(): before fetch() returns when nothing can be fetched,
    // else from the event loop, as a reply's end arrives. folder may be null.
    void fetch(const FirmwareManifest::Entry &entry, bool signedManifest,
               const UpdateFolder *folder);
    // True from fetch() until its finished(), while a transfer or a hand-over is under way.
    bool isPending() const;
    // Stops every transfer (each ends as cancelled) and ends every hand-over not made yet.
    void cancel();

signals:
    // image is empty when it failed; line is the status line, "Download finished" or
    // "Download failed (…)".
    void finished(bool succeeded, const QByteArray &image, const QString &line);
    // Bytes received so far; total is -1 while the length is unknown.
    void progress(qint64 received, qint64 total);
    // A fault of the exchange that says something about the update service.
    void serviceFault(const QString &statusLine);

private:
    void download(const QString &address, const EntryBodyCheck &check);
    void downloadEnded(QNetworkReply *reply, const EntryBodyCheck &check);
    QString replyProblem(QNetworkReply *reply, const QByteArray &body, const EntryBodyCheck &check);
    void takeFromFolder(const UpdateFolder &folder, const FirmwareManifest::Entry &entry);
    // Hands an image over from the event loop, as a reply's end would.
    void deliverLater(const QByteArray &image, const QString &logLine);
    void fail(const QString &problem, QNetworkReply *reply = nullptr);
    void keepInCache(const QByteArray &image);

    const RequestSender sendRequest;
    ReplyGuard::DurationBound durationBound;
    // Shared with every other Flashmate process of the user.
    FirmwareCache cache;
    QList<QNetworkReply *> transfers;
    // One single-shot timer per image from the cache or an update folder on its way.
    QList<QTimer *> deliveries;
};
