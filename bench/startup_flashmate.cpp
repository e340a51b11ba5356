// Starts the tool as app/main.cpp does, reports its window's first paint and the first idle
// round of its event loop, and quits.

#include "mainwindow.h"
#include "qtcompat.h"
#include "servicecredentials.h"
#include "startupprobe.h"
#include "supportlog.h"
#include "tlswarmup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    startup::isolateSettings();
    // The keyring is asked as at every start, under a name of its own: the technician's entry
    // stays untouched.
    ServiceCredentials::setKeyringService(QStringLiteral("Brevant Flashmate benchmark"));
    QtCompat::useHighDpiScaling();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    const SupportLog supportLog(qEnvironmentVariable(startup::settingsVariable)
                                + QStringLiteral("/logs"));
    const TlsWarmUp tlsWarmUp(&SupportLog::logTlsLibrary);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    startup::Probe probe(&window);
    window.show();
    probe.shown();
    return application.exec();
}
