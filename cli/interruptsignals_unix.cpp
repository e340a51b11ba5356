/*
 * Carries SIGINT and SIGTERM from a signal handler to the event loop: the handler writes a byte
 * into one end of a socket pair, and a notifier on the other end drains it and emits
 * interrupted(). The pair and the previous handlers are shared by the whole file, so only one
 * instance may live at a time.
 */
#include "interruptsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only touch what is async-signal-safe: one descriptor, written once.
int pipeEnds[2] = {-1, -1};
struct sigaction previousInt;
struct sigaction previousTerm;

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    (void)written; // a full pipe already holds an interrupt
}

} // namespace

InterruptSignals::InterruptSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking ends keep the handler from hanging on a full buffer and let the draining loop
    // stop. On failure the notifier stays null, which the other methods test.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    notifier = std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &InterruptSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

InterruptSignals::~InterruptSignals()
{
    // Handlers go back before the ends close, so none writes to a closed descriptor.
    if (!notifier)
        return;
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

int InterruptSignals::descriptor() const
{
    return notifier ? pipeEnds[1] : -1;
}

void InterruptSignals::deliverPending()
{
    readPipe();
}

void InterruptSignals::readPipe()
{
    if (!notifier)
        return;
    char bytes[16];
    bool now = false;
    // Three waiting bytes give one interrupted().
    while (::read(pipeEnds[1], bytes, sizeof bytes) > 0)
        now = true;
    if (!now)
        return;
    came = true;
    emit interrupted();
}
