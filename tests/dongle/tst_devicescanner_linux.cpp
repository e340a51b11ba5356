#include "devicescanner_linux.h"
#include "faultydonglevolume.h"
#include "loopdonglevolume.h"
#include "manufacturerdetails.h"
#include "requiredtests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// The Linux volume listing against QStorageInfo on real mounts that the test makes: both must
// report the same volumes in the same order, and the same fields for every volume examined.
// The mounts live in a private mount namespace of this process, so nothing else on the machine
// sees them or changes the mount table between the two listings; label links and loop devices
// are the machine's own and are removed again.

Q_DECLARE_METATYPE(LinuxDeviceScanner::Reuse)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

const QString tableLabel = QStringLiteral("RAREZERUVAZ");
const QString readOnlyLabel = QStringLiteral("ZURURUZUDAR");
const QString stackedLabel = QStringLiteral("DAVERIREDUV");
const QString labelFolder = QStringLiteral("/dev/disk/by-label/");
// Mounted, and then hidden by a mount on its parent folder.
const QString hiddenFolder = QStringLiteral("hidden/inner");
// A label that appears and goes while the volume stays mounted.
const QString lateLinkName = QStringLiteral("LATE\\x20LABEL");

QStringList tableLabels()
{
    return manufacturerDetails().volumeLabels();
}

// The reference: Qt's own listing, as the other platforms' scanner reports it.
QVector<MountedVolume> qtListing()
{
    return QtDeviceScanner().mountedVolumes();
}

QString describe(const MountedVolume &volume)
{
    return QStringLiteral("\"%1\" at \"%2\": %3 total, %4 available, %5%6")
        .arg(volume.displayName, volume.rootPath)
        .arg(volume.bytesTotal)
        .arg(volume.bytesAvailable)
        .arg(volume.ready ? QStringLiteral("ready") : QStringLiteral("not ready"),
             volume.readOnly ? QStringLiteral(", read-only") : QString());
}

QString describe(const QVector<MountedVolume> &volumes)
{
    QStringList lines;
    for (const MountedVolume &volume : volumes)
        lines << QStringLiteral("  ") + describe(volume);
    return lines.join(QLatin1Char('\n'));
}

// The fields that stay put while the test runs; the free space of the machine's own volumes
// does not.
bool sameSteadyFields(const QVector<MountedVolume> &a, const QVector<MountedVolume> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).displayName != b.at(i).displayName || a.at(i).rootPath != b.at(i).rootPath
            || a.at(i).bytesTotal != b.at(i).bytesTotal || a.at(i).ready != b.at(i).ready) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestLinuxDeviceScanner : public QObject
{
    Q_OBJECT

public:
    enum class Change { MountAppears, MountGoes, LabelAppears, LabelGoes, SpaceFreed };
    Q_ENUM(Change)

private slots:
    void initTestCase();
    void cleanupTestCase();
    void matchesQStorageInfo_data();
    void matchesQStorageInfo();
    void followsChanges_data();
    void followsChanges();
    void cleanup();

private:
    LoopDongleVolume *makeVolume(const QString &label);
    QString makeFolder(const QString &name);
    bool mount(const QString &source, const QString &target, const char *type,
               unsigned long flags = 0, const char *options = nullptr);
    bool unmount(const QString &target);
    bool addLateLink();
    void removeLateLink();
    void applyAndVerify(const LinuxDeviceScanner &scanner, Change change);
    void verifyMatches(const LinuxDeviceScanner &scanner,
                       const std::optional<QStringList> &labels);
    QString failure(const QVector<MountedVolume> &ours, const QVector<MountedVolume> &qt,
                    const std::optional<QStringList> &labels) const;

    QString base;
    std::vector<std::unique_ptr<LoopDongleVolume>> volumes;
    std::unique_ptr<FaultyDongleVolume> fuseDongle;
    LoopDongleVolume *dongle = nullptr;
    LoopDongleVolume *unlabelled = nullptr;
    QStringList mounts;   // made here, in the order made
    QStringList ownRoots; // mount points whose free space only this test changes
    QStringList folders;  // made here, removed in reverse order
    bool madeLateLink = false;
};

LoopDongleVolume *TestLinuxDeviceScanner::makeVolume(const QString &label)
{
    volumes.push_back(std::make_unique<LoopDongleVolume>());
    LoopDongleVolume *volume = volumes.back().get();
    if (!volume->create(label))
        return nullptr;
    ownRoots << volume->mountPoint();
    return volume;
}

QString TestLinuxDeviceScanner::makeFolder(const QString &name)
{
    QString path = base;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        if (QFileInfo::exists(path))
            continue;
        if (!QDir().mkdir(path))
            return QString();
        folders << path;
    }
    return path;
}

bool TestLinuxDeviceScanner::mount(const QString &source, const QString &target,
                                   const char *type, unsigned long flags, const char *options)
{
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                type, flags, options)
        != 0) {
        return false;
    }
    mounts << target;
    if (!ownRoots.contains(target))
        ownRoots << target;
    return true;
}

bool TestLinuxDeviceScanner::unmount(const QString &target)
{
    const int index = mounts.lastIndexOf(target);
    if (index < 0)
        return false;
    const QByteArray path = QFile::encodeName(target);
    if (::umount2(path.constData(), 0) != 0 && ::umount2(path.constData(), MNT_DETACH) != 0)
        return false;
    mounts.removeAt(index);
    return true;
}

bool TestLinuxDeviceScanner::addLateLink()
{
    madeLateLink = QFile::link(unlabelled->devicePath(), labelFolder + lateLinkName);
    return madeLateLink;
}

void TestLinuxDeviceScanner::removeLateLink()
{
    if (madeLateLink)
        QFile::remove(labelFolder + lateLinkName);
    madeLateLink = false;
}

void TestLinuxDeviceScanner::initTestCase()
{
    const QString reason = LoopDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    for (const QString &label : tableLabels()) {
        const QFileInfo link(labelFolder + label);
        if (link.isSymLink() || link.exists())
            FLASHMATE_SKIP_OR_FAIL(
                QStringLiteral("another volume labelled %1 is present").arg(label));
    }
    if (::unshare(CLONE_NEWNS) != 0)
        FLASHMATE_SKIP_OR_FAIL("cannot make a private mount namespace (unshare refused)");
    QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
             "cannot keep this test's mounts to itself (mount --make-rprivate /)");

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/scanner-XXXXXX"));
    // Removed folder by folder in cleanupTestCase(): nothing may recurse into a mounted volume.
    folder.setAutoRemove(false);
    QVERIFY(folder.isValid());
    base = QFileInfo(folder.path()).canonicalFilePath();

    // Loop volumes: the dongle as the tool finds it (full), a read-only one, one under another
    // mount, one without label, and labels that udev escapes.
    dongle = makeVolume(tableLabel);
    QVERIFY2(dongle, qPrintable(volumes.back()->errorString()));
    QVERIFY2(dongle->fillFreeSpace(), qPrintable(dongle->errorString()));
    LoopDongleVolume *readOnly = makeVolume(readOnlyLabel);
    QVERIFY2(readOnly, qPrintable(volumes.back()->errorString()));
    QVERIFY2(readOnly->remount(true), qPrintable(readOnly->errorString()));
    LoopDongleVolume *stacked = makeVolume(stackedLabel);
    QVERIFY2(stacked, qPrintable(volumes.back()->errorString()));
    unlabelled = makeVolume(QString());
    QVERIFY2(unlabelled, qPrintable(volumes.back()->errorString()));
    for (const QString &label : {QStringLiteral("dongle one"), QStringLiteral("Gr\u00fc\u00dfe"),
                                 QStringLiteral("back\\slash")}) {
        QVERIFY2(makeVolume(label), qPrintable(volumes.back()->errorString()));
    }
    // The FUSE dongle volume of the installation tests: a file system of its own type, named
    // by a bare loop node.
    const QString fuseReason = FaultyDongleVolume::unavailableReason();
    if (fuseReason.isEmpty()) {
        fuseDongle = std::make_unique<FaultyDongleVolume>();
        QVERIFY2(fuseDongle->create(QStringLiteral("FUSEDONGLE"),
                                    {{QStringLiteral("firmware.brv"), QByteArray(4096, 'x')}}),
                 qPrintable(fuseDongle->errorString()));
        ownRoots << fuseDongle->mountPoint();
    } else {
        qWarning("no FUSE dongle volume in the comparison: %s", qPrintable(fuseReason));
    }

    const char *small = "size=64k";
    const struct
    {
        QString folder;
        QString source;
        const char *type;
        unsigned long flags;
        const char *options;
    } extras[] = {
        {QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), "tmpfs", 0, small},
        {QStringLiteral("with space"), QStringLiteral("spaced"), "tmpfs", 0, small},
        {QStringLiteral("Gr\u00f6\u00dfe"), QStringLiteral("non-ascii"), "tmpfs", 0, small},
        {QStringLiteral("read-only"), QStringLiteral("readonly"), "tmpfs", MS_RDONLY, small},
        // The dongle a second time: QStorageInfo names it by its device.
        {QStringLiteral("bind"), dongle->mountPoint(), nullptr, MS_BIND, nullptr},
        // The dongle a third time, hidden by the mount made next: no root path at all.
        {hiddenFolder, dongle->mountPoint(), nullptr, MS_BIND, nullptr},
        {QStringLiteral("hidden"), QStringLiteral("hider"), "tmpfs", 0, small},
        // Size 0: a pseudo file system that QStorageInfo leaves out, with and without the
        // dongle's device as its source.
        {QStringLiteral("ramfs"), QStringLiteral("ramfs"), "ramfs", 0, nullptr},
        {QStringLiteral("ramfs-dongle"), dongle->devicePath(), "ramfs", 0, nullptr},
    };
    for (const auto &extra : extras) {
        const QString target = makeFolder(extra.folder);
        QVERIFY2(!target.isEmpty(), qPrintable(extra.folder));
        QVERIFY2(mount(extra.source, target, extra.type, extra.flags, extra.options),
                 qPrintable(QStringLiteral("mount %1: %2").arg(target, qt_error_string())));
    }
    // On top of a labelled volume: QStorageInfo takes the label from the first mount on that
    // mount point and the size from the one on top.
    QVERIFY(mount(QStringLiteral("over-dongle"), stacked->mountPoint(), "tmpfs", 0, small));
    // In a folder whose mounts QStorageInfo leaves out as pseudo file systems.
    QVERIFY(mount(dongle->mountPoint(), QStringLiteral("/dev/shm"), nullptr, MS_BIND));
}

void TestLinuxDeviceScanner::cleanup()
{
    removeLateLink();
}

void TestLinuxDeviceScanner::cleanupTestCase()
{
    removeLateLink();
    while (!mounts.isEmpty()) {
        const QString target = mounts.last();
        if (!unmount(target)) {
            qWarning("cannot unmount %s", qPrintable(target));
            mounts.removeLast();
        }
    }
    volumes.clear(); // each unmounts and detaches its loop device and removes its link
    fuseDongle.reset();
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
        QDir().rmdir(*folder);
    if (!base.isEmpty())
        QDir().rmdir(base);
}

void TestLinuxDeviceScanner::matchesQStorageInfo_data()
{
    QTest::addColumn<LinuxDeviceScanner::Reuse>("reuse");
    QTest::addColumn<std::optional<QStringList>>("labels");

    const struct
    {
        const char *name;
        LinuxDeviceScanner::Reuse reuse;
    } reuses[] = {{"table read every call", LinuxDeviceScanner::Reuse::Never},
                  {"table reused", LinuxDeviceScanner::Reuse::WhileTableUnchanged}};
    for (const auto &reuse : reuses) {
        QTest::addRow("%s, every volume", reuse.name)
            << reuse.reuse << std::optional<QStringList>();
        QTest::addRow("%s, table labels", reuse.name)
            << reuse.reuse << std::optional<QStringList>(tableLabels());
        QTest::addRow("%s, one label", reuse.name)
            << reuse.reuse << std::optional<QStringList>(QStringList{readOnlyLabel});
        QTest::addRow("%s, no label", reuse.name)
            << reuse.reuse << std::optional<QStringList>(QStringList());
    }
}

void TestLinuxDeviceScanner::matchesQStorageInfo()
{
    QFETCH(LinuxDeviceScanner::Reuse, reuse);
    QFETCH(std::optional<QStringList>, labels);
    const LinuxDeviceScanner scanner(reuse);
    // The second call of a reusing scanner answers from what the first one read.
    verifyMatches(scanner, labels);
    verifyMatches(scanner, labels);
}

void TestLinuxDeviceScanner::followsChanges_data()
{
    QTest::addColumn<LinuxDeviceScanner::Reuse>("reuse");
    QTest::addColumn<Change>("change");

    const QMetaEnum changes = QMetaEnum::fromType<Change>();
    for (int i = 0; i < changes.keyCount(); ++i) {
        const auto change = Change(changes.value(i));
        QTest::addRow("%s, table read every call", changes.key(i))
            << LinuxDeviceScanner::Reuse::Never << change;
        QTest::addRow("%s, table reused", changes.key(i))
            << LinuxDeviceScanner::Reuse::WhileTableUnchanged << change;
    }
}

void TestLinuxDeviceScanner::followsChanges()
{
    QFETCH(LinuxDeviceScanner::Reuse, reuse);
    QFETCH(Change, change);
    const LinuxDeviceScanner scanner(reuse);
    applyAndVerify(scanner, change);
}

// Lists once, changes the machine, and checks the next listing against QStorageInfo; the
// change is undone afterwards.
void TestLinuxDeviceScanner::applyAndVerify(const LinuxDeviceScanner &scanner, Change change)
{
    const QString late = makeFolder(QStringLiteral("late"));
    QVERIFY(!late.isEmpty());
    if (change == Change::MountGoes)
        QVERIFY(mount(QStringLiteral("late"), late, "tmpfs", 0, "size=64k"));
    if (change == Change::LabelGoes)
        QVERIFY(addLateLink());
    const QString filler = dongle->filePath(QStringLiteral("filler.bin"));

    verifyMatches(scanner, tableLabels());
    switch (change) {
    case Change::MountAppears:
        QVERIFY(mount(QStringLiteral("late"), late, "tmpfs", 0, "size=64k"));
        break;
    case Change::MountGoes:
        QVERIFY(unmount(late));
        break;
    case Change::LabelAppears:
        QVERIFY(addLateLink());
        break;
    case Change::LabelGoes:
        removeLateLink();
        break;
    case Change::SpaceFreed:
        QVERIFY(QFile::remove(filler));
        ::sync();
        break;
    }
    verifyMatches(scanner, tableLabels());

    if (mounts.contains(late))
        QVERIFY(unmount(late));
    removeLateLink();
    if (change == Change::SpaceFreed)
        QVERIFY2(dongle->fillFreeSpace(), qPrintable(dongle->errorString()));
}

void TestLinuxDeviceScanner::verifyMatches(const LinuxDeviceScanner &scanner,
                                           const std::optional<QStringList> &labels)
{
    // Another program may still change a label link of the machine between two listings;
    // a comparison counts only when QStorageInfo listed the same before and after.
    QString mismatch;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QVector<MountedVolume> before = qtListing();
        const QVector<MountedVolume> ours =
            labels ? scanner.mountedVolumes(*labels) : scanner.mountedVolumes();
        const QVector<MountedVolume> after = qtListing();
        if (!sameSteadyFields(before, after))
            continue;
        mismatch = failure(ours, after, labels);
        if (mismatch.isEmpty())
            return;
    }
    QVERIFY2(!mismatch.isEmpty(), "QStorageInfo's listing never held still for a comparison");
    QFAIL(qPrintable(mismatch));
}

// Empty when `ours` reports what `qt` reports for the volumes examined, and display name and
// root path for the others; otherwise what differs.
QString TestLinuxDeviceScanner::failure(const QVector<MountedVolume> &ours,
                                        const QVector<MountedVolume> &qt,
                                        const std::optional<QStringList> &labels) const
{
    const auto report = [&](const QString &what) {
        return QStringLiteral("%1\nours:\n%2\nQStorageInfo:\n%3")
            .arg(what, describe(ours), describe(qt));
    };
    const QString hiddenRoot = base + QLatin1Char('/') + hiddenFolder;
    // A mount point hidden by a later mount has no root path for QStorageInfo. Telling that
    // takes a look at the file system, so only the volumes examined show it.
    const auto sameVolume = [&](const MountedVolume &actual, const MountedVolume &expected,
                                bool examined) {
        if (!examined && expected.rootPath.isEmpty() && actual.rootPath == hiddenRoot)
            return true;
        return actual.rootPath == expected.rootPath && actual.displayName == expected.displayName;
    };
    // QStorageInfo leaves out volumes of size 0, which only examining a volume can show.
    const auto unexaminedExtra = [&](const MountedVolume &actual) {
        return labels && !labels->contains(actual.displayName) && actual.bytesTotal == 0;
    };

    int next = 0;
    for (const MountedVolume &expected : qt) {
        const bool examined = !labels || labels->contains(expected.displayName);
        while (next < ours.size() && !sameVolume(ours.at(next), expected, examined)
               && unexaminedExtra(ours.at(next))) {
            ++next;
        }
        if (next == ours.size())
            return report(QStringLiteral("missing: ") + describe(expected));
        const MountedVolume &actual = ours.at(next++);
        if (!sameVolume(actual, expected, examined)) {
            return report(
                QStringLiteral("%1 instead of %2").arg(describe(actual), describe(expected)));
        }
        if (examined) {
            const bool steady = labels || ownRoots.contains(expected.rootPath);
            if (actual.bytesTotal != expected.bytesTotal || actual.ready != expected.ready
                || actual.readOnly != expected.readOnly
                || (steady && actual.bytesAvailable != expected.bytesAvailable)) {
                return report(
                    QStringLiteral("%1 instead of %2").arg(describe(actual), describe(expected)));
            }
        } else if (!actual.rootPath.isEmpty()
                   && (actual.bytesTotal != 0 || actual.bytesAvailable != 0 || actual.ready
                       || actual.readOnly)) {
            return report(QStringLiteral("examined though not asked for: ") + describe(actual));
        }
    }
    for (; next < ours.size(); ++next) {
        if (!unexaminedExtra(ours.at(next)))
            return report(QStringLiteral("extra: ") + describe(ours.at(next)));
    }
    return QString();
}

QTEST_GUILESS_MAIN(TestLinuxDeviceScanner)
#include "tst_devicescanner_linux.moc"
