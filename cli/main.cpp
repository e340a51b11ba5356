#include "companion.h"
#include "supportlog.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("brvflashmate-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FLASHMATE_VERSION));
    // The window's log folder: a technician sends in one folder, whichever program ran.
    const SupportLog supportLog(SupportLog::windowDirectory());
    SupportLog::logTlsLibrary();
    return Companion::run(QCoreApplication::arguments());
}
