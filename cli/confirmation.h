#pragma once

#include <QString>

class CompanionOutput;

// Asks on the terminal before a command writes the dongle; a script must say --yes instead.
// `question` (in English, as the log would say it) is shown in the user's language with
// " [y/N] " after it. False, with the reason told through `output`, when standard input is no
// terminal to ask on or the answer is not yes. `doing` names the refused work in that reason
// ("updating", "restoring"); that reason stays English, for scripts. When `interrupts` becomes
// readable (InterruptSignals::descriptor()) before an answer, returns false at once with
// *interrupted set and says nothing: the caller ends as an interrupt ends it.
bool confirmOnTerminal(CompanionOutput &output, const QString &question, const QString &doing,
                       int interrupts = -1, bool *interrupted = nullptr);

namespace Confirmation {
// The question as the terminal shows it, with the choice of answers after it.
QString prompt(const QString &question);
// Whether the technician's answer is yes: "y" and "yes" always, and the user's language's own
// words for them ("j" and "ja" in German), in any case.
bool isYes(const QString &answer);
} // namespace Confirmation
