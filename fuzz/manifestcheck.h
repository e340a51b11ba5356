#pragma once

#include "onlineupdate.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>

// Takes the place of the update client's list-of-cars and firmware managers: it notes each
// request and answers it at once with a refused reply of its own, so no request can open a
// connection or read a local file, whatever scheme and address the input names.
class RefusingNetworkAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // The addresses asked for since the last call, and the replies handed out for them gone.
    QList<QUrl> takeRequests();

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QList<QUrl> requested;
    QList<QNetworkReply *> replies;
};

// Runs the update client's manifest lookups on one input as the stored manifest body. Shared by
// the fuzzer and the regression test, so a reproducer kept from the fuzzer fails the test for
// the same reason.
class ManifestCheck
{
public:
    ManifestCheck();

    // Every broken promise of the lookups for this input; empty when they kept them all.
    QStringList check(const QByteArray &input);

private:
    QStringList checkUpdateText(const QString &articleNumber);
    QStringList checkListOfCars();
    void drainEvents();

    RefusingNetworkAccessManager listOfCarsRequests;
    RefusingNetworkAccessManager firmwareRequests;
    onlineupdate update;
};
