/*
 * Runs a helper process and talks to it over its pipes: start() launches it and blocks until its
 * first output line, finish() ends it by closing its input, and kill() ends it by force. The calls
 * share one QProcess, so finish() and kill() act on the latest start().
 */
#include "lockpeer.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Limits each single wait, not a whole call: start() waits for the launch and then again for
// output.
constexpr int peerTimeoutMs = 30000;
const QString nobodyId = QStringLiteral("65534");

} // namespace

LockPeer::LockPeer(const QProcessEnvironment &environment)
    : environment(environment)
{
}

LockPeer::~LockPeer()
{
    if (process && process->state() != QProcess::NotRunning)
        kill();
}

QString LockPeer::whyNoOtherUser()
{
    if (::geteuid() != 0)
        return QStringLiteral("a process of another user needs root");
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/setpriv")))
        return QStringLiteral("setpriv (util-linux) is missing");
    return QString();
}

QString LockPeer::copyForNobody(const QString &program, QTemporaryDir &folder)
{
    // The build folder may sit where `nobody` can't reach (a home folder of mode 0700).
    const QString copy = folder.filePath(QFileInfo(program).fileName());
    // QFile::copy() does not overwrite, so a file of that name already in the folder gives the
    // empty result.
    if (!QFile::copy(program, copy))
        return QString();
    const QFileDevice::Permissions readAndRun =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    // A temporary folder is open to its owner only; the copy's own mode would not help `nobody`
    // without search permission here.
    QFile::setPermissions(folder.path(), readAndRun);
    QFile::setPermissions(copy, readAndRun);
    return copy;
}

QString LockPeer::start(const QString &mode, const QString &serial, User user)
{
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString peer = QStringLiteral(FLASHMATE_LOCKPEER_PATH);
    if (user == User::Same) {
        process->start(peer, {mode, serial});
    } else {
        const QString copy = copyForNobody(peer, programFolder);
        if (copy.isEmpty())
            return QStringLiteral("error: the peer cannot be copied for nobody");
        // setpriv replaces itself with the peer, so kill() reaches the peer directly.
        process->start(QStringLiteral("/usr/bin/setpriv"),
                       {QStringLiteral("--reuid=") + nobodyId,
                        QStringLiteral("--regid=") + nobodyId, QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), copy, mode, serial});
    }
    if (!process->waitForStarted(peerTimeoutMs))
        return QStringLiteral("error: ") + process->errorString();
    // Output may arrive in pieces: a successful wait does not yet mean a whole line.
    while (!process->canReadLine()) {
        if (!process->waitForReadyRead(peerTimeoutMs))
            return QStringLiteral("error: no answer from the peer");
    }
    return QString::fromUtf8(process->readLine()).trimmed();
}

int LockPeer::finish()
{
    if (!process)
        return -1;
    process->closeWriteChannel();
    if (!process->waitForFinished(peerTimeoutMs))
        return -1;
    // A peer ended by a signal has no exit code of its own, so it gives -1.
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

void LockPeer::kill()
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(peerTimeoutMs);
}
