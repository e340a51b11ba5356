// Install write: the installation sequence writing a firmware image onto a real, full,
// loop-mounted dongle volume, timed from the poll tick that finds the volume to the line
// "New Firmware saved. Trying Reboot." (old file kept in memory, removed, new image written,
// synced and read back from the device), against removing the old file and `cp` plus `sync`
// of the same image file onto the same volume. Needs root (loop devices and mounting).

#include "benchcommon.h"
#include "brvheaderbuilder.h"
#include "loopdonglevolume.h"
#include "manufacturerdetails.h"
#include "onlineupdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int rounds = 24; // a multiple of the three kinds measured in turn
constexpr double targetRatio = 1.2;
const QString figureName = QStringLiteral("install write onto full loop dongle volume");
const QString savedLine = QStringLiteral("New Firmware saved. Trying Reboot.");
const QString removedPrefix = QStringLiteral("Old Firmware removed");
const QString fillerName = QStringLiteral("filler.bin");

// The production listing of mounted volumes, narrowed to the benchmark's own volume: another
// (simulated) dongle on this machine must never be found, or the tick would overwrite its file.
class OwnVolumeScanner : public DeviceScanner
{
public:
    explicit OwnVolumeScanner(const QString &rootPath) : rootPath(rootPath) {}

    QVector<MountedVolume> mountedVolumes() const override
    {
        return ownVolume(DeviceScanner::system().mountedVolumes());
    }
    QVector<MountedVolume> mountedVolumes(const QStringList &labels) const override
    {
        return ownVolume(DeviceScanner::system().mountedVolumes(labels));
    }
    QVector<SerialPortIds> serialPorts() const override { return {}; }

private:
    QVector<MountedVolume> ownVolume(QVector<MountedVolume> volumes) const
    {
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                     [this](const MountedVolume &volume) {
                                         return volume.rootPath != rootPath;
                                     }),
                      volumes.end());
        return volumes;
    }

    QString rootPath;
};

QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(int(size), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed) % 251);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a command line tool from PATH and waits for it, without any event loop in between.
bool runTool(const char *tool, const QStringList &arguments)
{
    std::vector<QByteArray> words{QByteArray(tool)};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, tool, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Nothing of the previous step may still be waiting for write-back when a timed step starts.
void settle(const QString &mountPoint)
{
    const int fd = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The largest file the emptied volume takes: ext2 needs indirect blocks besides the data
// blocks, so it is found by writing, not computed from the free space.
qint64 largestFittingFile(LoopDongleVolume &volume, qint64 available)
{
    const QString probe = QStringLiteral("probe.bin");
    const auto fits = [&](qint64 size) {
        const bool written = volume.writeFile(probe, QByteArray(int(size), 'p'));
        QFile::remove(volume.filePath(probe));
        return written;
    };
    if (fits(available))
        return available;
    qint64 fitting = 0; // always fits
    qint64 tooLarge = available;
    while (tooLarge - fitting > 1) {
        const qint64 size = (fitting + tooLarge) / 2;
        (fits(size) ? fitting : tooLarge) = size;
    }
    return fitting;
}

// A dongle in update mode: the old firmware file and no byte left.
bool prepareFullVolume(LoopDongleVolume &volume, const QString &fileName,
                       const QByteArray &oldImage, QString *why)
{
    QFile::remove(volume.filePath(fileName));
    QFile::remove(volume.filePath(fillerName));
    if (!volume.writeFile(fileName, oldImage) || !volume.fillFreeSpace(fillerName)) {
        *why = volume.errorString();
        return false;
    }
    if (volume.bytesAvailable() != 0) {
        *why = QStringLiteral("%1 bytes left on the volume").arg(volume.bytesAvailable());
        return false;
    }
    settle(volume.mountPoint());
    return true;
}

// Ctrl-C or a kill ends the rounds early, so that the volume is still unmounted and removed.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

int fail(const QString &why)
{
    bench::note(QStringLiteral("%1: %2").arg(figureName, why));
    bench::printRow(figureName, QStringLiteral("failed: ") + why, QStringLiteral("-"),
                    QStringLiteral("-"), QStringLiteral("<= 1.2x"), QStringLiteral("MISS"));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString reason = LoopDongleVolume::unavailableReason();
    if (!reason.isEmpty()) {
        bench::printSkip(figureName, reason);
        return 0;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGHUP, requestStop);

    // The main product line's label, unless another volume carries it already (a dongle being
    // simulated on this machine): then the next line's label, whose data file name differs.
    manufacturerDetails table;
    LoopDongleVolume volume;
    QString label;
    QStringList refusals;
    for (const manufacturerDetails::Entry &entry : std::as_const(table.entries)) {
        if (volume.create(entry.volumeLabel)) {
            label = entry.volumeLabel;
            break;
        }
        refusals << volume.errorString();
    }
    if (label.isEmpty())
        return fail(QStringLiteral("no volume: %1").arg(refusals.join(QStringLiteral("; "))));
    QString why;
    if (!volume.verifySeenByQt(&why))
        return fail(why);
    table.findLabel(label);
    const QString fileName = table.firmwareFileName();
    const QString target = volume.filePath(fileName);

    settle(volume.mountPoint());
    const qint64 available = volume.bytesAvailable();
    const qint64 imageBytes = largestFittingFile(volume, available);
    bench::note(QStringLiteral("  volume %1 (%2): %3 bytes available when empty, largest file "
                               "%4 bytes")
                    .arg(volume.mountPoint(), label)
                    .arg(available)
                    .arg(imageBytes));
    // The old file names the dongle that the update is bound to, as on a real dongle.
    const QByteArray header =
        BrvHeaderBuilder().articleNumber("58012").serialNumber("SN-BENCH").header();
    const QByteArray oldImage = header + pattern(imageBytes - header.size(), 3);
    const QByteArray newImage = header + pattern(imageBytes - header.size(), 7);

    QTemporaryDir sourceFolder;
    const QString source = sourceFolder.filePath(QStringLiteral("new-firmware.brv"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(newImage) != newImage.size())
            return fail(QStringLiteral("cannot write %1").arg(source));
    }

    const OwnVolumeScanner scanner(volume.mountPoint());
    onlineupdate updater(scanner);
    updater.setFirmwareDataForTests(newImage);
    updater.installationSequence().setDetectRebootBySerialPort(false);
    updater.bindDongle(DongleIdentity(volume.mountPoint(), volume.label(),
                                      QStringLiteral("58012"), QStringLiteral("SN-BENCH")));
    qint64 savedAt = 0;
    qint64 removedAt = 0;
    QStringList lines;
    QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                     [&](const QString &line) {
                         if (line == savedLine && savedAt == 0)
                             savedAt = bench::nowNs();
                         else if (line.startsWith(removedPrefix) && removedAt == 0)
                             removedAt = bench::nowNs();
                         lines << line;
                     });
    // Where the tool's time goes: finding the volume and removing the old file, then writing.
    QVector<double> toolFindAndRemoveNs;

    const auto installByTool = [&]() -> qint64 {
        savedAt = 0;
        removedAt = 0;
        lines.clear();
        // Waiting for the dongle, as after the download; no event loop runs, the tick is
        // driven by hand.
        updater.startInstallation();
        const qint64 start = bench::nowNs();
        QMetaObject::invokeMethod(&updater.installationSequence(), "tick");
        updater.stopInstallation();
        if (!savedAt || !removedAt)
            return -1;
        toolFindAndRemoveNs.append(double(removedAt - start));
        return savedAt - start;
    };
    const auto copyAndSync = [&]() -> qint64 {
        const qint64 start = bench::nowNs();
        const bool ok = QFile::remove(target) && runTool("cp", {source, target})
                        && runTool("sync", {target});
        return ok ? bench::nowNs() - start : -1;
    };

    // The same replacement done by hand in this process, without any listing or Qt: the floor
    // that shows what the tool itself adds, where `cp` and `sync` also pay two process starts.
    const auto writeInProcess = [&]() -> qint64 {
        const QByteArray path = QFile::encodeName(target);
        const qint64 start = bench::nowNs();
        if (::unlink(path.constData()) != 0)
            return -1;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        qint64 done = 0;
        while (done < newImage.size()) {
            const ssize_t written = ::write(fd, newImage.constData() + done,
                                            size_t(newImage.size() - done));
            if (written <= 0)
                break;
            done += written;
        }
        const bool ok = done == newImage.size() && ::fsync(fd) == 0;
        ::close(fd);
        return ok ? bench::nowNs() - start : -1;
    };

    struct Kind
    {
        QString name;
        std::function<qint64()> run;
        QVector<double> ns;
    };
    Kind kinds[] = {{QStringLiteral("tool"), installByTool, {}},
                    {QStringLiteral("rm + cp + sync FILE"), copyAndSync, {}},
                    {QStringLiteral("unlink + write + fsync in-process"), writeInProcess, {}}};
    constexpr int kindCount = int(sizeof kinds / sizeof kinds[0]);
    for (int round = 0; round < rounds; ++round) {
        if (stopRequested)
            return fail(QStringLiteral("interrupted"));
        // Each kind takes each place in the order equally often.
        for (int step = 0; step < kindCount; ++step) {
            Kind &kind = kinds[(round + step) % kindCount];
            if (!prepareFullVolume(volume, fileName, oldImage, &why))
                return fail(why);
            const qint64 elapsed = kind.run();
            if (elapsed < 0) {
                return fail(QStringLiteral("%1 failed; tool lines: %2")
                                .arg(kind.name, lines.join(QStringLiteral(" | "))));
            }
            if (readFile(target) != newImage)
                return fail(QStringLiteral("%1: %2 does not hold the new image")
                                .arg(kind.name, target));
            kind.ns.append(double(elapsed));
        }
    }

    bench::Sample tool;
    tool.perCallNs = kinds[0].ns;
    const QString where = label == LoopDongleVolume::defaultLabel()
                              ? QString()
                              : QStringLiteral(", %1 as %2").arg(fileName, label);
    bench::Sample findAndRemove;
    findAndRemove.perCallNs = toolFindAndRemoveNs;
    bench::note(QStringLiteral("  tool, tick start to old file removed: median %1, q3 %2")
                    .arg(bench::formatNs(findAndRemove.median()),
                         bench::formatNs(findAndRemove.quantile(0.75))));
    for (int k = 1; k < kindCount; ++k) {
        bench::Sample baseline;
        baseline.perCallNs = kinds[k].ns;
        bench::describe(QStringLiteral("%1 vs %2").arg(figureName, kinds[k].name), tool,
                        baseline);
        const double ratio = tool.median() / baseline.median();
        const bool hasTarget = k == 1;
        bench::printRow(QStringLiteral("%1 (%L2-byte image%3, median of %4)")
                            .arg(figureName)
                            .arg(imageBytes)
                            .arg(where)
                            .arg(rounds),
                        bench::formatNs(tool.median()),
                        kinds[k].name + QLatin1Char(' ') + bench::formatNs(baseline.median()),
                        bench::formatRatio(ratio),
                        hasTarget ? QStringLiteral("<= 1.2x") : QStringLiteral("-"),
                        hasTarget ? bench::verdict(ratio <= targetRatio) : QStringLiteral("-"));
    }
    return 0;
}
