#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

// The technician's login to the update service: the password in the system keyring (Secret
// Service on Linux, Credential Manager on Windows, through QtKeychain), the user name in the
// user's own settings file. Every call is synchronous and may be made from a QCoreApplication
// program: keyring requests run in a local event loop. Messages are meant to be shown as they
// are; none carries the password or the user name.
class ServiceCredentials
{
public:
    struct Result
    {
        bool ok = false;
        bool storedInFile = false; // login only: the password went to the settings file
        QString message;
        // The message sentence by sentence, English, each a line that the companion can show
        // in the technician's language.
        QStringList sentences;
    };

    struct KeyringEntry
    {
        enum class State {
            Found,       // password holds the keyring's entry
            NotFound,    // the keyring answered and holds none for this user name
            Unavailable, // no keyring can be reached (or the keyring is not used)
            Failed,      // the keyring answered with an error, or not in time
        };
        State state = State::Unavailable;
        QString password;
        QString problem; // why it is not Found, for the log
    };

    // A keyring request may wait for the technician to unlock the keyring.
    static constexpr std::chrono::seconds keyringTimeout{120};
    static constexpr char defaultKeyringService[] = "Brevant Flashmate";

    // Stores the password in the keyring and the user name in the user's settings file, and
    // takes any password out of that file. When no keyring can be reached it says so and stores
    // nothing, unless storeInFile allows user name and password to go to the user's settings
    // file instead, made readable by its owner only.
    static Result login(const QString &userName, const QString &password, bool storeInFile);
    // Forgets user name and password: the keyring's entry for the configured user name, and
    // both keys in the user's settings file.
    static Result logout();
    // Stores a password in the keyring under `key` and nowhere else: without a keyring nothing
    // is stored. `what` names the password in the sentences ("the history server's password").
    static Result storeInKeyring(const QString &key, const QString &password, const QString &what);
    // What the keyring holds for userName; used by UpdateServiceSettings::load().
    static KeyringEntry readKeyring(const QString &userName);
    // The same without waiting: `done` runs once, from context's event loop, with the
    // keyring's answer or, after keyringWait(), with State::Failed. Nothing runs once context
    // is gone.
    static void readKeyringLater(const QString &userName, QObject *context,
                                 std::function<void(const KeyringEntry &)> done);

    // The keyring's namespace of entries, defaultKeyringService unless set. Tests use one of
    // their own; an empty name leaves the keyring out altogether.
    static QString keyringService();
    static void setKeyringService(const QString &service);
    // How long a keyring request may take, keyringTimeout unless set; tests shorten it.
    static std::chrono::milliseconds keyringWait();
    static void setKeyringWait(std::chrono::milliseconds wait);
};
