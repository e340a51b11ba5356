/*
 * Brings up a private D-Bus bus with a keyring on it, points this process at that bus, and undoes
 * it all again. start() depends on its order: the folder, the bus, the address the bus prints, the
 * keyring with that address in its environment, then the process's own variable, and last a wait
 * until the Secret Service name is owned. Its failures go through fail(), which calls stop(), so
 * stop() has to cope with a start that got only part of the way.
 */
#include "privatesecretservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString busProgram = QStringLiteral("dbus-daemon");
const QString keyringProgram = QStringLiteral("gnome-keyring-daemon");
const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
const QByteArray addressVariable = "DBUS_SESSION_BUS_ADDRESS";
// The keyring file is made with it; it never leaves the temporary folder.
const QByteArray unlockPassword = "private-keyring-of-the-test";
// A daemon that ignores the polite request costs this long before it is killed, so stop() can take
// about twice this when both hang.
constexpr std::chrono::milliseconds stopTimeout{5000};

// A process that was never started, or has already ended, is left alone, which lets stop() run
// after any partial start. The wait after kill() collects the ended process.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(int(stopTimeout.count()))) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

PrivateSecretService::PrivateSecretService(Keyring kind)
    : kind(kind)
{
}

PrivateSecretService::~PrivateSecretService()
{
    stop();
}

QString PrivateSecretService::unavailableReason()
{
    QStringList missing;
    for (const QString &program : {busProgram, keyringProgram}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing << program;
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("needs %1 (Debian packages dbus-daemon and gnome-keyring)")
        .arg(missing.join(QStringLiteral(", ")));
}

bool PrivateSecretService::start()
{
    const QString missing = unavailableReason();
    if (!missing.isEmpty())
        return fail(missing);
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(folder->errorString()));
    const QDir root(folder->path());
    for (const char *name : {"home", "data", "config", "run"}) {
        if (!root.mkpath(QLatin1String(name)))
            return fail(
                QStringLiteral("cannot create %1").arg(root.filePath(QLatin1String(name))));
    }
    // The XDG base directory specification wants a runtime directory open to its owner only
    // (0700), whereas mkpath() leaves the mode to the umask.
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner
                                                                    | QFileDevice::WriteOwner
                                                                    | QFileDevice::ExeOwner);

    // The bus listens in the folder, so its address is this test's alone.
    bus.setProgram(QStandardPaths::findExecutable(busProgram));
    // With --nofork the daemon stays the direct child of this QProcess, so ending that process
    // ends the bus itself. --print-address=1 sends the address to standard output, where it is
    // read below.
    bus.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
         QStringLiteral("--print-address=1"),
         QStringLiteral("--address=unix:path=") + root.filePath(QStringLiteral("bus"))});
    // Kept apart so that a warning on standard error can't be taken for the address line.
    bus.setProcessChannelMode(QProcess::SeparateChannels);
    bus.start();
    if (!bus.waitForStarted(int(startTimeout.count())))
        return fail(QStringLiteral("dbus-daemon does not start: %1").arg(bus.errorString()));
    // Output may arrive in pieces, so this waits for a whole line. The time-out applies to each
    // wait, and a bus that exits early makes the wait fail.
    while (!bus.canReadLine()) {
        if (!bus.waitForReadyRead(int(startTimeout.count())))
            return fail(QStringLiteral("dbus-daemon names no address: %1")
                            .arg(QString::fromLocal8Bit(bus.readAllStandardError())));
    }
    address = QString::fromLocal8Bit(bus.readLine()).trimmed();

    // A copy for the keyring alone; the test process's own variable changes further down, once
    // both daemons have started.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(addressVariable), address);
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    // No prompt may pop up on a desktop of whoever runs the tests.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    keyring.setProcessEnvironment(environment);
    keyring.setProcessChannelMode(QProcess::MergedChannels);
    if (kind == Keyring::Silent) {
        keyring.setProgram(QStringLiteral(FLASHMATE_SILENTSECRETS_PATH));
        keyring.start();
        if (!keyring.waitForStarted(int(startTimeout.count())))
            return fail(QStringLiteral("flashmate-silentsecrets does not start: %1")
                            .arg(keyring.errorString()));
    } else {
        keyring.setProgram(QStandardPaths::findExecutable(keyringProgram));
        // --unlock reads the password of a new login keyring from standard input up to its
        // end.
        keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                              QStringLiteral("--components=secrets")});
        keyring.start();
        if (!keyring.waitForStarted(int(startTimeout.count())))
            return fail(QStringLiteral("gnome-keyring-daemon does not start: %1")
                            .arg(keyring.errorString()));
        keyring.write(unlockPassword);
        // Takes effect only after the buffered password has been written, and gives the daemon the
        // end of input it reads up to.
        keyring.closeWriteChannel();
    }

    // qgetenv() returns an empty array for an unset variable as well as for an empty one, so
    // presence is recorded separately for stop() to restore either case exactly.
    hadAddress = qEnvironmentVariableIsSet(addressVariable.constData());
    savedAddress = qgetenv(addressVariable.constData());
    qputenv(addressVariable.constData(), address.toLocal8Bit());
    // Tells stop() that there is something to put back; a failure before this point leaves the
    // variable untouched.
    environmentChanged = true;

    // A started process does not yet own its name on the bus, so the bus is asked repeatedly until
    // it does.
    if (!QTest::qWaitFor([this] { return secretServiceRegistered(); }, int(startTimeout.count())))
        return fail(QStringLiteral("%1 did not come up on the bus: %2")
                        .arg(keyring.program(), QString::fromLocal8Bit(keyring.readAll())));
    return true;
}

bool PrivateSecretService::secretServiceRegistered() const
{
    if (keyring.state() != QProcess::Running)
        return false;
    // A connection of its own: asking the process's session bus connection would make it.
    const QString name = QStringLiteral("flashmate-private-secret-service-probe");
    bool registered = false;
    {
        // This object must be gone before disconnectFromBus(), because Qt keeps the connection
        // open while a copy of it remains; hence the inner block. isConnected() is tested first
        // since interface() is null without a connection.
        QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        registered = connection.isConnected()
                     && connection.interface()->isServiceRegistered(secretServiceName);
    }
    QDBusConnection::disconnectFromBus(name);
    return registered;
}

void PrivateSecretService::stop()
{
    // The keyring goes first, while the bus it is connected to still runs.
    endProcess(keyring);
    endProcess(bus);
    if (environmentChanged) {
        if (hadAddress)
            qputenv(addressVariable.constData(), savedAddress);
        else
            qunsetenv(addressVariable.constData());
        // Makes a second call harmless, such as the destructor's after an explicit stop() or a
        // failed start().
        environmentChanged = false;
    }
    // Last, because both daemons keep files in the folder while they run.
    folder.reset();
}

bool PrivateSecretService::fail(const QString &message)
{
    error = message;
    stop();
    return false;
}
