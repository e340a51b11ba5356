#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QProcess;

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

    // Called with all that standard output carried so far, each time more comes: it may act on
    // the running companion or its peers (unplug the dongle at its reboot, send Ctrl+C).
    using OutputWatcher = std::function<void(QProcess &companion, const QByteArray &out)>;

    CompanionRun run(const QStringList &arguments, const QByteArray &input = QByteArray(),
                     const OutputWatcher &watcher = OutputWatcher()) const;
    // Starts it beside the test, for a test that watches it or kills it on its way; nothing
    // is asked of it on standard input.
    std::unique_ptr<QProcess> start(const QStringList &arguments) const;

private:
    QString program;
};
