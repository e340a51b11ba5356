#include "confirmation.h"

#include "companionoutput.h"
#include "terminal.h"

#include <cstdio>

bool confirmOnTerminal(CompanionOutput &output, const QString &question, const QString &doing,
                       int interrupts, bool *interrupted)
{
    if (!Terminal::inputIsTerminal()) {
        output.error(QStringLiteral("not %1 without --yes: standard input is not a terminal to "
                                    "ask on")
                         .arg(doing));
        return false;
    }
    // The question may quote texts of a data file: shown without their control characters.
    std::fputs(qPrintable(Terminal::printable(question) + QStringLiteral(" [y/N] ")), stderr);
    bool woken = false;
    const QString answer = Terminal::readLineUnless(interrupts, &woken).trimmed().toLower();
    if (woken) {
        std::fputs("\n", stderr); // the question's line ends
        if (interrupted)
            *interrupted = true;
        return false;
    }
    if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
        return true;
    output.error(QStringLiteral("not confirmed; nothing was written"));
    return false;
}
