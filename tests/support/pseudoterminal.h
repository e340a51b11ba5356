#pragma once

#include <QByteArray>
#include <QString>

// A terminal for a program the test starts, as a technician's would be: the program is given
// name() for its standard input (and output or error, where they should reach the screen), the
// test reads what the screen shows and types answers.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return master >= 0; }
    // The terminal's device, e.g. for QProcess::setStandardInputFile().
    QString name() const { return device; }
    // Once the program has started: the test's copy of the program's side is closed, so that
    // the screen ends when the program does.
    void releaseProgramSide();
    // Everything the screen has shown so far; reads what is new without waiting.
    QByteArray screen();
    // Sends text as if typed; false when it could not be sent whole.
    bool type(const QByteArray &text);

private:
    int master = -1;
    int slave = -1;
    QString device;
    QByteArray shown;
};
