#pragma once

#include "firmwaremanifest.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ManifestSource;
class QNetworkAccessManager;
class QNetworkReply;

// The list of cars that the manifest offers as the entry "toneliftlistofcars": fetched from the
// manifest's source when its version is above the one the caller knows, and checked against
// the entry like a firmware file. A reply of a source left since is dropped.
class ListOfCars : public QObject
{
    Q_OBJECT

public:
    // The list's requests go through manager, as requests of source.
    ListOfCars(ManifestSource &source, QNetworkAccessManager *manager,
               QObject *parent = nullptr);

    // Checks the list against knownVersion once the next manifest is taken.
    void request(qint64 knownVersion);
    // Fetches the list when the manifest in use offers one newer than knownVersion.
    void check(qint64 knownVersion);

    // The last list taken; empty after a list that failed.
    QByteArray data() const { return list; }
    // Whether request() waits for a manifest, and the version it knows.
    bool isRequested() const { return requested; }
    qint64 requestedVersion() const { return knownVersion; }

    // Test seam: the manager of the list's requests, to watch them.
    QNetworkAccessManager *manager() const { return requests; }
    // Test seam: a list taken earlier.
    void putForTest(const QByteArray &body) { list = body; }
    // Test seam: later requests go through another manager, which never answers them.
    void routeForTest(QNetworkAccessManager *other) { requests = other; }

signals:
    void available();

private:
    void arrived(QNetworkReply *reply);
    void takeFromFolder(const FirmwareManifest::Entry &entry);
    // The list, unless problem says why it must not be taken.
    void take(const QByteArray &body, const QString &problem);
    void abortRequests();

    ManifestSource &source;
    QNetworkAccessManager *requests;
    QByteArray list;
    qint64 knownVersion = 0;
    bool requested = false;
};
