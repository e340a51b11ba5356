#include "historysender.h"
#include "mainwindow.h"
#include "qtcompat.h"
#include "supportlog.h"
#include "tlswarmup.h"
#include "translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>

namespace {

// Only --help (and --help-all) and --version are answered; the window itself reads no option.
// They are answered before any GUI object exists, under a short-lived core application: the
// platform plugin would abort where there is no display, and help2man, a build or an SSH
// session has none.
void answerHelpAndVersion(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brevant Flashmate: shows the connected dongle's data and updates its "
                       "firmware.\nFor terminals and scripts, see brvflashmate-cli --help."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Anything else on the command line is ignored, as it always was.
    parser.parse(QCoreApplication::arguments());
    // --help-all would list Qt's own options too, which nobody starting the tool needs.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp();
    if (parser.isSet(version))
        parser.showVersion();
}

} // namespace

int main(int argc, char *argv[])
{
    // Chooses the support log's folder; the settings name their organisation themselves.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FLASHMATE_VERSION));
    answerHelpAndVersion(argc, argv);

    // Before the application object: what Qt's platform plugin says while it starts
    // ("XDG_RUNTIME_DIR not set") goes to the log, not to a technician's terminal.
    QCoreApplication::setApplicationName(QStringLiteral("brvFlashmate"));
    const SupportLog supportLog;
    QtCompat::useHighDpiScaling();
    QApplication application(argc, argv);
    // German where the system's locale is; --help and --version above stay English for
    // help2man and scripts.
    Translations::install(application);
    // The desktop entry's name: Wayland compositors match the window to it by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brevant.Flashmate"));

    // A worker sets up TLS and the network while this thread builds the window, and has the
    // log name the TLS library. --help and --version never need it.
    const TlsWarmUp tlsWarmUp(&SupportLog::logTlsLibrary);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brvDongle.png")));
    MainWindow window;
    window.show();
    const int code = application.exec();
    // The sender of the last row is started before the program ends; it is not waited for.
    HistorySender::waitForStarts();
    return code;
}
