#include "interruptsignals.h"

#include <QSocketNotifier>

// Windows ends a console program on Ctrl+C through its own console handler; the companion
// keeps that behaviour there.
InterruptSignals::InterruptSignals(QObject *parent)
    : QObject(parent)
{
}

InterruptSignals::~InterruptSignals() = default;

int InterruptSignals::descriptor() const
{
    return -1;
}

void InterruptSignals::deliverPending()
{
}

void InterruptSignals::readPipe()
{
}
