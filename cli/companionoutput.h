#pragma once

#include "exitcode.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

// Everything the companion prints on standard output: plain lines for people, or one JSON
// object per line for scripts (docs/cli-json.md), the last of them the command's one "result".
// Problems go to standard error in both modes, and as an "error" object in JSON mode as well,
// so that a script sees why. Every text leaves without the service's login, and plain text
// without a raw control character (see Terminal::printable).
class CompanionOutput
{
public:
    explicit CompanionOutput(bool json);

    bool isJson() const { return json; }
    // Network error texts may quote this address: from now on it is shown without its login.
    void setServiceAddress(const QUrl &address);

    void line(const QString &text);
    void object(const QJsonObject &object);
    void error(const QString &text);
    // The text of the last error line, or empty.
    QString lastError() const { return errorsSaid.isEmpty() ? QString() : errorsSaid.constLast(); }

    // Fields of the command's result object, merged with those added before.
    void addResult(const QJsonObject &fields);
    // Why the command did not end with 0; without it the last error line's text is the reason.
    void setReason(const QString &reason);
    // Ends the command with `code`: in JSON mode its one "result" object (command, exitCode,
    // the fields added and, unless the code is 0, the reason). A failure (any code but 0 and
    // 2) whose reason no error line has said yet is said on standard error, in both modes.
    ExitCode finish(const QString &command, ExitCode code);

    // The download's progress: a bar on a terminal, a line per tenth otherwise, an object
    // per tenth in JSON mode.
    void progress(qint64 received, qint64 total);
    void endProgress();

private:
    // "brvflashmate-cli: text" on standard error.
    void sayError(const QString &text);
    QString withoutLogin(const QString &text) const;
    QJsonValue withoutLogin(const QJsonValue &value) const;

    bool json;
    bool bar;
    int lastTenth = -1;
    bool barShown = false;
    QUrl serviceAddress;
    QJsonObject resultFields;
    QString reason;
    QStringList errorsSaid;
};
