#pragma once

#include "manifesttrust.h"
#include "networkfault.h"
#include "parsedmanifest.h"
#include "updatefolder.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Where the manifest comes from: the maker's update service, or an update folder in its place.
// It fetches the manifest (and its signature where keys are pinned), checks it and keeps it
// parsed. Each switch of the source numbers its requests anew, so that a reply of an earlier
// source never reaches the offer, the status bar or settled().
class ManifestSource : public QObject
{
    Q_OBJECT

public:
    // How the source reaches the update service; the service client supplies each part.
    struct Service
    {
        // A manager that never follows a redirect and answers the service's login.
        std::function<QNetworkAccessManager *(QObject *owner)> newManager;
        // Sends a GET with the client's TLS set-up and stall time-out.
        std::function<QNetworkReply *(QNetworkAccessManager *manager, const QString &address)>
            send;
        std::function<QString()> address;
        // Why the address must not be asked, or a null fault.
        std::function<NetworkFault()> addressFault;
        // True while a login needs the charset of the service's challenge before it is sent.
        std::function<bool()> challengeUnknown;
        // The challenge a request without credentials met (empty when it met none).
        std::function<void(const QByteArray &challenge)> learnChallenge;
    };

    // Why the last manifest request gave no manifest, or a null problem once one was taken.
    struct Problem
    {
        // "address", "proxy", "unreachable", "tls", "authentication", "service", "stalled"
        // (see NetworkFault::category()), "signature" or "folder"
        QString category;
        QString reason;
        bool isNull() const { return reason.isEmpty(); }
    };

    explicit ManifestSource(Service service, QObject *parent = nullptr);

    // Reads the update folder from the event loop, or asks the service unless its address
    // says why it must not. A login beyond ASCII first learns the charset of the service's
    // challenge (one request without credentials).
    void request();
    // The next request() reads this folder instead of asking the service. Refused (false,
    // problem() says why) while no manifest key is pinned: without TLS the signature is the
    // only trust. Replies of the former source still on their way are dropped, and so is its
    // manifest.
    bool useFolder(const QString &path);
    // The update folder in use, or null while the service is.
    const UpdateFolder *folder() const { return updateFolder ? &*updateFolder : nullptr; }

    // Whether a manifest was taken from the source in use.
    bool isReady() const { return ready; }
    // The manifest in use, parsed once when it was taken; empty while none is.
    const ParsedManifest &manifest() const { return parsed; }
    // Whether the manifest in use passed the signature check of pinned keys.
    bool isSigned() const { return parsed.isSigned(); }
    Problem problem() const { return lastProblem; }
    // The pinned keys and the accepted serials; tests set keys and clock here.
    ManifestTrust &trust() { return manifestTrust; }

    // Whether the faults are said on standard error, as by default; the log keeps them always.
    void setFaultsOnStandardError(bool on) { faultsOnStandardError = on; }

    // A request of the source in use: its reply is current until the source is left.
    QNetworkReply *sendRequest(QNetworkAccessManager *manager, const QString &address);
    bool isCurrent(const QNetworkReply *reply) const;
    // Counts the switches of the source, for work that ends from the event loop.
    quint64 generation() const { return sourceGeneration; }
    // Says a failed request of the source on standard error, in the log and the status bar.
    void reportFault(const QNetworkReply *reply, const NetworkFault &fault,
                     const QString &logPrefix);

    // Test seam: the manager of the manifest requests, to watch their ends.
    QNetworkAccessManager *manifestManager() const { return manifestRequests; }
    // Test seam: puts body in place as the manifest, without a status line or signal; a body
    // that is not ready offers nothing.
    void putForTest(const QByteArray &body, bool isReady, bool isSigned = false);

signals:
    // The source's state in a few words, for the window's status bar.
    void serviceStateChanged(const QString &line);
    // A manifest was taken, before settled().
    void taken();
    // Once for each request(), when it has ended: isReady(), or problem() saying why not.
    void settled();
    // The source in use was left; replies still on their way are dropped.
    void left();

private:
    void leave();
    void sendManifestRequest();
    void challengeLearnt(QNetworkReply *reply);
    void manifestArrived(QNetworkReply *reply);
    void signatureArrived(QNetworkReply *reply);
    void readFolder();
    void accept(const QByteArray &manifest, const QByteArray &signatureFile);
    void take(const QByteArray &manifest, bool isSigned);
    void refuse(const Problem &problem, const QString &statusLine);
    void refuseNotAManifest(const QString &reason, const QString &category);
    void sayFault(const QString &line) const;
    void forget();

    const Service service;
    ManifestTrust manifestTrust;
    QNetworkAccessManager *const manifestRequests;
    QNetworkAccessManager *const signatureRequests;
    // Asks the service's challenge without credentials; its 401 ends it.
    QNetworkAccessManager *const challengeProbe;
    std::optional<UpdateFolder> updateFolder;
    // The manifest whose signature is on its way.
    QByteArray awaitingSignature;
    ParsedManifest parsed;
    bool ready = false;
    Problem lastProblem;
    quint64 sourceGeneration = 0;
    bool faultsOnStandardError = true;
};
