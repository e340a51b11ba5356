#include "logincommand.h"

#include "companionoutput.h"
#include "servicecredentials.h"
#include "terminal.h"
#include "updateservicesettings.h"

#include <cstdio>

ExitCode LoginCommand::login(const QString &requestedUser, bool storeInFile,
                             CompanionOutput &output)
{
    QString userName = requestedUser;
    if (userName.isEmpty())
        userName = UpdateServiceSettings::load().userName;
    // The prompt goes to standard error, so that standard output carries results only.
    std::fputs(qPrintable(QStringLiteral("Password for %1: ").arg(userName)), stderr);
    std::fflush(stderr);
    const QString password = Terminal::readSecretLine();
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
    output.line(result.message);
    return ExitCode::Done;
}

ExitCode LoginCommand::logout(CompanionOutput &output)
{
    const ServiceCredentials::Result result = ServiceCredentials::logout();
    if (!result.ok) {
        output.error(result.message);
        return ExitCode::OtherError;
    }
    output.line(result.message);
    return ExitCode::Done;
}
