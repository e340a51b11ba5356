// Starts the tool as app/main.cpp does, reports once the shown window's event loop has run
// its first round, and quits.

#include "mainwindow.h"
#include "startupprobe.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    startup::isolateSettings();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    window.show();
    QTimer::singleShot(0, &application, [] {
        startup::report();
        QCoreApplication::quit();
    });
    return application.exec();
}
