#include "companion.h"
#include "historysender.h"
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
    const int code = Companion::run(QCoreApplication::arguments());
    // The sender of the last row is started before the program ends; it is not waited for.
    HistorySender::waitForStarts();
    return code;
}
