#include "mainwindow.h"
#include "supportlog.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Chooses the support log's folder; the settings name their organisation themselves.
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    const SupportLog supportLog;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    window.show();
    return application.exec();
}
