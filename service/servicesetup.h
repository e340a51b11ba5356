#pragma once

#include "servicecredentials.h"
#include "updateservicesettings.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>

#include <memory>

class QThread;

// Finishes the update service's settings without holding up the window: the extra CA file is
// read and merged with the system's roots on a worker thread, and the password is asked of the
// keyring without waiting for it (a locked keyring may prompt for minutes), falling back to the
// settings files as UpdateServiceSettings::load() does. ready() comes once both are done.
//
//     ServiceSetUp *setUp = new ServiceSetUp(UpdateServiceSettings::load(
//         UpdateServiceSettings::Reading::SettingsOnly), this);
//     connect(setUp, &ServiceSetUp::ready, this, [=] { ... setUp->settings() ... });
//     setUp->start();
class ServiceSetUp : public QObject
{
    Q_OBJECT

public:
    // `settings` as read with Reading::SettingsOnly.
    explicit ServiceSetUp(const UpdateServiceSettings &settings, QObject *parent = nullptr);
    // Waits for the worker, which only reads files.
    ~ServiceSetUp() override;

    void start();
    bool isReady() const { return caDone && passwordDone; }
    // Complete once ready: the password and the CA file's certificates filled in.
    const UpdateServiceSettings &settings() const { return finished; }
    // The system's roots and the CA file's, or empty when no CA file gave a certificate.
    const QList<QSslCertificate> &trustedCertificates() const { return trusted; }
    // Whether the keyring answered (found or not) before its time-out.
    bool keyringAnswered() const { return finished.keyringAnswered; }

signals:
    void ready();

private:
    void caCertificatesRead(const UpdateServiceSettings &withCertificates,
                            const QList<QSslCertificate> &merged);
    void keyringRead(const ServiceCredentials::KeyringEntry &entry);
    void finishIfDone();

    UpdateServiceSettings finished;
    QList<QSslCertificate> trusted;
    std::unique_ptr<QThread> worker;
    bool caDone = false;
    bool passwordDone = false;
    bool readySent = false;
};
