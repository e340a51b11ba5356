/*
 * Launches a program as a child process in a prepared environment and gathers its output. The
 * constructors and setters only edit the stored environment; the start() overload that takes a
 * QProcess applies it at launch, so later edits do not reach a process already started. run()
 * keeps the test's event loop turning until the child ends, while the start() that returns a
 * process hands it over still running.
 */
#include "companionprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

CompanionProcess::CompanionProcess(const QString &program)
    : environment(QProcessEnvironment::systemEnvironment())
    , program(program)
{
    // For the spy on finished() in run().
    qRegisterMetaType<QProcess::ExitStatus>();
}

CompanionProcess::CompanionProcess(const QString &program, const QString &home,
                                   const QString &systemConfig)
    : CompanionProcess(program)
{
    const QDir root(home);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    if (!systemConfig.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemConfig);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    // No keyring: the password comes from the settings files.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
}

void CompanionProcess::setLanguage(const QString &lang)
{
    // These variables outrank LANG, so one inherited from the test would override the language set
    // below.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), lang);
}

void CompanionProcess::useTestDataFolder()
{
    const QString name = QStringLiteral("XDG_DATA_HOME");
    if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        environment.insert(name, qEnvironmentVariable("XDG_DATA_HOME"));
    else
        environment.remove(name);
}

CompanionRun CompanionProcess::run(const QStringList &arguments, const QByteArray &input,
                                  const OutputWatcher &watcher) const
{
    QProcess process;
    CompanionRun result;
    QByteArray out;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        out += process.readAllStandardOutput();
        if (watcher)
            watcher(process, out);
    });
    // Created before the start, so that a child ending during waitForStarted() is still recorded.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    start(process, arguments);
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // The channel closes once the pending input is written; a child that reads to the end of its
    // input would otherwise wait until the timeout.
    process.closeWriteChannel();
    // wait() reacts only to a further signal. Without the isEmpty() check, a child that has
    // already ended would cost the full 120 seconds and count as timed out.
    if (finished.isEmpty() && !finished.wait(int(runTimeout.count()))) {
        process.kill();
        process.waitForFinished();
        // Output collected so far is dropped here: the caller gets exit code -1 and empty texts.
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Picks up bytes that no readyRead handler has taken yet; the watcher is not called for these.
    out += process.readAllStandardOutput();
    result.rawOut = out;
    result.rawErr = process.readAllStandardError();
    result.out = QString::fromUtf8(out);
    result.err = QString::fromUtf8(result.rawErr);
    result.outLines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

std::unique_ptr<QProcess> CompanionProcess::start(const QStringList &arguments,
                                                  const QByteArray &input) const
{
    auto process = std::make_unique<QProcess>();
    start(*process, arguments);
    if (!input.isEmpty())
        process->write(input);
    process->closeWriteChannel();
    return process;
}

QString CompanionProcess::supportLogIn(const QString &home)
{
    const QDir logs(QDir(home).filePath(QStringLiteral("data/Brevant/brvFlashmate/logs")));
    QString text;
    // entryList() sorts by name, which sets the order of the joined text. A missing folder gives
    // an empty text, and a file that cannot be opened is skipped.
    for (const QString &name : logs.entryList({QStringLiteral("flashmate-*.log")}, QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

void CompanionProcess::start(QProcess &process, const QStringList &arguments) const
{
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
}
