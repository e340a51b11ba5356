// Runs one ServiceCredentials command in a process of its own, so that a test can hand it an
// environment of its own (one without any keyring, say) while its own process keeps its bus.
//
//   flashmate-credentials-probe USERDIR SYSTEMDIR KEYRINGSERVICE login USER [--store-in-file]
//   flashmate-credentials-probe USERDIR SYSTEMDIR KEYRINGSERVICE logout
//
// USERDIR and SYSTEMDIR stand in for the user's and the system-wide settings folders. login reads
// the password from standard input, as a command-line program should (arguments are public).
// Prints the command's message on one line; exits with 0 when it succeeded.

#include "servicecredentials.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    if (arguments.size() < 4) {
        out << "usage: USERDIR SYSTEMDIR KEYRINGSERVICE login USER [--store-in-file] | logout\n";
        return 2;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, arguments.at(0));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, arguments.at(1));
    ServiceCredentials::setKeyringService(arguments.at(2));

    ServiceCredentials::Result result;
    if (arguments.at(3) == QLatin1String("login") && arguments.size() >= 5) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 2;
        const QString password = QString::fromUtf8(input.readAll()).trimmed();
        result = ServiceCredentials::login(arguments.at(4), password,
                                           arguments.contains(QStringLiteral("--store-in-file")));
    } else if (arguments.at(3) == QLatin1String("logout")) {
        result = ServiceCredentials::logout();
    } else {
        out << "unknown command\n";
        return 2;
    }
    out << result.message << '\n';
    return result.ok ? 0 : 1;
}
