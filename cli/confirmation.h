#pragma once

#include <QString>

class CompanionOutput;

// Asks on the terminal before a command writes the dongle; a script must say --yes instead.
// `question` is shown with " [y/N] " after it. False, with the reason told through `output`,
// when standard input is no terminal to ask on or the answer is not yes. `doing` names the
// refused work in that reason ("updating", "restoring"). When `interrupts` becomes readable
// (InterruptSignals::descriptor()) before an answer, returns false at once with *interrupted
// set and says nothing: the caller ends as an interrupt ends it.
bool confirmOnTerminal(CompanionOutput &output, const QString &question, const QString &doing,
                       int interrupts = -1, bool *interrupted = nullptr);
