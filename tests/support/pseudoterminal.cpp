/*
 * Opens a terminal pair, keeps the master end for the test and gathers what arrives there in one
 * growing buffer.
 */
#include "pseudoterminal.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    char path[256] = {};
    if (::openpty(&master, &slave, path, nullptr, nullptr) != 0) {
        master = slave = -1;
        return;
    }
    device = QString::fromLocal8Bit(path);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    releaseProgramSide();
    if (master >= 0)
        ::close(master);
}

void PseudoTerminal::releaseProgramSide()
{
    if (slave >= 0)
        ::close(slave);
    slave = -1;
}

QByteArray PseudoTerminal::screen()
{
    char buffer[512];
    ssize_t got;
    // The master is non-blocking, so read() fails at once when nothing is waiting, which ends the
    // loop; earlier output is still returned.
    while (master >= 0 && (got = ::read(master, buffer, sizeof buffer)) > 0)
        shown.append(buffer, int(got));
    return shown;
}

bool PseudoTerminal::type(const QByteArray &text)
{
    return master >= 0 && ::write(master, text.constData(), size_t(text.size())) == text.size();
}
