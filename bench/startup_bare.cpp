// The start-up floor: the same program as startup_flashmate.cpp with an empty QMainWindow of
// the tool's window size (the window's pixels are memory too, and the size is no overhead).

#include "startupprobe.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QSize>

namespace {
constexpr QSize windowSize(600, 350); // as MainWindow
}

int main(int argc, char *argv[])
{
    startup::isolateSettings();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    QMainWindow window;
    window.setFixedSize(windowSize);
    startup::Probe probe(&window);
    window.show();
    probe.shown();
    return application.exec();
}
