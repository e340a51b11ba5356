#include "historysender.h"

#include "historydatabase.h"
#include "historyforwarder.h"
#include "historyjournal.h"
#include "historylogging.h"
#include "historyserversettings.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThreadPool>
#include <QWaitCondition>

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

namespace {

// Reads the settings and starts the sender when a server is configured; on a thread of its
// own.
void startSender(const QString &program, const QString &historyPath)
{
    if (!HistoryServerSettings::load().isUsable())
        return;
    QProcess sender;
    sender.setProgram(program);
    // The sender finds the same history by the same environment.
    sender.setArguments({QStringLiteral("history"), QStringLiteral("--forward")});
    // Nothing of the caller's terminal or pipes: whoever waits for the caller's output must not
    // wait for the sender too.
    sender.setStandardInputFile(QProcess::nullDevice());
    sender.setStandardOutputFile(QProcess::nullDevice());
    sender.setStandardErrorFile(QProcess::nullDevice());
    // Not the caller's folder, which may be on the dongle: a sender that waits for the server
    // must not keep a volume from being unmounted.
    sender.setWorkingDirectory(QFileInfo(historyPath).path());
    if (!sender.startDetached()) {
        qCWarning(lcHistory).noquote()
            << "History server: the sender" << sender.program() << "cannot be started:"
            << sender.errorString();
    }
}

// The starts asked for. A start waits a moment, so that the rows one update writes in a burst
// go with one sender and its process does not compete with the update's next step; a program
// that ends hurries it. The thread goes before the mutex and the condition it waits on.
class SenderStarts
{
public:
    static constexpr unsigned long gatherRowsMs = 2000;

    ~SenderStarts() { finish(); }

    void ask(const QString &program, const QString &historyPath)
    {
        // A start asked for and not yet begun takes the new row along.
        if (!queued.testAndSetOrdered(0, 1))
            return;
        pool.start([this, program, historyPath] {
            {
                QMutexLocker lock(&mutex);
                if (!hurried)
                    wake.wait(&mutex, gatherRowsMs);
            }
            queued.storeRelease(0);
            startSender(program, historyPath);
        });
    }

    void finish()
    {
        {
            QMutexLocker lock(&mutex);
            hurried = true;
            wake.wakeAll();
        }
        pool.waitForDone();
    }

private:
    QMutex mutex;
    QWaitCondition wake;
    bool hurried = false;
    QAtomicInt queued;
    QThreadPool pool;
};

SenderStarts &senderStarts()
{
    static SenderStarts starts;
    return starts;
}

} // namespace

void HistorySender::startInBackground(const QString &historyPath)
{
    if (historyPath.isEmpty())
        return;
    // Reading the settings and starting a process take milliseconds (a fork of this large
    // one); the installation, which writes its rows between the dongle's steps, waits for
    // neither.
    senderStarts().ask(senderProgram(), historyPath);
}

void HistorySender::waitForStarts()
{
    senderStarts().finish();
}

HistoryForwarder::Result HistorySender::run(const QString &historyPath, bool *steppedAside)
{
    *steppedAside = false;
    HistoryForwarder::Result result;
    HistoryServerSettings settings = HistoryServerSettings::load();
    if (!settings.isUsable()) {
        result.failure = settings.isConfigured() ? settings.refusal()
                                                 : QStringLiteral("no history server is "
                                                                  "configured (History/server)");
        return result;
    }
    QLockFile lock(lockPath(historyPath));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        // Held by another sender: its rows. A lock that cannot be made is no reason to say so.
        if (lock.error() != QLockFile::LockFailedError) {
            result.failure = QStringLiteral("the sender's lock %1 cannot be made")
                                 .arg(lockPath(historyPath));
            return result;
        }
        *steppedAside = true;
        result.ok = true;
        return result;
    }
    // Asked once the lock is held: senders started meanwhile do not ask the keyring too.
    settings.readPassword();
    HistoryForwarder forwarder(historyPath, settings);
    forwarder.setFirstPause(firstPause());
    // Rows written while the lock was held are the holder's; the holder looks once more after
    // it lets go, so none is left behind by a sender that stepped aside.
    for (;;) {
        const HistoryForwarder::Result pass = forwarder.sendUntilDone();
        result.sent += pass.sent;
        result.ok = pass.ok;
        result.failure = pass.failure;
        result.waiting = pass.waiting;
        lock.unlock();
        if (!pass.ok || waitingRows(historyPath) <= 0 || !lock.tryLock(0))
            return result;
    }
}
