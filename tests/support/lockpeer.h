#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Another process at a dongle's lock (flashmate-lockpeer): it holds the lock or looks at it in a
// loop until finish() or kill(), in the environment given, as this user or as `nobody`.
class LockPeer
{
public:
    enum class User { Same, Nobody };

    explicit LockPeer(const QProcessEnvironment &environment);
    ~LockPeer();
    LockPeer(const LockPeer &) = delete;
    LockPeer &operator=(const LockPeer &) = delete;

    // Starts `flashmate-lockpeer mode serial` and returns its first line: "held", "busy",
    // "looking" or "error: …" (or why it did not start).
    QString start(const QString &mode, const QString &serial, User user = User::Same);
    // Closes its standard input and waits for its end; its exit code, or -1.
    int finish();
    // Ends it by SIGKILL and waits for its end.
    void kill();

    // Why a process of another user can't be started here; empty when it can.
    static QString whyNoOtherUser();
    // A copy of program that `nobody` may run, in folder (made readable for it).
    static QString copyForNobody(const QString &program, QTemporaryDir &folder);

private:
    QProcessEnvironment environment;
    QTemporaryDir programFolder;
    std::unique_ptr<QProcess> process;
};
