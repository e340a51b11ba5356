/*
 * Asks a yes-or-no question on the terminal and takes anything but a clear yes as a refusal. The
 * prompt goes to stderr, which leaves stdout to the command's results. A missing terminal and a
 * declined question are reported as errors, while an interrupt only sets the caller's flag.
 */
#include "confirmation.h"

#include "companionoutput.h"
#include "statuslinetranslation.h"
#include "terminal.h"

#include <QCoreApplication>

#include <cstdio>

QString Confirmation::prompt(const QString &question)
{
    //: The choice after the update's or restore's question; "y" is the short yes.
    return StatusLineTranslation::shown(question)
           + QCoreApplication::translate("Confirmation", " [y/N] ");
}

bool Confirmation::isYes(const QString &answer)
{
    // " YES " becomes "yes" here, and the translated words are lowered to match.
    const QString given = answer.trimmed().toLower();
    const QStringList yes{QStringLiteral("y"), QStringLiteral("yes"),
                          QCoreApplication::translate("Confirmation", "y").toLower(),
                          QCoreApplication::translate("Confirmation", "yes").toLower()};
    // The test for emptiness keeps a bare Enter a no even if a translation were empty.
    return !given.isEmpty() && yes.contains(given);
}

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
    std::fputs(qPrintable(Terminal::printable(Confirmation::prompt(question))), stderr);
    bool woken = false;
    const QString answer = Terminal::readLineUnless(interrupts, &woken);
    // Tested before the answer, which means nothing once the wait was broken off.
    if (woken) {
        std::fputs("\n", stderr); // the question's line ends
        if (interrupted)
            *interrupted = true;
        return false;
    }
    if (Confirmation::isYes(answer))
        return true;
    output.error(QStringLiteral("not confirmed; nothing was written"));
    return false;
}
