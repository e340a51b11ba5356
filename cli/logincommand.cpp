/*
 * Asks for a password on the terminal and hands it to ServiceCredentials, for the update service
 * or for the history server, and removes the update service's login again. The three commands end
 * alike: a failure goes out as an error line with the English message, a success as a normal line
 * in the technician's language.
 */
#include "logincommand.h"

#include "companionoutput.h"
#include "historyserversettings.h"
#include "servicecredentials.h"
#include "statuslinetranslation.h"
#include "terminal.h"
#include "updateservicesettings.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Said to the technician: each sentence in the technician's language. The log keeps the
// English message.
QString shown(const ServiceCredentials::Result &result)
{
    // Each sentence is translated by itself and joined afterwards, because the lookup works on
    // single sentences, not on the whole message.
    QStringList sentences;
    for (const QString &sentence : result.sentences)
        sentences << StatusLineTranslation::shown(sentence);
    return sentences.join(QLatin1Char(' '));
}

} // namespace

ExitCode LoginCommand::login(const QString &requestedUser, bool storeInFile,
                             CompanionOutput &output)
{
    // Without a name on the command line the one from the update service's settings is used, and
    // the prompt shows it, so the technician sees whose password is asked for.
    QString userName = requestedUser;
    if (userName.isEmpty())
        userName = UpdateServiceSettings::load().userName;
    // The prompt goes to standard error, so that standard output carries results only.
    std::fputs(qPrintable(QCoreApplication::translate("LoginCommand", "Password for %1: ")
                              .arg(userName)),
               stderr);
    std::fflush(stderr);
    const QString password = Terminal::readSecretLine();
    // End of input also gives an empty line, so a closed or empty standard input ends here and
    // leaves the stored login as it was.
    if (password.isEmpty()) {
        output.error(QStringLiteral("no password given; nothing was stored"));
        return ExitCode::OtherError;
    }
    const ServiceCredentials::Result result =
        ServiceCredentials::login(userName, password, storeInFile);
    if (!result.ok) {
        output.error(result.message);
        return ExitCode::OtherError;
    }
    output.line(shown(result));
    return ExitCode::Done;
}

ExitCode LoginCommand::logout(CompanionOutput &output)
{
    const ServiceCredentials::Result result = ServiceCredentials::logout();
    if (!result.ok) {
        output.error(result.message);
        return ExitCode::OtherError;
    }
    output.line(shown(result));
    return ExitCode::Done;
}

ExitCode LoginCommand::loginHistory(CompanionOutput &output)
{
    const HistoryServerSettings settings = HistoryServerSettings::load();
    // Both checks come before the prompt, so nobody types a password that has no server to belong
    // to.
    if (!settings.isConfigured()) {
        output.error(QStringLiteral("no history server is configured (History/server)"));
        return ExitCode::OtherError;
    }
    if (!settings.isUsable()) {
        output.error(settings.refusal());
        return ExitCode::OtherError;
    }
    std::fputs(qPrintable(QCoreApplication::translate("LoginCommand",
                                                      "Password for %1 on the history server: ")
                              .arg(settings.address.userName())),
               stderr);
    std::fflush(stderr);
    const QString password = Terminal::readSecretLine();
    if (password.isEmpty()) {
        output.error(QStringLiteral("no password given; nothing was stored"));
        return ExitCode::OtherError;
    }
    // The key is derived from the server's address, so a password is filed under the server it was
    // typed for. There is no choice of a settings file here, unlike in login().
    const ServiceCredentials::Result result = ServiceCredentials::storeInKeyring(
        HistoryServerSettings::keyringKey(settings.address), password,
        QStringLiteral("the history server's password"));
    if (!result.ok) {
        output.error(result.message);
        return ExitCode::OtherError;
    }
    output.line(shown(result));
    return ExitCode::Done;
}
