#include "companion.h"
#include "supportlog.h"
#include "translations.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("brvflashmate-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FLASHMATE_VERSION));
    // The plain output and the help in German where the system's locale is; JSON, the log
    // and the error lines on standard error stay English.
    Translations::install(application);
    // The window's log folder: a technician sends in one folder, whichever program ran.
    const SupportLog supportLog(SupportLog::windowDirectory());
    SupportLog::logTlsLibrary();
    return Companion::run(QCoreApplication::arguments());
}
