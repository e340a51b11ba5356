#include "companion.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brvflashmate-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FLASHMATE_VERSION));
    return Companion::run(QCoreApplication::arguments());
}
