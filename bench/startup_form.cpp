// The floor of the tool's start-up: the tool's form in a plain QMainWindow, in a program linked
// exactly as the tool is, so that the same libraries load at exec. No support log, no settings,
// no update client and no request: what is left above the bare window is the libraries and
// the form.

#include "qtcompat.h"
#include "startupprobe.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    startup::isolateSettings();
    QtCompat::useHighDpiScaling();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);
    window.setWindowTitle(QStringLiteral("Brevant Flashmate"));
    window.setFixedSize(600, 350);
    // The one markup text of the window's first refresh.
    form.lbl_Locked->setText(QStringLiteral("<font color=green>No</font>"));
    startup::Probe probe(&window);
    window.show();
    probe.shown();
    return application.exec();
}
