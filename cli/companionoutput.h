#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

// Everything the companion prints on standard output: plain lines for people, or one JSON
// object per line for scripts. Problems go to standard error in both modes, and as an
// "error" object in JSON mode as well, so that a script sees why. Every text leaves without the
// service's login, and plain text without a raw control character (see Terminal::printable).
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

    // The download's progress: a bar on a terminal, a line per tenth otherwise, an object
    // per tenth in JSON mode.
    void progress(qint64 received, qint64 total);
    void endProgress();

private:
    QString withoutLogin(const QString &text) const;
    QJsonValue withoutLogin(const QJsonValue &value) const;

    bool json;
    bool bar;
    int lastTenth = -1;
    bool barShown = false;
    QUrl serviceAddress;
};
