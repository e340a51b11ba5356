// Starts the tool as app/main.cpp does, reports its window's first paint and the first idle
// round of its event loop, and quits.

#include "mainwindow.h"
#include "qtcompat.h"
#include "startupprobe.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    startup::isolateSettings();
    QtCompat::useHighDpiScaling();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    startup::Probe probe(&window);
    window.show();
    probe.shown();
    return application.exec();
}
