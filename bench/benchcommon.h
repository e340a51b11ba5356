#pragma once

// Timing and reporting shared by the in-process benchmarks. Every figure is compared with a
// baseline measured in the same run, interleaved with it, because absolute times drift on a
// shared machine; the ratio of the two medians is what the table reports.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace bench {

using namespace std::chrono_literals;

enum class Clock { Wall, ThreadCpu };

inline qint64 nowNs(Clock clock = Clock::Wall)
{
    timespec ts{};
    clock_gettime(clock == Clock::Wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Keeps results alive so that the compiler cannot drop the measured work.
inline volatile qint64 sink = 0;
inline void consume(qint64 value)
{
    sink = sink + value;
}

// Time per call of each repetition, in nanoseconds.
struct Sample
{
    QVector<double> perCallNs;

    double median() const
    {
        QVector<double> sorted = perCallNs;
        std::sort(sorted.begin(), sorted.end());
        const int n = sorted.size();
        if (n == 0)
            return 0;
        return n % 2 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2)) / 2;
    }
    // The value below which the given share of the repetitions lie (nearest rank).
    double quantile(double share) const
    {
        QVector<double> sorted = perCallNs;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.isEmpty())
            return 0;
        return sorted.at(qBound(0, int(share * (sorted.size() - 1) + 0.5), sorted.size() - 1));
    }
    double best() const
    {
        return perCallNs.isEmpty() ? 0 : *std::min_element(perCallNs.cbegin(), perCallNs.cend());
    }
};

inline double median(QVector<double> values)
{
    Sample sample;
    sample.perCallNs = std::move(values);
    return sample.median();
}

// Nanoseconds that `calls` calls of fn take.
template<typename F>
qint64 timeBatch(F &fn, int calls, Clock clock)
{
    const qint64 start = nowNs(clock);
    for (int i = 0; i < calls; ++i)
        fn();
    return nowNs(clock) - start;
}

// Calls per batch so that one batch lasts at least minBatch: short calls are timed in bulk,
// where the clock's own cost and resolution no longer matter.
template<typename F>
int callsPerBatch(F &fn, Clock clock, std::chrono::nanoseconds minBatch)
{
    int calls = 1;
    while (calls < (1 << 24) && timeBatch(fn, calls, clock) < minBatch.count())
        calls *= 2;
    return calls;
}

// Measures figure and baseline in alternating batches (their order swapping every repetition),
// so that a load change on the machine hits both alike.
template<typename F, typename G>
std::pair<Sample, Sample> compare(F &&figure, G &&baseline, int repetitions,
                                  Clock clock = Clock::Wall,
                                  std::chrono::nanoseconds minBatch = 20ms)
{
    const int figureCalls = callsPerBatch(figure, clock, minBatch);
    const int baselineCalls = callsPerBatch(baseline, clock, minBatch);
    Sample figureSample;
    Sample baselineSample;
    for (int round = 0; round < repetitions; ++round) {
        const auto runFigure = [&] {
            figureSample.perCallNs.append(double(timeBatch(figure, figureCalls, clock))
                                          / figureCalls);
        };
        const auto runBaseline = [&] {
            baselineSample.perCallNs.append(double(timeBatch(baseline, baselineCalls, clock))
                                            / baselineCalls);
        };
        if (round % 2) {
            runBaseline();
            runFigure();
        } else {
            runFigure();
            runBaseline();
        }
    }
    return {figureSample, baselineSample};
}

// Like compare(), for calls that leave work behind (a widget's repaint request): each call is
// timed on its own and settle() runs untimed before it, so that leftovers of earlier calls
// neither pile up nor get paid for by later ones. For calls far longer than the clock read.
template<typename F, typename G, typename S>
std::pair<Sample, Sample> compareSettled(F &&figure, G &&baseline, S &&settle, int repetitions,
                                         int callsPerRepetition, Clock clock = Clock::Wall)
{
    const auto timeCalls = [&](auto &fn) {
        qint64 total = 0;
        for (int i = 0; i < callsPerRepetition; ++i) {
            settle();
            const qint64 start = nowNs(clock);
            fn();
            total += nowNs(clock) - start;
        }
        return double(total) / callsPerRepetition;
    };
    Sample figureSample;
    Sample baselineSample;
    for (int round = 0; round < repetitions; ++round) {
        if (round % 2) {
            baselineSample.perCallNs.append(timeCalls(baseline));
            figureSample.perCallNs.append(timeCalls(figure));
        } else {
            figureSample.perCallNs.append(timeCalls(figure));
            baselineSample.perCallNs.append(timeCalls(baseline));
        }
    }
    return {figureSample, baselineSample};
}

inline QString formatNs(double ns)
{
    if (ns >= 1e9)
        return QString::number(ns / 1e9, 'f', 3) + QStringLiteral(" s");
    if (ns >= 1e6)
        return QString::number(ns / 1e6, 'f', ns >= 1e8 ? 0 : ns >= 1e7 ? 1 : 2)
               + QStringLiteral(" ms");
    if (ns >= 1e3)
        return QString::number(ns / 1e3, 'f', ns >= 1e5 ? 0 : ns >= 1e4 ? 1 : 2)
               + QStringLiteral(" us");
    return QString::number(ns, 'f', 0) + QStringLiteral(" ns");
}

inline QString formatRatio(double ratio)
{
    // Three significant digits below 0.1, where two decimals would show nothing but zeros.
    const QString number = ratio >= 100  ? QString::number(ratio, 'f', 0)
                           : ratio >= 0.1 ? QString::number(ratio, 'f', 2)
                                          : QString::number(ratio, 'g', 3);
    return number + QStringLiteral("x");
}

inline QString verdict(bool pass)
{
    return pass ? QStringLiteral("pass") : QStringLiteral("MISS");
}

// One line of the result table on standard output, picked up by bench/run.sh; everything else
// a benchmark says goes to standard error.
inline void printRow(const QString &figure, const QString &figureValue, const QString &baseline,
                     const QString &ratio, const QString &target = QStringLiteral("-"),
                     const QString &result = QStringLiteral("-"))
{
    const QByteArray line = (QStringList{QStringLiteral("ROW"), figure, figureValue, baseline,
                                         ratio, target, result}
                                 .join(QLatin1Char('\t'))
                             + QLatin1Char('\n'))
                                .toUtf8();
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

inline void printSkip(const QString &figure, const QString &reason)
{
    printRow(figure, QStringLiteral("skipped: ") + reason, QStringLiteral("-"),
             QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("skip"));
}

inline void note(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

inline void describe(const QString &what, const Sample &figure, const Sample &baseline)
{
    const auto spread = [](const Sample &sample) {
        return QStringLiteral("best %1 q1 %2 median %3 q3 %4")
            .arg(formatNs(sample.best()), formatNs(sample.quantile(0.25)),
                 formatNs(sample.median()), formatNs(sample.quantile(0.75)));
    };
    note(QStringLiteral("  %1 (%2 reps):\n    figure   %3\n    baseline %4")
             .arg(what)
             .arg(figure.perCallNs.size())
             .arg(spread(figure), spread(baseline)));
}

} // namespace bench
