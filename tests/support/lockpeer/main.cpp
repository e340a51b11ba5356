// Another Flashmate process at a dongle's lock, for tests that need one they can place under
// another user, runtime folder or home, or kill.
//   flashmate-lockpeer hold SERIAL  takes the lock; prints "held" (exit 0 at the end), "busy"
//                                   (exit 7) or "error: …" (exit 1); holds it until its
//                                   standard input closes.
//   flashmate-lockpeer look SERIAL  asks, as the history does, whether an update of SERIAL is
//                                   interrupted, again and again until its standard input
//                                   closes; prints "looking" after the first answer.

#include "dongleupdatelock.h"
#include "updatehistory.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

bool inputClosed(int timeoutMs)
{
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, timeoutMs) <= 0)
        return false;
    char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int hold(const QString &serial)
{
    DongleUpdateLock lock;
    if (!lock.tryLock(serial)) {
        say(lock.isBusy() ? QStringLiteral("busy")
                          : QStringLiteral("error: ") + lock.errorString());
        return lock.isBusy() ? 7 : 1;
    }
    say(QStringLiteral("held"));
    while (!inputClosed(-1)) {
    }
    return 0;
}

int look(const QString &serial)
{
    HistoryRow row;
    row.serialNumber = serial;
    row.outcome = UpdateHistory::startedOutcome();
    row.pid = 999999999; // no process of this machine: never this one's
    UpdateHistory::isInterrupted(row);
    say(QStringLiteral("looking"));
    while (!inputClosed(0))
        UpdateHistory::isInterrupted(row);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("hold"))
        return hold(arguments.at(2));
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("look"))
        return look(arguments.at(2));
    std::fprintf(stderr, "usage: flashmate-lockpeer hold|look SERIAL\n");
    return 2;
}
