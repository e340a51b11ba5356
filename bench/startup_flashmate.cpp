// Starts the tool as app/main.cpp does, reports once the shown window's event loop has run
// its first round, and quits.

#include "mainwindow.h"
#include "servicecredentials.h"
#include "startupprobe.h"
#include "supportlog.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    startup::isolateSettings();
    // The keyring is asked as at every start, under a name of its own: the technician's entry
    // stays untouched.
    ServiceCredentials::setKeyringService(QStringLiteral("Brevant Flashmate benchmark"));
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    const SupportLog supportLog(qEnvironmentVariable(startup::settingsVariable)
                                + QStringLiteral("/logs"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    window.show();
    QTimer::singleShot(0, &application, [] {
        startup::report();
        QCoreApplication::quit();
    });
    return application.exec();
}
