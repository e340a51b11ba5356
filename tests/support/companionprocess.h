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
    // The bytes as they came, for what is no UTF-8.
    QByteArray rawOut;
    QByteArray rawErr;
};

class CompanionProcess
{
public:
    static constexpr std::chrono::milliseconds runTimeout{120000};

    // `program` (the built brvflashmate-cli, or the window) in the test's own environment.
    explicit CompanionProcess(const QString &program);
    // Settings, data and keyring come from `home`: its config folder is the user's, its data
    // folder the program's, and no keyring answers. systemConfig, when given, is the only
    // system-wide config folder; without it the system's own stay.
    CompanionProcess(const QString &program, const QString &home,
                     const QString &systemConfig = QString());

    QProcessEnvironment environment;
    QString workingDirectory; // empty: the test's

    // The language it speaks, whatever the test's locale variables say.
    void setLanguage(const QString &lang);
    // Its history and copies where the test's own code finds them: the test's data folder.
    void useTestDataFolder();

    // Called with all that standard output carried so far, each time more comes: it may act on
    // the running companion or its peers (unplug the dongle at its reboot, send Ctrl+C).
    using OutputWatcher = std::function<void(QProcess &companion, const QByteArray &out)>;

    CompanionRun run(const QStringList &arguments, const QByteArray &input = QByteArray(),
                     const OutputWatcher &watcher = OutputWatcher()) const;
    // Starts it beside the test, for a test that watches it or kills it on its way; `input`
    // is all it gets on standard input.
    std::unique_ptr<QProcess> start(const QStringList &arguments,
                                    const QByteArray &input = QByteArray()) const;
    // Starts `process`, whose channels the test has set (a terminal), as this companion.
    void start(QProcess &process, const QStringList &arguments) const;

    // All that the programs' support logs in `home` hold, day after day.
    static QString supportLogIn(const QString &home);

private:
    QString program;
};
