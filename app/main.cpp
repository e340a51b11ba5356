#include "mainwindow.h"
#include "qtcompat.h"
#include "supportlog.h"
#include "tlswarmup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char *argv[])
{
    QtCompat::useHighDpiScaling();
    QApplication application(argc, argv);
    // Chooses the support log's folder; the settings name their organisation themselves.
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setApplicationVersion(QStringLiteral(FLASHMATE_VERSION));

    // Only --help and --version are answered; the window itself reads no option.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brevant Flashmate: shows the connected dongle's data and updates its "
                       "firmware.\nFor terminals and scripts, see brvflashmate-cli --help."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Anything else on the command line is ignored, as it always was.
    parser.parse(QApplication::arguments());
    if (parser.isSet(help))
        parser.showHelp();
    if (parser.isSet(version))
        parser.showVersion();

    const SupportLog supportLog;
    // A worker sets up TLS and the network while this thread builds the window, and has the
    // log name the TLS library. --help and --version never need it.
    const TlsWarmUp tlsWarmUp(&SupportLog::logTlsLibrary);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    window.show();
    return application.exec();
}
