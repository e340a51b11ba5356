// The login in the system keyring against a real Secret Service: a private D-Bus session bus
// with an unlocked gnome-keyring-daemon, started by the test itself.

#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "loadedsettings.h"
#include "mainwindow.h"
#include "privatesecretservice.h"
#include "servicecredentials.h"
#include "testfiles.h"
#include "updateservicesettings.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>

namespace {

// Both strings double as search terms in verifyNoSecret(), so they must stay distinctive enough
// not to turn up in ordinary message text. initTestCase() gives the same pair to the HTTPS
// service.
const QString serviceUser = QStringLiteral("svc-tech-7431");
const QString servicePassword = QStringLiteral("Kr8-login!pass#2");
// Each source of a password has a value of its own, so a comparison shows whether the keyring, the
// user's file or the system-wide file supplied it.
const QString filePassword = QStringLiteral("File-pw-0600#77");
const QString systemPassword = QStringLiteral("System-pw-0600#9");
const QString userNameKey = QString::fromLatin1(UpdateServiceSettings::userNameKey);
const QString passwordKey = QString::fromLatin1(UpdateServiceSettings::passwordKey);
constexpr int replyTimeoutMs = 15000;
// Applied once to the start and once more to the end of a probe, so a single run can take up to
// twice this long.
constexpr int probeTimeoutMs = 60000;
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

using State = ServiceCredentials::KeyringEntry::State;

// The settings isolated as everywhere, but with the (private) keyring in use, in a namespace
// of entries of the running test row alone.
struct Desk
{
    // The member settings is built before this body runs, so the files are already isolated here.
    // The service name is set for the whole process and stays until the next Desk replaces it.
    Desk()
    {
        // For the first row of login() this gives "Flashmate test login fresh settings". A test
        // without rows has a null tag, which becomes an empty string and leaves the name ending in
        // a space.
        keyringService = QStringLiteral("Flashmate test %1 %2")
                             .arg(QLatin1String(QTest::currentTestFunction()),
                                  QLatin1String(QTest::currentDataTag()));
        ServiceCredentials::setKeyringService(keyringService);
    }

    // Opens the one file by its path, so QSettings adds no fallback to the organisation or
    // system-wide files. An invalid value therefore means that the key is absent from the user's
    // own file.
    QVariant userValue(const QString &key) const
    {
        QSettings user(settings.userFile(), QSettings::IniFormat);
        return user.value(key);
    }

    IsolatedSettings settings;
    QString keyringService;
};

// A failing QVERIFY2 returns from this helper alone: the test is marked as failed, but its calling
// function goes on with the next line.
void verifyNoSecret(const QString &message)
{
    QVERIFY2(!message.contains(servicePassword), qPrintable(message));
    QVERIFY2(!message.contains(serviceUser), qPrintable(message));
}

struct ProbeRun
{
    // Stays -1 when the probe does not start, runs out of time or crashes, so it matches neither
    // of the codes 0 and 1 that noKeyring() expects.
    int exitCode = -1;
    QString message;
};

// One command in a process without any keyring: its session bus address leads nowhere and it
// has no display to start one with.
ProbeRun runWithoutKeyring(const Desk &desk, const QStringList &command, const QString &input)
{
    QTemporaryDir nowhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is set to a dead path and not just removed, since D-Bus libraries look for a
    // default session bus when it is unset. The folder is new and empty, so no socket can exist at
    // that path.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // The probe gets the folders and the service name of the desk ahead of its command. What it
    // stores can then be looked up from this process with loadSettings() and readKeyring().
    probe.start(
        QStringLiteral(FLASHMATE_CREDENTIALS_PROBE),
        QStringList{desk.settings.userFolder(), desk.settings.systemFolder(), desk.keyringService}
            + command);
    ProbeRun run;
    if (!probe.waitForStarted(probeTimeoutMs))
        return run;
    probe.write(input.toUtf8());
    // Marks the end of the input, so a read up to the end of standard input can return. QProcess
    // closes the channel once the text written before has gone out.
    probe.closeWriteChannel();
    if (!probe.waitForFinished(probeTimeoutMs)) {
        probe.kill();
        // Collects the killed process before the QProcess is destroyed; a QProcess destroyed while
        // its process still runs prints a warning and has to end it itself.
        probe.waitForFinished();
        return run;
    }
    // exitCode() is meaningful after a normal exit alone, so a crash is turned into -1.
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.message = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    return run;
}

} // namespace

// The keyring daemon and the HTTPS service are started once and shared by the tests. What keeps
// the tests apart is the Desk each one creates, with its own settings files and keyring service
// name; a test that touched either without a Desk would meet the entries of the one before.
class ServiceCredentialsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void login_data();
    void login();
    void windowReadsTheKeyring();
    void logout_data();
    void logout();
    void noKeyring_data();
    void noKeyring();
    void readableOrganisationFileRefused();
    void emptyLoginRefused_data();
    void emptyLoginRefused();

private:
    // Stays null when initTestCase() skips, which the reset() in cleanupTestCase() tolerates.
    std::unique_ptr<PrivateSecretService> secrets;
    HttpsUpdateService service;
};

void ServiceCredentialsTest::initTestCase()
{
    // A skip here skips every test of the class, so a machine without the needed programs reports
    // a reason and not a row of failures.
    const QString missing = PrivateSecretService::unavailableReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    // Before anything in this process asks for a session bus.
    secrets = std::make_unique<PrivateSecretService>();
    QVERIFY2(secrets->start(), qPrintable(secrets->errorString()));

    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    // Nothing has to answer at the firmware's address: the tests here go no further than the
    // manifest itself.
    service.setManifest("<firmware><model id=\"58012\" version=\"1.05\" "
                        "url=\"https://127.0.0.1:1/fw.bin\"/></firmware>");
}

void ServiceCredentialsTest::cleanupTestCase()
{
    secrets.reset();
}

void ServiceCredentialsTest::login_data()
{
    QTest::addColumn<bool>("passwordInFile"); // the user's file held one before

    QTest::newRow("fresh settings") << false;
    QTest::newRow("password moved out of the user's file") << true;
}

void ServiceCredentialsTest::login()
{
    QFETCH(bool, passwordInFile);

    Desk desk;
    if (passwordInFile) {
        desk.settings.setUser(passwordKey, filePassword);
        // The mode can be set only once the file exists, so this check also proves that setUser()
        // has written it to disk.
        QVERIFY(QFile::setPermissions(desk.settings.userFile(), ownerOnly));
    }

    const ServiceCredentials::Result result =
        ServiceCredentials::login(serviceUser, servicePassword, false);
    QVERIFY2(result.ok, qPrintable(result.message));
    QVERIFY(!result.storedInFile);
    QVERIFY2(result.message.contains(QLatin1String("system keyring (Secret Service)")),
             qPrintable(result.message));
    QVERIFY2(result.message.contains(desk.settings.userFile()), qPrintable(result.message));
    // Compares two booleans, so it fails both when a removal goes unmentioned and when one is
    // claimed that did not happen.
    QCOMPARE(result.message.contains(QLatin1String("Removed the password")), passwordInFile);
    verifyNoSecret(result.message);

    const ServiceCredentials::KeyringEntry entry = ServiceCredentials::readKeyring(serviceUser);
    QCOMPARE(entry.state, State::Found);
    QCOMPARE(entry.password, servicePassword);
    // Entries are kept per user name: asking for another one must give NotFound, not the password
    // just stored.
    QCOMPARE(ServiceCredentials::readKeyring(QStringLiteral("someone-else")).state,
             State::NotFound);

    QCOMPARE(desk.userValue(userNameKey).toString(), serviceUser);
    QVERIFY(!desk.userValue(passwordKey).isValid());
    // The raw bytes are searched as well as the key, since a password could survive under another
    // key. This works because neither password holds a character that the INI format would escape.
    const QByteArray file = readFile(desk.settings.userFile());
    QVERIFY(!file.contains(servicePassword.toUtf8()));
    QVERIFY(!file.contains(filePassword.toUtf8()));
}

void ServiceCredentialsTest::windowReadsTheKeyring()
{
    Desk desk;
    desk.settings.setUser(QStringLiteral("UpdateService/baseUrl"), service.baseUrl().toString());
    // A password of the settings files is only the fallback: the keyring's wins.
    desk.settings.setSystem(passwordKey, systemPassword);
    // Owner-only, so that this password would be accepted if the keyring did not come first. With
    // a readable file the test could not tell precedence from refusal.
    QVERIFY(QFile::setPermissions(desk.settings.systemFile(), ownerOnly));
    const ServiceCredentials::Result result =
        ServiceCredentials::login(serviceUser, servicePassword, false);
    QVERIFY2(result.ok, qPrintable(result.message));

    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.warnings, QString());
    QCOMPARE(loaded.settings.userName, serviceUser);
    QCOMPARE(loaded.settings.password, servicePassword);

    MainWindow window;
    // The window asks for the manifest without a call from the test. Its reply is delivered by the
    // event loop, which runs in wait() below, so a spy attached after the constructor still sees
    // the signal.
    QSignalSpy manifestDone(window.updater->manifestManager(), &QNetworkAccessManager::finished);
    QVERIFY(manifestDone.wait(replyTimeoutMs));
    QCOMPARE(window.updater->userName(), serviceUser);
    QCOMPARE(window.updater->password(), servicePassword);
    QVERIFY(window.updater->manifestReady());
    // constLast() needs a non-empty list; the manifestReady() check above guarantees that at least
    // one request arrived.
    QVERIFY(service.requests().constLast().authorized);
}

void ServiceCredentialsTest::logout_data()
{
    QTest::addColumn<bool>("loggedIn");       // through login(): keyring entry and user name
    QTest::addColumn<bool>("passwordInFile"); // the user's file holds user name and password
    QTest::addColumn<bool>("systemPassword"); // the system-wide file holds one
    QTest::addColumn<QString>("said");        // a part of the message

    QTest::newRow("after login") << true << false << false
                                 << QStringLiteral("Removed the password from the system keyring");
    QTest::newRow("password in the user's file only")
        << false << true << false << QStringLiteral("held no password");
    QTest::newRow("system-wide file keeps its password")
        << true << false << true << QStringLiteral("still holds a password");
}

void ServiceCredentialsTest::logout()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, passwordInFile);
    // This local hides the constant of the same name, which is why the password itself is written
    // ::systemPassword below.
    QFETCH(bool, systemPassword);
    QFETCH(QString, said);

    Desk desk;
    if (loggedIn) {
        const ServiceCredentials::Result result =
            ServiceCredentials::login(serviceUser, servicePassword, false);
        QVERIFY2(result.ok, qPrintable(result.message));
    }
    // Comes after the login because login() removes a password from the user's file. In the other
    // order a row with both flags set would lose the one written here.
    if (passwordInFile) {
        desk.settings.setUser(userNameKey, serviceUser);
        desk.settings.setUser(passwordKey, filePassword);
        QVERIFY(QFile::setPermissions(desk.settings.userFile(), ownerOnly));
    }
    if (systemPassword) {
        desk.settings.setSystem(passwordKey, ::systemPassword);
        QVERIFY(QFile::setPermissions(desk.settings.systemFile(), ownerOnly));
    }

    const ServiceCredentials::Result result = ServiceCredentials::logout();
    // Logging out succeeds even when the keyring held nothing, as in the second row; the message
    // tells the cases apart.
    QVERIFY2(result.ok, qPrintable(result.message));
    QVERIFY2(result.message.contains(said), qPrintable(result.message));
    QVERIFY2(result.message.contains(desk.settings.userFile()), qPrintable(result.message));
    QCOMPARE(result.message.contains(desk.settings.systemFile()), systemPassword);
    verifyNoSecret(result.message);

    QCOMPARE(ServiceCredentials::readKeyring(serviceUser).state, State::NotFound);
    QVERIFY(!desk.userValue(userNameKey).isValid());
    QVERIFY(!desk.userValue(passwordKey).isValid());
    const LoadedSettings loaded = loadSettings();
    // With no user name left in a file the default returns, while a password in the system-wide
    // file stays in effect because logout() leaves that file alone.
    QCOMPARE(loaded.settings.userName, QStringLiteral("update"));
    QCOMPARE(loaded.settings.password, systemPassword ? ::systemPassword : QString());
}

void ServiceCredentialsTest::noKeyring_data()
{
    QTest::addColumn<bool>("storeInFile");
    QTest::addColumn<int>("existingMode"); // of a user's file there before; 0: none

    QTest::newRow("nothing stored") << false << 0;
    QTest::newRow("stored in a new file") << true << 0;
    // The test uses the number as a flag and sets the mode 0644 itself, so another non-zero value
    // here would not change the file's mode.
    QTest::newRow("stored in a file others could read") << true << 0644;
}

void ServiceCredentialsTest::noKeyring()
{
    QFETCH(bool, storeInFile);
    QFETCH(int, existingMode);

    Desk desk;
    const QString file = desk.settings.userFile();
    QVERIFY(QFile::remove(file)); // the one IsolatedSettings writes
    if (existingMode) {
        desk.settings.setUser(QStringLiteral("UpdateService/baseUrl"),
                              service.baseUrl().toString());
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    }

    QStringList command{QStringLiteral("login"), serviceUser};
    if (storeInFile)
        command << QStringLiteral("--store-in-file");
    const ProbeRun run = runWithoutKeyring(desk, command, servicePassword);
    // Without a keyring the login fails with 1, unless storing in the file was asked for, which
    // makes it a success with 0. The message has to report the missing keyring in both cases.
    QCOMPARE(run.exitCode, storeInFile ? 0 : 1);
    QVERIFY2(run.message.contains(QLatin1String("No system keyring can be reached")),
             qPrintable(run.message));
    QVERIFY2(run.message.contains(QLatin1String("D-Bus")), qPrintable(run.message));
    QVERIFY2(run.message.contains(file), qPrintable(run.message));
    verifyNoSecret(run.message);

    // This process's keyring never heard of it.
    QCOMPARE(ServiceCredentials::readKeyring(serviceUser).state, State::NotFound);
    if (!storeInFile) {
        QVERIFY(!readFile(file).contains(servicePassword.toUtf8()));
        // A refused login must not leave a new, empty settings file behind.
        QCOMPARE(QFileInfo::exists(file), existingMode != 0);
        return;
    }
    // The mask is needed because Qt also reports the rights of the current user as separate flags,
    // which would make a direct comparison with ownerOnly fail.
    QCOMPARE(QFileInfo(file).permissions()
                 & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                    | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             ownerOnly);
    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.warnings, QString());
    QCOMPARE(loaded.settings.userName, serviceUser);
    QCOMPARE(loaded.settings.password, servicePassword);
    // The login adds to an existing file and tightens its mode, but must keep the settings already
    // there.
    if (existingMode)
        QCOMPARE(loaded.settings.baseUrl, service.baseUrl().toString());
}

void ServiceCredentialsTest::readableOrganisationFileRefused()
{
    Desk desk;
    // The organisation-wide file beside the user's own, as an administrator may have left it.
    desk.settings.setUserOrganisation(passwordKey, filePassword);
    const QString organisationFile = desk.settings.userOrganisationFile();
    QVERIFY(QFile::setPermissions(organisationFile,
                                  ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.settings.password.isEmpty());
    QCOMPARE(loaded.warnings.count(QLatin1Char('\n')), 1);
    QVERIFY2(loaded.warnings.contains(organisationFile), qPrintable(loaded.warnings));
    QVERIFY2(loaded.warnings.contains(QLatin1String("brvflashmate-cli login")),
             qPrintable(loaded.warnings));
    QVERIFY(!loaded.warnings.contains(filePassword));

    // After a login the keyring answers first, and the file is not read at all.
    const ServiceCredentials::Result result =
        ServiceCredentials::login(QStringLiteral("update"), servicePassword, false);
    QVERIFY2(result.ok, qPrintable(result.message));
    loaded = loadSettings();
    QCOMPARE(loaded.warnings, QString());
    QCOMPARE(loaded.settings.password, servicePassword);
}

void ServiceCredentialsTest::emptyLoginRefused_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("said");

    // QTest turns a plain string literal into a QString in a row, so it fits the column "said"
    // without a conversion.
    QTest::newRow("no user name") << QString() << servicePassword << "No user name";
    QTest::newRow("no password") << serviceUser << QString() << "No password";
}

// Neither the keyring nor the user's file may be touched when one half of the login is empty; a
// user name saved without its password would count as a failure too.
void ServiceCredentialsTest::emptyLoginRefused()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(QString, said);

    Desk desk;
    const ServiceCredentials::Result result = ServiceCredentials::login(userName, password, true);
    QVERIFY(!result.ok);
    QVERIFY2(result.message.startsWith(said), qPrintable(result.message));
    QCOMPARE(ServiceCredentials::readKeyring(serviceUser).state, State::NotFound);
    QVERIFY(!desk.userValue(passwordKey).isValid());
    QVERIFY(!desk.userValue(userNameKey).isValid());
}

// Needs the variant with a full application object, because windowReadsTheKeyring() creates a
// window.
QTEST_MAIN(ServiceCredentialsTest)
#include "tst_servicecredentials.moc"
