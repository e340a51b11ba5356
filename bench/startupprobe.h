#pragma once

// Shared by the two start-up programs, so that both do exactly the same besides the window they
// build: settings isolation before anything reads them, and the report at the end.

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>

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

// Stamps the first paint event that reaches the window and the first idle round of the event
// loop after show(), prints both and quits once both have happened and what the window queued
// for right after its first paint (the manifest request) has run, so that CPU time and peak
// memory include it:
//   startup_ms IDLE
//   first_paint_ms PAINT
class Probe : public QObject
{
public:
    // Before show(), so that no paint event can slip past.
    explicit Probe(QObject *window) { window->installEventFilter(this); }

    // Right after show().
    void shown()
    {
        QTimer::singleShot(0, this, [this] {
            idleMs = elapsedMs();
            finishWhenDone();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintMs < 0) {
            paintMs = elapsedMs();
            finishWhenDone();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finishWhenDone()
    {
        if (idleMs < 0 || paintMs < 0)
            return;
        std::printf("startup_ms %.3f\nfirst_paint_ms %.3f\n", idleMs, paintMs);
        std::fflush(stdout);
        // Two rounds later: the paint under way completes, then what it queued runs.
        QTimer::singleShot(0, qApp, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    }

    double idleMs = -1;
    double paintMs = -1;
};

} // namespace startup
