#pragma once

// Shared by the two start-up programs, so that both do exactly the same besides the window they
// build: settings isolation before anything reads them, and the one report line at the end.

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace startup {

// CLOCK_MONOTONIC in nanoseconds, taken by the driver right before it started this process.
constexpr char startVariable[] = "FLASHMATE_BENCH_T0_NS";
// Folder with "user" and "system" settings folders prepared by the driver.
constexpr char settingsVariable[] = "FLASHMATE_BENCH_SETTINGS";

inline qint64 clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The settings come from the driver's folder, where the update service points at a local port
// that never answers; the machine's real settings and the network stay untouched.
inline void isolateSettings()
{
    const QString folder = qEnvironmentVariable(settingsVariable);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "%s is not set; run this through bench_startup\n",
                     settingsVariable);
        std::exit(2);
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       folder + QStringLiteral("/user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       folder + QStringLiteral("/system"));
}

// Milliseconds since the driver started this process. Run by hand, the kernel's start time of
// the process is used instead (field 22 of /proc/self/stat, in clock ticks since boot), which
// is only as fine as one tick.
inline double elapsedMs()
{
    bool ok = false;
    const qint64 start = qEnvironmentVariable(startVariable).toLongLong(&ok);
    if (ok)
        return double(clockNs(CLOCK_MONOTONIC) - start) / 1e6;

    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may contain spaces; the fields are counted after its closing ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(22 - 3).toDouble();
    const double startNs = ticks / double(sysconf(_SC_CLK_TCK)) * 1e9;
    return (double(clockNs(CLOCK_BOOTTIME)) - startNs) / 1e6;
}

inline void report()
{
    std::printf("startup_ms %.3f\n", elapsedMs());
    std::fflush(stdout);
}

} // namespace startup
