// Poll tick of the installation sequence while it waits for the dongle (state 1, no dongle
// present): the CPU time of one tick, and what that costs at one tick per poll interval.
//
// Baseline: one QStorageInfo::mountedVolumes() call. That is the operating-system listing the
// tool made on every tick before it had a listing of its own on Linux, and what any other
// platform still pays; the ticks on scripted volume lists show the tool's own per-volume work
// measured in units of that listing.
//
// The system's listing is measured on this machine's mount table as it is, and (as root) with
// extra small tmpfs mounts up to 50 and 500 volumes, in a private mount namespace of a child
// process so that no other program on the machine ever sees them. There the tick runs with
// each listing in turn: QStorageInfo's, and libmount's reading the mount table on every tick
// or only after libmount's monitor has seen it change.

#include "benchcommon.h"
#include "devicescanner_linux.h"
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int repetitions = 21;
constexpr int scriptedTargetVolumes = 50;
constexpr double scriptedTargetShare = 0.01; // of one core
constexpr char namespaceOption[] = "--in-private-mount-namespace";
const QString systemName = QStringLiteral("poll tick, system mount table");
const QString namespaceName = QStringLiteral("poll tick, tmpfs mounts (private namespace)");
// Label links the namespace shows in /dev/disk/by-label, as a desktop has a few. They point
// to character devices: only the listing's work matters, not what the labels name.
const char *const benchLabels[] = {"BENCH\\x20DATA", "BENCH-BACKUP", "BENCH-MUSIC"};
const char *const benchLabelTargets[] = {"/dev/null", "/dev/zero", "/dev/full"};

// Share of a core that the tick may cost with 50 and with 500 real volumes.
double realTargetShare(int volumes)
{
    return volumes <= 50 ? 0.005 : 0.01;
}

// A system listing minus any volume that carries a dongle label. Another program on this
// machine may have a (simulated) dongle mounted; a tick in state 1 that found it would delete
// and overwrite its firmware file. Looking for those entries costs a few string compares per
// volume on top of the real listing.
class DongleFreeScanner : public DeviceScanner
{
public:
    explicit DongleFreeScanner(const DeviceScanner &listing) : listing(listing) {}

    QVector<MountedVolume> mountedVolumes() const override
    {
        return withoutDongles(listing.mountedVolumes());
    }
    QVector<MountedVolume> mountedVolumes(const QStringList &labels) const override
    {
        return withoutDongles(listing.mountedVolumes(labels));
    }
    QVector<SerialPortIds> serialPorts() const override { return {}; }

private:
    QVector<MountedVolume> withoutDongles(QVector<MountedVolume> volumes) const
    {
        const auto isDongle = [this](const MountedVolume &volume) {
            return dongleLabels.contains(volume.displayName);
        };
        // Looked for first, so that the usual list is passed on without a copy.
        if (std::none_of(volumes.cbegin(), volumes.cend(), isDongle))
            return volumes;
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(), isDongle), volumes.end());
        return volumes;
    }

    const DeviceScanner &listing;
    const QStringList dongleLabels = manufacturerDetails().volumeLabels();
};

// Scripted volumes handed out as they are, as the system listing hands out volumes it did not
// examine: what the tick does with them is all that is measured. (FakeDeviceScanner clears
// the sizes of volumes of other labels, which costs a copy of the list.)
class ScriptedScanner : public DeviceScanner
{
public:
    QVector<MountedVolume> mountedVolumes() const override { return volumes; }
    QVector<MountedVolume> mountedVolumes(const QStringList &) const override { return volumes; }
    QVector<SerialPortIds> serialPorts() const override { return {}; }

    QVector<MountedVolume> volumes;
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

// targetShare 0: the row has no target.
void measure(const QString &name, const DeviceScanner &scanner, int volumeCount,
             double targetShare)
{
    onlineupdate updater(scanner);
    updater.setFirmwareDataForTests(QByteArray(1024, 'x'));
    updater.bindDongle(DongleIdentity(QStringLiteral("/media/user/RAREZERUVAZ"),
                                      QStringLiteral("RAREZERUVAZ"), QStringLiteral("58012"),
                                      QStringLiteral("SN-BENCH")));
    // The wait for the dongle must outlast the measurement.
    updater.installationSequence().setDongleWaitForTests(std::chrono::hours(24));
    updater.startInstallation();
    // No event loop runs here, so the poll timer never fires: the ticks are driven by hand.
    if (!updater.findDongleVolume().isEmpty()) {
        bench::printSkip(name, QStringLiteral("a dongle volume is present"));
        return;
    }

    const auto tick = [&] {
        QMetaObject::invokeMethod(&updater.installationSequence(), "tick");
    };
    const auto listing = [] { bench::consume(QStorageInfo::mountedVolumes().size()); };
    const auto [figure, baseline] = bench::compare(tick, listing, repetitions,
                                                   bench::Clock::ThreadCpu);
    if (updater.installState() != 1) {
        bench::note(QStringLiteral("%1: the tick left state 1").arg(name));
        std::exit(1);
    }
    bench::describe(QStringLiteral("%1 (%2 volumes)").arg(name).arg(volumeCount), figure,
                    baseline);

    const double tickNs = figure.median();
    const double share =
        tickNs / std::chrono::duration<double, std::nano>(onlineupdate::pollInterval).count();
    const bool hasTarget = targetShare > 0;
    bench::printRow(QStringLiteral("%1 (%2 volumes)").arg(name).arg(volumeCount),
                    QStringLiteral("%1 CPU = %2 % of a core")
                        .arg(bench::formatNs(tickNs))
                        .arg(share * 100, 0, 'f', 3),
                    QStringLiteral("QStorageInfo::mountedVolumes() ")
                        + bench::formatNs(baseline.median()),
                    bench::formatRatio(tickNs / baseline.median()),
                    hasTarget ? QStringLiteral("share < %1 %").arg(targetShare * 100)
                              : QStringLiteral("-"),
                    hasTarget ? bench::verdict(share < targetShare) : QStringLiteral("-"));
}

// In the child: the tick with each listing on the namespace's mount table, made for
// `intended` volumes (another program may have added one since).
void measureInNamespace(int intended)
{
    const QtDeviceScanner qt;
    const LinuxDeviceScanner everyTick(LinuxDeviceScanner::Reuse::Never);
    const LinuxDeviceScanner whileUnchanged(LinuxDeviceScanner::Reuse::WhileTableUnchanged);
    const DongleFreeScanner qtListing(qt);
    const int volumes = qtListing.mountedVolumes().size();
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (table.open(QIODevice::ReadOnly)) {
        bench::note(QStringLiteral("  namespace: %1 volumes, %2 mount table lines")
                        .arg(volumes)
                        .arg(table.readAll().count('\n')));
    }
    const double target = realTargetShare(intended);
    measure(namespaceName + QStringLiteral(", QStorageInfo listing"), qtListing, volumes, target);
    measure(namespaceName + QStringLiteral(", libmount listing, table read every tick"),
            DongleFreeScanner(everyTick), volumes, target);
    measure(namespaceName + QStringLiteral(", libmount listing, table unchanged"),
            DongleFreeScanner(whileUnchanged), volumes, target);
}

// Runs this program again in a new private mount namespace that holds `extra` more tmpfs
// mounts, for `intended` volumes in all, and label links in /dev/disk/by-label; that run
// measures the system listings only. Between fork and exec only plain system calls are made,
// as the parent has threads.
void measureWithExtraMounts(int extra, int intended)
{
    if (::geteuid() != 0) {
        bench::printSkip(namespaceName, QStringLiteral("needs root (mount namespace)"));
        return;
    }
    QTemporaryDir folder;
    std::vector<QByteArray> mountPoints;
    std::vector<QByteArray> sources;
    for (int i = 0; i < extra; ++i) {
        const QString path = folder.filePath(QStringLiteral("volume%1").arg(i));
        if (!QDir().mkdir(path)) {
            bench::printSkip(namespaceName, QStringLiteral("cannot create %1").arg(path));
            return;
        }
        mountPoints.push_back(QFile::encodeName(path));
        // Each its own device name, as loop devices and disks have.
        sources.push_back("bench-volume-" + QByteArray::number(i));
    }
    // The namespace gets a by-label folder of its own, on a mount point that may have to be
    // made first; the folder stays as empty as it was found.
    const QByteArray diskFolder = "/dev/disk";
    const bool madeDiskFolder = !QFileInfo::exists(QString::fromLatin1(diskFolder))
                                && ::mkdir(diskFolder.constData(), 0755) == 0;
    std::vector<QByteArray> links;
    for (const char *label : benchLabels)
        links.push_back(diskFolder + "/by-label/" + label);

    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray volumes = QByteArray::number(intended);
    char *const arguments[] = {const_cast<char *>(self.constData()),
                               const_cast<char *>(namespaceOption),
                               const_cast<char *>(volumes.constData()), nullptr};
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            ::_exit(10);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(11);
        for (std::size_t i = 0; i < mountPoints.size(); ++i) {
            if (::mount(sources[i].constData(), mountPoints[i].constData(), "tmpfs",
                        MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k")
                != 0) {
                ::_exit(12);
            }
        }
        if (::mount("bench-disk", diskFolder.constData(), "tmpfs", MS_NOSUID | MS_NOEXEC,
                    "size=64k")
                != 0
            || ::mkdir((diskFolder + "/by-label").constData(), 0755) != 0) {
            ::_exit(14);
        }
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (::symlink(benchLabelTargets[i], links[i].constData()) != 0)
                ::_exit(14);
        }
        ::execv(self.constData(), arguments);
        ::_exit(13);
    }
    int status = 0;
    const bool ran = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    if (madeDiskFolder)
        ::rmdir(diskFolder.constData());
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const QString why = code == 10   ? QStringLiteral("unshare(CLONE_NEWNS) refused")
                            : code == 11 ? QStringLiteral("cannot make / private")
                            : code == 12 ? QStringLiteral("cannot mount tmpfs")
                            : code == 14 ? QStringLiteral("cannot make label links")
                                         : QStringLiteral("run failed (status %1)").arg(status);
        bench::printSkip(namespaceName, why);
    }
    // The mounts went with the namespace when the child ended; the folders are removed here.
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], namespaceOption) == 0) {
        measureInNamespace(QByteArray(argv[2]).toInt());
        return 0;
    }

    const DongleFreeScanner system(DeviceScanner::system());
    const int systemVolumes = system.mountedVolumes().size();
    measure(systemName, system, systemVolumes, 0);

    for (const int count : {5, scriptedTargetVolumes, 500}) {
        ScriptedScanner scripted;
        scripted.volumes = ordinaryVolumes(count);
        measure(QStringLiteral("poll tick, scripted"), scripted, count,
                count == scriptedTargetVolumes ? scriptedTargetShare : 0);
    }

    for (const int count : {50, 500})
        measureWithExtraMounts(qMax(0, count - systemVolumes), count);
    return 0;
}
