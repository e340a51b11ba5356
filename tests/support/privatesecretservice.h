#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>

class QTemporaryDir;

// A Secret Service of the test's own: a private D-Bus session bus (dbus-daemon) and an unlocked
// gnome-keyring-daemon on it (or a keyring that never answers, Keyring::Silent), with every file of both in a temporary folder, so that tests
// running side by side never meet, and the keyring of whoever runs them is never touched.
//
// While it runs, the process's DBUS_SESSION_BUS_ADDRESS names its bus. Start it before anything
// in the process asks for the session bus: the bus libraries keep the first connection they
// make. stop() (also run by the destructor) ends both daemons, by their own processes only,
// and puts the variable back.
class PrivateSecretService
{
public:
    static constexpr std::chrono::milliseconds startTimeout{15000};

    enum class Keyring {
        GnomeKeyring, // a real keyring, unlocked
        Silent,       // owns the Secret Service's name and never answers a call
    };

    explicit PrivateSecretService(Keyring kind = Keyring::GnomeKeyring);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService &) = delete;
    PrivateSecretService &operator=(const PrivateSecretService &) = delete;

    // Empty when this machine has the programs, otherwise what is missing (for QSKIP).
    static QString unavailableReason();

    bool start();
    void stop();
    QString errorString() const { return error; }
    QString busAddress() const { return address; }

private:
    bool fail(const QString &message);
    bool secretServiceRegistered() const;

    const Keyring kind;
    std::unique_ptr<QTemporaryDir> folder;
    QProcess bus;
    QProcess keyring;
    QString address;
    QString error;
    bool environmentChanged = false;
    bool hadAddress = false;
    QByteArray savedAddress;
};
