// Poll tick of the installation sequence while it waits for the dongle (state 1, no dongle
// present): the CPU time of one tick, and what that costs at one tick per poll interval.
//
// Baseline: one QStorageInfo::mountedVolumes() call. That is the operating-system listing the
// production seam makes on every tick, the least any poll of the mount table pays; the tick
// through the seam shows the tool's own overhead on top of it, and the ticks on scripted volume
// lists show the tool's own per-volume work measured in units of that listing.
//
// The production seam is measured twice: on this machine's mount table as it is, and (as root)
// with extra small tmpfs mounts up to the target's volume count, in a private mount namespace
// of a child process so that no other program on the machine ever sees them.

#include "benchcommon.h"
#include "fakedevicescanner.h"
#include "manufacturerdetails.h"
#include "onlineupdate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int repetitions = 21;
constexpr int targetVolumes = 50;
constexpr double targetShare = 0.01; // of one core
constexpr char namespaceOption[] = "--in-private-mount-namespace";
const QString systemName = QStringLiteral("poll tick, system mount table");
const QString namespaceName =
    QStringLiteral("poll tick, system mount table + tmpfs mounts (private namespace)");

// The system's volumes as the production seam lists them, minus any volume that carries a
// dongle label. Another program on this machine may have a (simulated) dongle mounted; a tick
// in state 1 that found it would delete and overwrite its firmware file. Dropping those entries
// costs a few string compares per volume on top of the real listing.
class DongleFreeSystemScanner : public DeviceScanner
{
public:
    QVector<MountedVolume> mountedVolumes() const override
    {
        QVector<MountedVolume> volumes = DeviceScanner::system().mountedVolumes();
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                     [this](const MountedVolume &volume) {
                                         return labels.findLabel(volume.displayName);
                                     }),
                      volumes.end());
        return volumes;
    }
    QVector<SerialPortIds> serialPorts() const override { return {}; }

private:
    mutable manufacturerDetails labels;
};

// Ordinary volumes that never qualify: wrong labels, a mix of sizes.
QVector<MountedVolume> ordinaryVolumes(int count)
{
    QVector<MountedVolume> volumes;
    for (int i = 0; i < count; ++i) {
        volumes.append(FakeDeviceScanner::volume(QStringLiteral("/media/user/VOLUME%1").arg(i),
                                                 QStringLiteral("VOLUME%1").arg(i),
                                                 i % 3 ? 512000 : qint64(16) << 30, 0));
    }
    return volumes;
}

void measure(const QString &name, const DeviceScanner &scanner, int volumeCount,
             bool hasTarget)
{
    onlineupdate updater(scanner);
    updater.firmwareData = QByteArray(1024, 'x');
    updater.bindDongle(DongleIdentity(QStringLiteral("/media/user/RAREZERUVAZ"),
                                      QStringLiteral("RAREZERUVAZ"), QStringLiteral("58012"),
                                      QStringLiteral("SN-BENCH")));
    // The wait for the dongle must outlast the measurement.
    updater.dongleWait = std::chrono::hours(24);
    updater.startInstallation();
    updater.fileSystemTimer->stop(); // the ticks are driven by hand instead
    if (!updater.findDongleVolume().isEmpty()) {
        bench::printSkip(name, QStringLiteral("a dongle volume is present"));
        return;
    }

    const auto tick = [&] {
        QMetaObject::invokeMethod(&updater, "checkFileSystemTimerOverrun");
    };
    const auto listing = [] { bench::consume(QStorageInfo::mountedVolumes().size()); };
    const auto [figure, baseline] = bench::compare(tick, listing, repetitions,
                                                   bench::Clock::ThreadCpu);
    if (updater.installState != 1) {
        bench::note(QStringLiteral("%1: the tick left state 1").arg(name));
        std::exit(1);
    }
    bench::describe(name, figure, baseline);

    const double tickNs = figure.median();
    const double share =
        tickNs / std::chrono::duration<double, std::nano>(onlineupdate::pollInterval).count();
    bench::printRow(QStringLiteral("%1 (%2 volumes)").arg(name).arg(volumeCount),
                    QStringLiteral("%1 CPU = %2 % of a core")
                        .arg(bench::formatNs(tickNs))
                        .arg(share * 100, 0, 'f', 3),
                    QStringLiteral("QStorageInfo::mountedVolumes() ")
                        + bench::formatNs(baseline.median()),
                    bench::formatRatio(tickNs / baseline.median()),
                    hasTarget ? QStringLiteral("share < 1 %") : QStringLiteral("-"),
                    hasTarget ? bench::verdict(share < targetShare) : QStringLiteral("-"));
}

// Runs this program again in a new private mount namespace that holds `extra` more tmpfs
// mounts; that run measures the production seam only. Between fork and exec only plain system
// calls are made, as the parent has threads.
void measureWithExtraMounts(int extra)
{
    if (::geteuid() != 0) {
        bench::printSkip(namespaceName, QStringLiteral("needs root (mount namespace)"));
        return;
    }
    QTemporaryDir folder;
    std::vector<QByteArray> mountPoints;
    for (int i = 0; i < extra; ++i) {
        const QString path = folder.filePath(QStringLiteral("volume%1").arg(i));
        if (!QDir().mkdir(path)) {
            bench::printSkip(namespaceName, QStringLiteral("cannot create %1").arg(path));
            return;
        }
        mountPoints.push_back(QFile::encodeName(path));
    }
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    char *const arguments[] = {const_cast<char *>(self.constData()),
                               const_cast<char *>(namespaceOption), nullptr};
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            ::_exit(10);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(11);
        for (const QByteArray &point : mountPoints) {
            if (::mount("tmpfs", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                        "size=64k")
                != 0) {
                ::_exit(12);
            }
        }
        ::execv(self.constData(), arguments);
        ::_exit(13);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const QString why = code == 10   ? QStringLiteral("unshare(CLONE_NEWNS) refused")
                            : code == 11 ? QStringLiteral("cannot make / private")
                            : code == 12 ? QStringLiteral("cannot mount tmpfs")
                                         : QStringLiteral("run failed (status %1)").arg(status);
        bench::printSkip(namespaceName, why);
    }
    // The mounts went with the namespace when the child ended; the folders are removed here.
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const DongleFreeSystemScanner system;
    const int systemVolumes = system.mountedVolumes().size();

    if (argc > 1 && qstrcmp(argv[1], namespaceOption) == 0) {
        measure(namespaceName, system, systemVolumes, true);
        return 0;
    }

    measure(systemName, system, systemVolumes, false);

    for (const int count : {5, targetVolumes, 500}) {
        FakeDeviceScanner scripted;
        scripted.volumes = ordinaryVolumes(count);
        measure(QStringLiteral("poll tick, scripted"), scripted, count,
                count == targetVolumes);
    }

    measureWithExtraMounts(qMax(0, targetVolumes - systemVolumes));
    return 0;
}
