#include "historysender.h"

#include "historydatabase.h"
#include "historyforwarder.h"
#include "historyjournal.h"
#include "historylogging.h"
#include "historyserversettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

namespace {

qint64 waitingRows(const QString &historyPath)
{
    HistoryDatabase database(historyPath);
    if (!database.open(HistoryDatabase::Mode::ExistingOnly))
        return 0;
    return HistoryJournal(database).state().waiting;
}

// Tests shorten the first pause; a workshop never sets it.
std::chrono::milliseconds firstPause()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("FLASHMATE_HISTORY_SEND_PAUSE_MS", &ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(5000);
}

} // namespace

QString HistorySender::lockPath(const QString &historyPath)
{
    return historyPath + QStringLiteral(".sender.lock");
}

QString HistorySender::senderProgram()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/brvflashmate-cli.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/brvflashmate-cli");
#endif
}

void HistorySender::startInBackground(const QString &historyPath)
{
    if (historyPath.isEmpty() || !HistoryServerSettings::load().isUsable())
        return;
    QProcess sender;
    sender.setProgram(senderProgram());
    // The sender finds the same history by the same environment.
    sender.setArguments({QStringLiteral("history"), QStringLiteral("--forward")});
    // Nothing of the caller's terminal or pipes: whoever waits for the caller's output must not
    // wait for the sender too.
    sender.setStandardInputFile(QProcess::nullDevice());
    sender.setStandardOutputFile(QProcess::nullDevice());
    sender.setStandardErrorFile(QProcess::nullDevice());
    if (!sender.startDetached()) {
        qCWarning(lcHistory).noquote()
            << "History server: the sender" << sender.program() << "cannot be started:"
            << sender.errorString();
    }
}

int HistorySender::run(const QString &historyPath)
{
    HistoryServerSettings settings = HistoryServerSettings::load();
    if (!settings.isUsable())
        return settings.isConfigured() ? 1 : 0;
    settings.readPassword();
    HistoryForwarder forwarder(historyPath, settings);
    forwarder.setFirstPause(firstPause());
    QLockFile lock(lockPath(historyPath));
    lock.setStaleLockTime(0);
    HistoryForwarder::Result result;
    result.ok = true;
    // Rows written while the lock was held are the holder's; the holder looks once more after
    // it lets go, so none is left behind by a sender that stepped aside.
    while (lock.tryLock(0)) {
        result = forwarder.sendUntilDone();
        lock.unlock();
        if (!result.ok || waitingRows(historyPath) <= 0)
            break;
    }
    return result.ok ? 0 : 1;
}
