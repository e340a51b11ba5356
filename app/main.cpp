#include "mainwindow.h"
#include "qtcompat.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QtCompat::useHighDpiScaling();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    window.show();
    return application.exec();
}
