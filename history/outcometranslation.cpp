#include "outcometranslation.h"

#include <QCoreApplication>

namespace {

constexpr char context[] = "Outcome";

// Every name an attempt can end with, as the history stores it or update reports it.
const char *const names[] = {
    // An installation's end (installationOutcomeName()).
    QT_TRANSLATE_NOOP("Outcome", "installed"),
    QT_TRANSLATE_NOOP("Outcome", "reboot not seen"),
    QT_TRANSLATE_NOOP("Outcome", "dongle not found"),
    QT_TRANSLATE_NOOP("Outcome", "nothing written"),
    QT_TRANSLATE_NOOP("Outcome", "old firmware restored"),
    QT_TRANSLATE_NOOP("Outcome", "dongle needs attention"),
    QT_TRANSLATE_NOOP("Outcome", "cancelled"),
    QT_TRANSLATE_NOOP("Outcome", "does not fit"),
    QT_TRANSLATE_NOOP("Outcome", "busy"),
    QT_TRANSLATE_NOOP("Outcome", "not writable"),
    // A history row whose installation has not ended.
    QT_TRANSLATE_NOOP("Outcome", "started"),
    QT_TRANSLATE_NOOP("Outcome", "interrupted"),
    QT_TRANSLATE_NOOP("Outcome", "running"),
    // What update and its batch report besides.
    QT_TRANSLATE_NOOP("Outcome", "up to date"),
    QT_TRANSLATE_NOOP("Outcome", "no firmware"),
    QT_TRANSLATE_NOOP("Outcome", "not confirmed"),
    QT_TRANSLATE_NOOP("Outcome", "download failed"),
    QT_TRANSLATE_NOOP("Outcome", "service error"),
    QT_TRANSLATE_NOOP("Outcome", "unreadable"),
};

} // namespace

QString OutcomeTranslation::shown(const QString &name)
{
    for (const char *known : names) {
        if (name == QLatin1String(known))
            return QCoreApplication::translate(context, known);
    }
    return name;
}
