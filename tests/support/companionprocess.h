#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

// One run of the companion as a script makes it, with the test's event loop turning while it
// works (the services it talks to answer from the test process).
struct CompanionRun
{
    int exitCode = -1; // -1: it did not start, crashed or did not end in time
    QString out;
    QString err;
    QStringList outLines;
};

class CompanionProcess
{
public:
    static constexpr std::chrono::milliseconds runTimeout{120000};

    // `program`: the built brvflashmate-cli. Settings, data and keyring come from `home`: its
    // config folder is the user's, systemConfig the system-wide one, and no keyring answers.
    CompanionProcess(const QString &program, const QString &home, const QString &systemConfig);

    QProcessEnvironment environment;

    CompanionRun run(const QStringList &arguments, const QByteArray &input = QByteArray()) const;

private:
    QString program;
};
