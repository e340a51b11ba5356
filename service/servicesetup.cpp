/*
 * Completes the service settings in two independent steps that may end in either order, and emits
 * ready() once after both. The worker thread handles a copy and posts its result back, so the
 * members change only in this object's thread.
 */
#include "servicesetup.h"

#include "cacertificates.h"
#include "qtcompat.h"
#include "updatelogging.h"

#include <QMetaObject>
#include <QTextStream>
#include <QThread>

#include <cstdio>

ServiceSetUp::ServiceSetUp(const UpdateServiceSettings &settings, QObject *parent)
    : QObject(parent)
    , finished(settings)
{
}

ServiceSetUp::~ServiceSetUp()
{
    // The worker's lambda uses this object, so the thread must end before the members go.
    if (worker)
        worker->wait();
}

void ServiceSetUp::start()
{
    if (finished.caCertificatesFile.isEmpty()) {
        // No finishIfDone() is needed here, because the password is still outstanding and
        // keyringRead() makes that call.
        caDone = true;
    } else {
        const UpdateServiceSettings files = finished;
        worker.reset(QThread::create([this, files] {
            UpdateServiceSettings settings = files;
            QTextStream standardError(stderr);
            QtCompat::useUtf8(standardError);
            settings.readCaCertificates(standardError);
            const QList<QSslCertificate> merged =
                settings.caCertificates.isEmpty()
                    ? QList<QSslCertificate>()
                    : CaCertificates::withSystemRoots(settings.caCertificates);
            // Handed to this object's thread; dropped if the object is gone by then.
            QMetaObject::invokeMethod(
                this, [this, settings, merged] { caCertificatesRead(settings, merged); },
                Qt::QueuedConnection);
        }));
        worker->start();
    }
    ServiceCredentials::readKeyringLater(
        finished.userName, this,
        [this](const ServiceCredentials::KeyringEntry &entry) { keyringRead(entry); });
}

void ServiceSetUp::caCertificatesRead(const UpdateServiceSettings &withCertificates,
                                      const QList<QSslCertificate> &merged)
{
    // Only the certificates are taken over; copying the whole settings would overwrite a password
    // that arrived meanwhile.
    finished.caCertificates = withCertificates.caCertificates;
    trusted = merged;
    caDone = true;
    finishIfDone();
}

void ServiceSetUp::keyringRead(const ServiceCredentials::KeyringEntry &entry)
{
    finished.takeKeyringEntry(entry);
    // Covers every keyring outcome that yields no password, a time-out included.
    if (finished.password.isEmpty()) {
        QTextStream standardError(stderr);
        QtCompat::useUtf8(standardError);
        finished.readPasswordFromFiles(standardError);
    }
    passwordDone = true;
    finishIfDone();
}

void ServiceSetUp::finishIfDone()
{
    if (!isReady() || readySent)
        return;
    readySent = true;
    emit ready();
}
