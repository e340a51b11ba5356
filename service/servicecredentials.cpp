/*
 * Stores, reads and removes the update service's login, with the password in the system keyring
 * and the user name in the user's settings file. Each operation first settles whether a keyring
 * can be used; an empty problem text means yes, and a filled one is carried on into the messages.
 * Blocking requests go through one helper that waits in a local event loop, while the delayed read
 * answers through a callback. The service name and the waiting time are shared by the whole
 * process, so a change affects later requests of every caller. Results carry both the joined
 * message and its separate sentences.
 */
#include "servicecredentials.h"

#include "keyringprobe.h"
#include "passwordfilepolicy.h"
#include "qtcompat.h"
#include "updatelogging.h"
#include "updateservicesettings.h"

#include <QtGlobal>
#if QT_VERSION_MAJOR >= 6
#include <qt6keychain/keychain.h>
#else
#include <qt5keychain/keychain.h>
#endif

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

// Returns a reference to the one stored name, so the setter assigns through it. It is created on
// first use and does not depend on the start-up order of other static objects.
QString &serviceName()
{
    static QString name = QString::fromLatin1(ServiceCredentials::defaultKeyringService);
    return name;
}

// The default of 120 s is converted to 120000 ms here; timers and texts work in milliseconds from
// then on.
std::chrono::milliseconds &waitForKeyring()
{
    static std::chrono::milliseconds wait = ServiceCredentials::keyringTimeout;
    return wait;
}

QString keyringText()
{
    return QStringLiteral("the system keyring (%1)").arg(KeyringProbe::keyringName());
}

// The user's own settings file alone, without the files QSettings would fall back to.
std::unique_ptr<QSettings> userSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                UpdateServiceSettings::organisation(),
                                                UpdateServiceSettings::application());
    // With fallbacks on, contains() would also find keys in system-wide settings, which remove()
    // on this object cannot take out.
    settings->setFallbacksEnabled(false);
    QtCompat::useUtf8(*settings);
    return settings;
}

// How a keyring request ended.
struct JobEnd
{
    // While this is false the request ran out of time and the other fields hold their defaults.
    // Test it before error, whose default NoError would look like success.
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString password; // of a read
};

// Runs a keyring request to its end and deletes it. A request that does not end in time is left
// to finish on its own and delete itself then.
JobEnd runToEnd(QKeychain::Job *job)
{
    JobEnd end;
    QEventLoop loop;
    // The lambda refers to locals of this call and must not run after it returns. Using loop as
    // the context object ties the connection to the loop's lifetime.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&end, &loop] {
        end.finished = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QtKeychain jobs delete themselves after finishing by default. Here the job must survive the
    // loop, because its error, text and password are read afterwards.
    job->setAutoDelete(false);
    job->start();
    timeout.start(waitForKeyring());
    // Timers, network replies and queued calls still run during the wait, so other slots of the
    // program can be entered before this function returns; only user input is held back.
    if (!end.finished) // a quit() before exec() would be lost
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!end.finished) {
        // From here the job owns itself: its link to the loop is cut and it is told to delete
        // itself at its end. Callers must not touch their pointer again in either case.
        job->disconnect(&loop);
        job->setAutoDelete(true);
        return end;
    }
    end.error = job->error();
    end.errorText = job->errorString();
    // The cast gives null for write and delete jobs, which leaves the password empty.
    if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        end.password = read->textData();
    delete job;
    return end;
}

QString timeoutText()
{
    // Fractions of a second are kept for short waits: 120000 ms is shown as 120 s, 500 ms as 0.5
    // s.
    return QStringLiteral("the system keyring did not answer within %1 s")
        .arg(double(waitForKeyring().count()) / 1000.0);
}

// The entry a finished read tells of.
ServiceCredentials::KeyringEntry entryOf(const JobEnd &end)
{
    using State = ServiceCredentials::KeyringEntry::State;
    ServiceCredentials::KeyringEntry entry;
    switch (end.error) {
    case QKeychain::NoError:
        entry.state = State::Found;
        entry.password = end.password;
        break;
    case QKeychain::EntryNotFound:
        entry.state = State::NotFound;
        entry.problem = QStringLiteral("%1 holds no password for this user").arg(keyringText());
        break;
    case QKeychain::NoBackendAvailable:
        // The state stays at its default, Unavailable, the same as when the probe finds no keyring
        // before any request is made.
        entry.problem = end.errorText;
        break;
    default:
        // A refusal by the user ends here too, as do the remaining keyring errors; the error text
        // is what tells them apart.
        entry.state = State::Failed;
        entry.problem = end.errorText;
        break;
    }
    return entry;
}

// The technician (or the keyring on the technician's behalf) said no: no file in its place.
bool refusedByUser(QKeychain::Error error)
{
    return error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied;
}

// Every message passed in is both logged and returned for display, so it must not contain the
// password or the user name. It becomes the only entry of the sentence list.
ServiceCredentials::Result failure(const QString &message)
{
    qCInfo(lcUpdate).noquote() << "Login failed:" << message;
    return ServiceCredentials::Result{false, false, message, {message}};
}

ServiceCredentials::Result storeInFile(const QString &userName, const QString &password,
                                       const QString &keyringProblem)
{
    const std::unique_ptr<QSettings> user = userSettings();
    const QString file = user->fileName();
    QString why;
    // The file is made private before the password is put into it, so that the secret is not
    // written into a file others can read.
    if (!PasswordFilePolicy::makePrivate(file, &why)) {
        return failure(QStringLiteral("No system keyring can be reached (%1), and the password "
                                      "cannot be stored in a private file: %2. Nothing was "
                                      "stored.")
                           .arg(keyringProblem, why));
    }
    user->setValue(QLatin1String(UpdateServiceSettings::userNameKey), userName);
    user->setValue(QLatin1String(UpdateServiceSettings::passwordKey), password);
    // setValue() only changes the values in memory. sync() writes them out now, which is what
    // makes the status check below tell something about the file.
    user->sync();
    // The permissions are set once more after writing, because QSettings may save by putting a new
    // file in place of the old one.
    if (user->status() != QSettings::NoError || !PasswordFilePolicy::makePrivate(file, &why)) {
        return failure(QStringLiteral("No system keyring can be reached (%1), and %2 cannot be "
                                      "written.")
                           .arg(keyringProblem, file));
    }
    qCInfo(lcUpdate).noquote() << "Login: no system keyring, password stored in" << file;
    const QString message =
        QStringLiteral("No system keyring can be reached (%1). Stored the user name and the "
                       "password in %2, readable by you only.")
            .arg(keyringProblem, file);
    return ServiceCredentials::Result{true, true, message, {message}};
}

} // namespace

QString ServiceCredentials::keyringService()
{
    return serviceName();
}

void ServiceCredentials::setKeyringService(const QString &service)
{
    serviceName() = service;
}

std::chrono::milliseconds ServiceCredentials::keyringWait()
{
    return waitForKeyring();
}

void ServiceCredentials::setKeyringWait(std::chrono::milliseconds wait)
{
    waitForKeyring() = wait;
}

ServiceCredentials::KeyringEntry ServiceCredentials::readKeyring(const QString &userName)
{
    KeyringEntry entry;
    // Checked before the probe, so an empty service name leaves the keyring alone entirely. The
    // entry keeps its default state, Unavailable.
    if (serviceName().isEmpty()) {
        entry.problem = QStringLiteral("the system keyring is not used");
        return entry;
    }
    entry.problem = KeyringProbe::unavailableReason();
    if (!entry.problem.isEmpty())
        return entry;

    // Handed over to runToEnd(), which deletes the job or lets it delete itself; no cleanup
    // belongs here.
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(userName);
    const JobEnd end = runToEnd(job);
    // entryOf() does not look at finished. Without this check a request that timed out would come
    // back as Found with an empty password.
    if (!end.finished) {
        entry.state = KeyringEntry::State::Failed;
        entry.problem = timeoutText();
        return entry;
    }
    return entryOf(end);
}

void ServiceCredentials::readKeyringLater(const QString &userName, QObject *context,
                                          std::function<void(const KeyringEntry &)> done)
{
    KeyringEntry unavailable;
    unavailable.problem = serviceName().isEmpty()
                              ? QStringLiteral("the system keyring is not used")
                              : KeyringProbe::unavailableReason();
    if (!unavailable.problem.isEmpty()) {
        // Posted with a zero delay, so that done does not run inside this call even when the
        // answer is already known. The caller can finish its own set-up first, and nothing runs if
        // context is destroyed before.
        QTimer::singleShot(0, context, [done, unavailable] { done(unavailable); });
        return;
    }

    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(userName);
    // The job deletes itself when it ends, however late; whichever of its end and the time-out
    // comes first answers, and the other finds the answer given.
    auto answered = std::make_shared<bool>(false);
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done, answered, timer](QKeychain::Job *finished) {
                         timer->deleteLater();
                         if (*answered)
                             return;
                         *answered = true;
                         JobEnd end;
                         end.finished = true;
                         end.error = finished->error();
                         end.errorText = finished->errorString();
                         if (const auto *read =
                                 qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                             end.password = read->textData();
                         done(entryOf(end));
                     });
    QObject::connect(timer, &QTimer::timeout, context, [done, answered, timer] {
        timer->deleteLater();
        if (*answered)
            return;
        *answered = true;
        // Reported like a time-out in readKeyring(): the state is Failed, not NotFound, since the
        // keyring has not said whether it holds an entry.
        KeyringEntry late;
        late.state = KeyringEntry::State::Failed;
        late.problem = timeoutText();
        done(late);
    });
    // No code waits here to delete the job, unlike in runToEnd(), so it has to own itself from the
    // start.
    job->setAutoDelete(true);
    job->start();
    timer->start(waitForKeyring());
}

// Writes to the keyring first and touches the settings file only after that succeeded. The file
// takes the password only if the keyring is unavailable or fails with an error other than a
// refusal, and only with storeInFile set.
ServiceCredentials::Result ServiceCredentials::login(const QString &userName,
                                                     const QString &password, bool storeInFile)
{
    if (userName.isEmpty())
        return failure(QStringLiteral("No user name given. Nothing was stored."));
    if (password.isEmpty())
        return failure(QStringLiteral("No password given. Nothing was stored."));

    // Serves as switch and explanation: empty means the keyring is asked, otherwise the text ends
    // up in the message of the fallback or of the failure.
    QString keyringProblem = serviceName().isEmpty()
                                 ? QStringLiteral("the system keyring is not used")
                                 : KeyringProbe::unavailableReason();
    if (keyringProblem.isEmpty()) {
        auto *job = new QKeychain::WritePasswordJob(serviceName());
        job->setKey(userName);
        job->setTextData(password);
        const JobEnd end = runToEnd(job);
        // A time-out ends the login instead of leading to the file: a keyring is there and may
        // just be waiting to be unlocked.
        if (!end.finished)
            return failure(timeoutText() + QStringLiteral(". Nothing was stored."));
        // Taken over before the error is judged, because errors that are neither a refusal nor
        // success leave this block and need the text below.
        keyringProblem = end.errorText;
        if (refusedByUser(end.error)) {
            return failure(QStringLiteral("The system keyring refused the password (%1). "
                                          "Nothing was stored.")
                               .arg(keyringProblem));
        }
        if (end.error == QKeychain::NoError) {
            const std::unique_ptr<QSettings> user = userSettings();
            const QString file = user->fileName();
            // Must be asked before remove(), or the message could not tell that an old password
            // was taken out of the file.
            const bool passwordInFile =
                user->contains(QLatin1String(UpdateServiceSettings::passwordKey));
            user->setValue(QLatin1String(UpdateServiceSettings::userNameKey), userName);
            user->remove(QLatin1String(UpdateServiceSettings::passwordKey));
            user->sync();
            // The keyring entry just written is not taken back here. The login counts as failed
            // because the user name, which is the key to that entry, was not saved.
            if (user->status() != QSettings::NoError) {
                return failure(QStringLiteral("Stored the password in %1, but the user name "
                                              "cannot be written to %2.")
                                   .arg(keyringText(), file));
            }
            QStringList said{
                QStringLiteral("Stored the password in %1 and the user name in %2.")
                    .arg(keyringText(), file)};
            if (passwordInFile)
                said << QStringLiteral("Removed the password that %1 held.").arg(file);
            qCInfo(lcUpdate) << "Login: password stored in the system keyring";
            return Result{true, false, said.join(QLatin1Char(' ')), said};
        }
    }

    if (!storeInFile) {
        return failure(QStringLiteral("No system keyring can be reached (%1). Nothing was "
                                      "stored. Start a keyring service (for example "
                                      "gnome-keyring), or allow the password to be stored in "
                                      "%2, readable by you only.")
                           .arg(keyringProblem, userSettings()->fileName()));
    }
    // The leading :: is needed, since the bool parameter of the same name hides the function.
    return ::storeInFile(userName, password, keyringProblem);
}

// Unlike login() it has no second place to store to, so a missing keyring, a time-out and any
// keyring error all end in failure. The text in what goes into the log and the message, so it must
// name the password and not contain it.
ServiceCredentials::Result ServiceCredentials::storeInKeyring(const QString &key,
                                                              const QString &password,
                                                              const QString &what)
{
    if (password.isEmpty())
        return failure(QStringLiteral("No password given. Nothing was stored."));
    const QString keyringProblem = serviceName().isEmpty()
                                       ? QStringLiteral("the system keyring is not used")
                                       : KeyringProbe::unavailableReason();
    if (!keyringProblem.isEmpty()) {
        return failure(QStringLiteral("No system keyring can be reached (%1). Nothing was "
                                      "stored. Start a keyring service (for example "
                                      "gnome-keyring).")
                           .arg(keyringProblem));
    }
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(key);
    job->setTextData(password);
    const JobEnd end = runToEnd(job);
    if (!end.finished)
        return failure(timeoutText() + QStringLiteral(". Nothing was stored."));
    if (end.error != QKeychain::NoError) {
        return failure(QStringLiteral("The system keyring refused the password (%1). "
                                      "Nothing was stored.")
                           .arg(end.errorText));
    }
    qCInfo(lcUpdate).noquote() << "Login:" << what << "stored in the system keyring";
    const QString said = QStringLiteral("Stored %1 in %2.").arg(what, keyringText());
    return Result{true, false, said, {said}};
}

// Works through keyring, settings file and other password sources without stopping at a failure;
// each step adds its sentences, and a failed removal clears ok. The user name has to be read
// before the file is emptied, as it is the key under which the keyring entry is found.
ServiceCredentials::Result ServiceCredentials::logout()
{
    QStringList said;
    // The user name that the loader would use: it is the key of the keyring's entry.
    const QString userName = UpdateServiceSettings::configuredUserName();
    const QString keyringProblem = serviceName().isEmpty()
                                       ? QStringLiteral("the system keyring is not used")
                                       : KeyringProbe::unavailableReason();
    // An unreachable keyring adds a sentence but does not make the logout fail.
    bool ok = true;
    if (!keyringProblem.isEmpty()) {
        said << QStringLiteral("No system keyring can be reached (%1); where one runs, log out "
                               "there as well.")
                    .arg(keyringProblem);
    } else if (readKeyring(userName).state == KeyringEntry::State::NotFound) {
        // Asked first: the Secret Service reports a removal of nothing as done.
        said << QStringLiteral("%1 held no password.").arg(keyringText());
    } else {
        // Also reached when the read failed, so removal is tried even then. If both requests time
        // out, the call takes about twice the waiting time: 240 s with the default of 120 s.
        auto *job = new QKeychain::DeletePasswordJob(serviceName());
        job->setKey(userName);
        const JobEnd end = runToEnd(job);
        if (!end.finished) {
            ok = false;
            said << timeoutText() + QLatin1Char('.');
        } else if (end.error == QKeychain::NoError || end.error == QKeychain::EntryNotFound) {
            // An entry that disappeared between the read and this request counts as removed as
            // well.
            said << QStringLiteral("Removed the password from %1.").arg(keyringText());
        } else {
            ok = false;
            said << QStringLiteral("The password in %1 cannot be removed (%2).")
                        .arg(keyringText(), end.errorText);
        }
    }

    const std::unique_ptr<QSettings> user = userSettings();
    const QString file = user->fileName();
    // Looked up before the keys are removed, so that a removal is reported only if there was
    // something to remove.
    const bool held = user->contains(QLatin1String(UpdateServiceSettings::userNameKey))
                      || user->contains(QLatin1String(UpdateServiceSettings::passwordKey));
    user->remove(QLatin1String(UpdateServiceSettings::userNameKey));
    user->remove(QLatin1String(UpdateServiceSettings::passwordKey));
    user->sync();
    if (user->status() != QSettings::NoError) {
        ok = false;
        said << QStringLiteral("%1 cannot be written.").arg(file);
    } else if (held) {
        said << QStringLiteral("Removed the user name and the password from %1.").arg(file);
    }

    // Files the technician cannot change may still hold a password that the tool would use.
    const QString elsewhere = UpdateServiceSettings::passwordFile();
    // This only informs: the logout can still succeed while such a password remains.
    if (!elsewhere.isEmpty())
        said << QStringLiteral("%1 still holds a password; ask its owner to remove it.")
                    .arg(elsewhere);

    const QString message = said.join(QLatin1Char(' '));
    qCInfo(lcUpdate).noquote() << (ok ? "Logout:" : "Logout failed:") << message;
    return Result{ok, false, message, said};
}
