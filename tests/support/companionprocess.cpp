#include "companionprocess.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>

CompanionProcess::CompanionProcess(const QString &program, const QString &home,
                                   const QString &systemConfig)
    : environment(QProcessEnvironment::systemEnvironment())
    , program(program)
{
    // For the spy on finished() in run().
    qRegisterMetaType<QProcess::ExitStatus>();
    const QDir root(home);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemConfig);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    // No keyring: the password comes from the settings files.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
}

CompanionRun CompanionProcess::run(const QStringList &arguments, const QByteArray &input,
                                  const OutputWatcher &watcher) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    CompanionRun result;
    QByteArray out;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        out += process.readAllStandardOutput();
        if (watcher)
            watcher(process, out);
    });
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(program, arguments);
    if (!process.waitForStarted())
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (finished.isEmpty() && !finished.wait(int(runTimeout.count()))) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    out += process.readAllStandardOutput();
    result.out = QString::fromUtf8(out);
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.outLines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

std::unique_ptr<QProcess> CompanionProcess::start(const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    process->closeWriteChannel();
    return process;
}
