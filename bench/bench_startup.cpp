// Start-up: runs bench_startup_flashmate, bench_startup_form and bench_startup_bare in turn, each
// reporting the time from its exec to its window's first paint event and to its shown window's
// first idle event loop round, and compares the medians of those times, of the CPU time and of
// the peak memory (maximum resident set) with the bare window's. The form alone, linked as the
// tool is, shows the floor that the tool's own start-up cannot go below.

#include "benchcommon.h"
#include "startupprobe.h"

#ifdef FLASHMATE_BENCH_SILENT_KEYRING
#include "privatesecretservice.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Rounds that run first and are checked for failure like the others, but whose figures are
// dropped. With the default, 2 + 20 = 22 rounds start every variant 22 times and keep 20 samples
// of each.
constexpr int warmUpRuns = 2;
constexpr int defaultRuns = 20;
// Limit for both the time to the idle window and the peak memory. The "<= 1.2x" texts in main()
// are written out by hand, so they have to change together with this value.
constexpr double targetRatio = 1.2;
// The real window alone takes about 1.3x an empty one to paint: the floor of this figure.
constexpr double firstPaintTargetRatio = 1.35;
// A CA file or a slow keyring against the unconfigured tool.
constexpr double configuredTargetRatio = 1.05;
constexpr std::chrono::seconds runTimeout{30};

// The outcome of one child process. The figures count only while ok is true; otherwise problem
// holds the text that main() prints before it gives up.
struct Run
{
    bool ok = false;
    double startupMs = 0;
    double firstPaintMs = 0;
    double maxRssKiB = 0;
    double cpuMs = 0; // user + system time of all its threads, up to its exit
    QString problem;
};

// Starts program with environment, reads its report line and reaps it with its resource use.
Run runOnce(const QString &program, const QStringList &environment, const QString &errorLog)
{
    Run result;
    int pipeFds[2];
    // Close-on-exec keeps both original pipe ends out of the child. The copy that dup2 makes on
    // standard output does not inherit that flag, so it is the one end the child keeps.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.problem = QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const QByteArray logPath = QFile::encodeName(errorLog);
    // Appending lets the runs of all variants share one log, which main() quotes from when a run
    // fails.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);

    const QByteArray path = QFile::encodeName(program);
    // These arrays own the bytes that envp points to. They must be complete before the first
    // pointer is taken and must live until posix_spawn has returned.
    std::vector<QByteArray> envBytes;
    for (const QString &entry : environment)
        envBytes.push_back(entry.toLocal8Bit());
    // Taken last, so that only the spawn itself lies between it and the child's start.
    envBytes.push_back(QByteArray(startup::startVariable) + '='
                       + QByteArray::number(startup::clockNs(CLOCK_MONOTONIC)));
    std::vector<char *> envp;
    for (QByteArray &entry : envBytes)
        envp.push_back(entry.data());
    // posix_spawn finds the end of both the environment and the argument list by a null pointer,
    // not by a count.
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};

    pid_t pid = 0;
    // Unlike pipe2, posix_spawn returns the error number instead of setting errno, so the message
    // below is built from spawnError.
    const int spawnError = posix_spawn(&pid, path.constData(), &actions, nullptr, argv,
                                       envp.data());
    // The parent's write end has to be closed once the child has its copy: while it stays open,
    // read() can never report end of file, even after the child has exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Nothing was started, so there is no process to reap and only the read end is left to close.
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        result.problem = QStringLiteral("spawn %1: %2").arg(program, qt_error_string(spawnError));
        return result;
    }

    // The report may arrive in pieces, so it is collected until read() returns 0, which happens
    // when the last copy of the write end is closed, normally at the child's exit.
    QByteArray output;
    const qint64 deadline = bench::nowNs() + std::chrono::nanoseconds(runTimeout).count();
    for (;;) {
        const qint64 left = deadline - bench::nowNs();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            result.problem = QStringLiteral("%1 did not finish").arg(program);
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, int(left / 1000000) + 1) < 0 && errno != EINTR)
            break;
        char buffer[256];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, int(got));
        else if (got == 0)
            break;
        else if (errno != EINTR && errno != EAGAIN)
            break;
    }
    ::close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    // wait4 returns the resource use of this one child. getrusage(RUSAGE_CHILDREN) would add up
    // the CPU time of all runs so far and give the largest peak memory among them. A signal may
    // interrupt the wait, hence the loop.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Checked after the reaping, so that this way out leaves no zombie, and before the status,
    // whose message would replace the more exact one set earlier.
    if (!result.problem.isEmpty())
        return result;
    // The message shows the raw wait status, not the exit code: a program that leaves through
    // exit(2), as isolateSettings() does without its folder, is reported as status 512 (2 * 256).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.problem = QStringLiteral("%1 failed (status %2), see %3")
                             .arg(program)
                             .arg(status)
                             .arg(errorLog);
        return result;
    }
    // simplified() turns line breaks into single spaces, so the probe's two lines "startup_ms
    // 81.250" and "first_paint_ms 74.500" become four words, with the numbers at positions 1 and
    // 3.
    const QList<QByteArray> words = output.simplified().split(' ');
    bool paintOk = false;
    // Anything else the program prints to standard output changes the word count and makes the run
    // fail, rather than letting a wrong number in.
    if (words.size() == 4 && words.at(0) == "startup_ms" && words.at(2) == "first_paint_ms") {
        result.startupMs = words.at(1).toDouble(&result.ok);
        result.firstPaintMs = words.at(3).toDouble(&paintOk);
    }
    // The first number may have parsed while the second did not; ok is cleared again so that no
    // half-read report passes.
    if (!result.ok || !paintOk) {
        result.ok = false;
        result.problem = QStringLiteral("%1 printed \"%2\"")
                             .arg(program, QString::fromLocal8Bit(output.trimmed()));
        return result;
    }
    result.maxRssKiB = double(usage.ru_maxrss); // Linux reports KiB
    // A timeval holds whole seconds plus microseconds: 1 s and 250000 us give 1000 + 250 = 1250
    // ms.
    const auto ms = [](const timeval &tv) { return double(tv.tv_sec) * 1e3 + tv.tv_usec / 1e3; };
    result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return result;
}

// A company's CA certificate, as a TLS-inspecting proxy brings: the tests' own.
QString companyCaFile()
{
#ifdef FLASHMATE_TEST_CERT_DIR
    // The macro must expand to a string literal, because it is joined with the file name at
    // compile time.
    return QStringLiteral(FLASHMATE_TEST_CERT_DIR "/untrusted-cert.pem");
#else
    // Not empty either, so makeSettings() writes the CA entry in this build too.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/no-ca-file.pem");
#endif
}

// A private session bus whose Secret Service takes every call and answers none.
struct SilentKeyring
{
    QString busAddress; // empty when it could not start
    // Why there is no bus address; main() prints it as a note and as the reason in the skipped
    // table row.
    QString problem;
#ifdef FLASHMATE_BENCH_SILENT_KEYRING
    // Owned here, and main() holds the SilentKeyring until it returns, so the service object
    // outlives every run that uses its address.
    std::unique_ptr<PrivateSecretService> service;
#endif

    // Never returns null: a failure shows as an empty busAddress with problem set, and main()
    // reads both without checking the pointer.
    static std::unique_ptr<SilentKeyring> start()
    {
        auto keyring = std::make_unique<SilentKeyring>();
#ifdef FLASHMATE_BENCH_SILENT_KEYRING
        keyring->problem = PrivateSecretService::unavailableReason();
        if (!keyring->problem.isEmpty())
            return keyring;
        keyring->service =
            std::make_unique<PrivateSecretService>(PrivateSecretService::Keyring::Silent);
        if (keyring->service->start())
            keyring->busAddress = keyring->service->busAddress();
        else
            keyring->problem = keyring->service->errorString();
#else
        keyring->problem = QStringLiteral("needs the test support library "
                                          "(-DFLASHMATE_BUILD_TESTS=ON)");
#endif
        return keyring;
    }
};

// Takes KiB, the unit of ru_maxrss on Linux: 153600 gives "150.0 MiB".
QString formatKiB(double kib)
{
    return QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // An unset variable or one that is not a number reads as 0, so it falls back to the default
    // just as 0 and negative values do. At least one counted run is therefore certain, which the
    // statistics below rely on.
    const int requestedRuns = qEnvironmentVariableIntValue("FLASHMATE_BENCH_STARTUP_RUNS");
    const int runs = requestedRuns > 0 ? requestedRuns : defaultRuns;
    const QString here = QCoreApplication::applicationDirPath();
    const QString flashmate = here + QStringLiteral("/bench_startup_flashmate");
    const QString form = here + QStringLiteral("/bench_startup_form");
    const QString bare = here + QStringLiteral("/bench_startup_bare");
    // All three are checked before anything runs, so an incomplete build ends at once instead of
    // in the middle of the first round.
    for (const QString &program : {flashmate, form, bare}) {
        if (!QFileInfo(program).isExecutable()) {
            bench::note(QStringLiteral("%1 is missing; build target flashmate_benchmarks")
                            .arg(program));
            return 1;
        }
    }

    // Settings that point the update service at a local port nobody listens on; a second set
    // adds a company CA file, as a workshop behind a TLS-inspecting proxy has.
    QTemporaryDir folder;
    const QString runtimeFolder = folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtimeFolder);
    // The XDG base directory rules ask for a runtime folder that only its owner can access.
    QFile::setPermissions(runtimeFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner);
    // Builds the layout that isolateSettings() expects: it makes "user" and "system" the settings
    // roots, and on Linux QSettings looks below the root for organization/application.conf.
    const auto makeSettings = [&folder](const QString &name, const QString &caFile) {
        const QString settingsFolder = folder.filePath(name);
        QDir().mkpath(settingsFolder + QStringLiteral("/user"));
        QDir().mkpath(settingsFolder + QStringLiteral("/system"));
        QSettings settings(settingsFolder + QStringLiteral("/user/Brevant/Flashmate.conf"),
                           QSettings::IniFormat);
        // The part before the slash becomes the INI section, so this is baseUrl under
        // [UpdateService].
        settings.setValue(QStringLiteral("UpdateService/baseUrl"),
                          QStringLiteral("https://127.0.0.1:1/api/firmware/"));
        if (!caFile.isEmpty())
            settings.setValue(QStringLiteral("UpdateService/caCertificates"), caFile);
        // Puts the file on disk before the folder is handed out, since other processes read it.
        settings.sync();
        return settingsFolder;
    };
    const QString plainSettings = makeSettings(QStringLiteral("settings"), QString());
    const QString caSettings = makeSettings(QStringLiteral("settings-ca"), companyCaFile());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform still delivers paint events but needs no display server, whose load
    // would otherwise enter the times.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    // runOnce() appends this variable at the end of the list. An inherited entry would stand
    // before it, and a lookup that takes the first match would read the old start time.
    environment.remove(QString::fromLatin1(startup::startVariable));
    // No keyring unless a variant brings its own: the bus of whoever runs this stays out.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    const auto environmentWith = [&environment](const QString &settingsFolder,
                                                const QString &busAddress = QString()) {
        // Changes go into a copy, so one variant's folder or bus never reaches another. Without a
        // busAddress the copy keeps the "no-bus" path set above.
        QProcessEnvironment variant = environment;
        variant.insert(QString::fromLatin1(startup::settingsVariable), settingsFolder);
        if (!busAddress.isEmpty())
            variant.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        return variant.toStringList();
    };
    const QString errorLog = folder.filePath(QStringLiteral("stderr.log"));

    // A keyring that never answers, as one behind an unlock prompt nobody sees.
    const std::unique_ptr<SilentKeyring> keyring = SilentKeyring::start();

    struct Variant
    {
        // Also the key into samples. The lookups below repeat these names as literals, and a
        // mismatch would quietly create an empty entry with a median of 0.
        QString name;
        QString program;
        QStringList environment;
    };
    QVector<Variant> variants{
        {QStringLiteral("flashmate"), flashmate, environmentWith(plainSettings)},
        {QStringLiteral("flashmate with CA file"), flashmate, environmentWith(caSettings)},
        {QStringLiteral("form"), form, environmentWith(plainSettings)},
        {QStringLiteral("bare"), bare, environmentWith(plainSettings)},
    };
    // A missing keyring is no failure: the variant is left out and configuredRow() prints a
    // skipped row in its place.
    if (keyring->busAddress.isEmpty()) {
        bench::note(QStringLiteral("No silent keyring: %1").arg(keyring->problem));
    } else {
        // Same program and settings as plain "flashmate"; only the bus differs, so a difference in
        // time can be put down to the keyring.
        variants.append({QStringLiteral("flashmate with silent keyring"), flashmate,
                         environmentWith(plainSettings, keyring->busAddress)});
    }

    // Samples of one variant, one entry per counted run.
    struct Samples
    {
        QVector<double> startupMs, paintMs, rssKiB, cpuMs;
    };
    QMap<QString, Samples> samples;
    // Rotated each round: no program always runs right after the same other one.
    for (int round = 0; round < warmUpRuns + runs; ++round) {
        const bool counted = round >= warmUpRuns;
        // Done before the runs, so the first round starts with the CA file variant and ends with
        // plain flashmate, the second starts with the form, and so on.
        variants.append(variants.takeFirst());
        for (const Variant &variant : qAsConst(variants)) {
            const Run run = runOnce(variant.program, variant.environment, errorLog);
            // One failed run, even in a warm-up round, ends the benchmark before any table row is
            // printed.
            if (!run.ok) {
                bench::note(run.problem);
                QFile log(errorLog);
                if (log.open(QIODevice::ReadOnly))
                    bench::note(QString::fromLocal8Bit(log.readAll().right(4000)));
                return 1;
            }
            if (!counted)
                continue;
            // The entry is created by the first counted run, so each variant found in samples has
            // at least one value.
            Samples &of = samples[variant.name];
            of.startupMs.append(run.startupMs);
            of.paintMs.append(run.firstPaintMs);
            of.rssKiB.append(run.maxRssKiB);
            of.cpuMs.append(run.cpuMs);
        }
    }

    // Takes the values by copy because it sorts them; the samples stay in run order. The list must
    // not be empty, as first() and last() require.
    const auto spread = [](QVector<double> values) {
        std::sort(values.begin(), values.end());
        return QStringLiteral("min %1 median %2 max %3")
            .arg(values.first(), 0, 'f', 1)
            .arg(bench::median(values), 0, 'f', 1)
            .arg(values.last(), 0, 'f', 1);
    };
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        const Samples &of = it.value();
        bench::note(QStringLiteral("  %1: first paint ms %2").arg(it.key(), spread(of.paintMs)));
        bench::note(QStringLiteral("  %1: start-up ms %2").arg(it.key(), spread(of.startupMs)));
        bench::note(QStringLiteral("  %1: CPU ms %2").arg(it.key(), spread(of.cpuMs)));
        bench::note(QStringLiteral("  %1: max RSS KiB %2").arg(it.key(), spread(of.rssKiB)));
    }
    // These three variants run in every round, so the lookups find filled entries, and the
    // references stay valid because nothing is removed from the map.
    const QVector<double> &flashmatePaintMs = samples[QStringLiteral("flashmate")].paintMs;
    const QVector<double> &barePaintMs = samples[QStringLiteral("bare")].paintMs;
    const QVector<double> &formPaintMs = samples[QStringLiteral("form")].paintMs;
    const QVector<double> &flashmateMs = samples[QStringLiteral("flashmate")].startupMs;
    const QVector<double> &bareMs = samples[QStringLiteral("bare")].startupMs;
    const QVector<double> &flashmateCpu = samples[QStringLiteral("flashmate")].cpuMs;
    const QVector<double> &bareCpu = samples[QStringLiteral("bare")].cpuMs;
    const QVector<double> &flashmateRss = samples[QStringLiteral("flashmate")].rssKiB;
    const QVector<double> &bareRss = samples[QStringLiteral("bare")].rssKiB;

    // The ratio of two medians: 130 ms against 100 ms gives 1.30 and passes, 140 ms gives 1.40 and
    // misses.
    const double paintRatio = bench::median(flashmatePaintMs) / bench::median(barePaintMs);
    // The verdict uses the unrounded ratio: 1.353 is printed as 1.35x and still counts as MISS.
    bench::printRow(QStringLiteral("exec to first paint (median of %1 runs)").arg(runs),
                    QString::number(bench::median(flashmatePaintMs), 'f', 1)
                        + QStringLiteral(" ms"),
                    QStringLiteral("bare QMainWindow ")
                        + QString::number(bench::median(barePaintMs), 'f', 1)
                        + QStringLiteral(" ms"),
                    bench::formatRatio(paintRatio), QStringLiteral("<= 1.35x"),
                    bench::verdict(paintRatio <= firstPaintTargetRatio));
    // The floor: what the tool's libraries and its form cost without anything the tool does.
    const double formRatio = bench::median(formPaintMs) / bench::median(barePaintMs);
    // No target is passed, so printRow() fills the last two columns with "-".
    bench::printRow(QStringLiteral("exec to first paint, the form alone linked as the tool "
                                   "(median of %1 runs)")
                        .arg(runs),
                    QString::number(bench::median(formPaintMs), 'f', 1) + QStringLiteral(" ms"),
                    QStringLiteral("bare QMainWindow ")
                        + QString::number(bench::median(barePaintMs), 'f', 1)
                        + QStringLiteral(" ms"),
                    bench::formatRatio(formRatio));
    // Configuration must not cost the window its first paint: against the unconfigured tool.
    const auto configuredRow = [&](const QString &variant, const QString &figure) {
        // Asked with contains() because operator[] would insert an empty entry, whose median of 0
        // gives a ratio of 0 and would pass as a measured result.
        if (!samples.contains(variant)) {
            bench::printSkip(figure, keyring->problem);
            return;
        }
        const QVector<double> &paintMs = samples[variant].paintMs;
        // The baseline here is the plain tool, not the bare window: 84 ms against 80 ms gives
        // 1.05, which still passes, while 88 ms gives 1.10 and misses.
        const double ratio = bench::median(paintMs) / bench::median(flashmatePaintMs);
        bench::printRow(figure.arg(runs),
                        QString::number(bench::median(paintMs), 'f', 1) + QStringLiteral(" ms"),
                        QStringLiteral("unconfigured tool ")
                            + QString::number(bench::median(flashmatePaintMs), 'f', 1)
                            + QStringLiteral(" ms"),
                        bench::formatRatio(ratio), QStringLiteral("<= 1.05x"),
                        bench::verdict(ratio <= configuredTargetRatio));
    };
    configuredRow(QStringLiteral("flashmate with CA file"),
                  QStringLiteral("exec to first paint, a CA file configured (median of %1 runs)"));
    configuredRow(QStringLiteral("flashmate with silent keyring"),
                  QStringLiteral("exec to first paint, a keyring that never answers "
                                 "(median of %1 runs)"));
    const double timeRatio = bench::median(flashmateMs) / bench::median(bareMs);
    bench::printRow(QStringLiteral("start-up to idle shown window (median of %1 runs)").arg(runs),
                    QString::number(bench::median(flashmateMs), 'f', 1) + QStringLiteral(" ms"),
                    QStringLiteral("bare QMainWindow ")
                        + QString::number(bench::median(bareMs), 'f', 1) + QStringLiteral(" ms"),
                    bench::formatRatio(timeRatio), QStringLiteral("<= 1.2x"),
                    bench::verdict(timeRatio <= targetRatio));
    // Waiting for a core on a busy machine stretches the time above but not this; no target.
    const double cpuRatio = bench::median(flashmateCpu) / bench::median(bareCpu);
    bench::printRow(QStringLiteral("start-up CPU time, user+sys to exit (median of %1 runs)")
                        .arg(runs),
                    QString::number(bench::median(flashmateCpu), 'f', 1) + QStringLiteral(" ms"),
                    QStringLiteral("bare QMainWindow ")
                        + QString::number(bench::median(bareCpu), 'f', 1) + QStringLiteral(" ms"),
                    bench::formatRatio(cpuRatio));
    const double rssRatio = bench::median(flashmateRss) / bench::median(bareRss);
    bench::printRow(QStringLiteral("start-up peak memory, max RSS (median of %1 runs)").arg(runs),
                    formatKiB(bench::median(flashmateRss)),
                    QStringLiteral("bare QMainWindow ") + formatKiB(bench::median(bareRss)),
                    bench::formatRatio(rssRatio), QStringLiteral("<= 1.2x"),
                    bench::verdict(rssRatio <= targetRatio));
    // A missed target shows only in the table; the exit code is 1 just for a missing program or a
    // failed run.
    return 0;
}
