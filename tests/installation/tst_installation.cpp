/*
 * Runs the whole firmware installation against scripted volumes and serial ports while real files
 * are written to temporary folders. A test scripts what the scanner shows, calls
 * startInstallation(), then drives the sequence by calling the poll slot by hand, comparing the
 * emitted lines, the state number and the two timers after each step. State 1 looks for a dongle
 * volume, state 2 retries the removal of an old file, states 3 and 4 wait for the reboot, and 0
 * means ended. Scripts have to be in place before the tick that should see them, and taking the
 * lines also clears them.
 */
#include "fakedevicescanner.h"
#include "onlineupdate.h"
#include "statuslines.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>

// addColumn and QFETCH carry these vectors through Qt's meta-type system, so both declarations
// have to stand at global scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(QVector<MountedVolume>)
Q_DECLARE_METATYPE(QVector<SerialPortIds>)

namespace {

// The path inside these texts is fixed: the same line is expected whichever folder the file is
// removed from. The "removing" line is expected only where something occupies the path, the
// "removed" line also where there was no old file.
const QString removingCvl = QStringLiteral("Trying to remove old Firmware [../firmware.cvl]");
const QString removedCvl = QStringLiteral("Old Firmware removed [../firmware.cvl]");
const QString removingBin = QStringLiteral("Trying to remove old Firmware [../firmware.bin]");
const QString removedBin = QStringLiteral("Old Firmware removed [../firmware.bin]");

// The order of the three labels matters: it is the order in which the scanner is expected to be
// asked for them, and expectedRow 0, 1 and 2 in firstTick_data() follow it.
const QString mainLabel = QStringLiteral("RAREZERUVAZ");
const QString secondLabel = QStringLiteral("ZURURUZUDAR");
const QString thirdLabel = QStringLiteral("DAVERIREDUV");

// A port counts as the rebooted dongle only if both numbers match and both are flagged as present.
constexpr quint16 rebootedVendor = 0xFFFF;
constexpr quint16 rebootedProduct = 0x0005;
// Table rows count from 0, so -1 can't be mistaken for an expected row.
constexpr int noCheck = -1;

// Placeholders in the scripted root paths, resolved to the bench's folders.
const QString firstRoot = QStringLiteral("@0");
const QString secondRoot = QStringLiteral("@1");

// The names start with a slash because callers append them straight to a root path. An unknown
// label falls through to the .brv name, so the "USBSTICK" row also gets an old file that has to
// survive.
QString fileNameForLabel(const QString &label)
{
    if (label == secondLabel)
        return QStringLiteral("/firmware.cvl");
    if (label == thirdLabel)
        return QStringLiteral("/firmware.bin");
    return QStringLiteral("/firmware.brv");
}

// Gives repeatable bytes from 0 to 250 in a cycle of 251: with seed 7, index 0 gives 7 and index 8
// gives (248 + 7) % 251 = 4. Two seeds less than 251 apart differ at every position, so bytes of
// the old image can't pass for the new one.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) % 251);
    return bytes;
}

// False means that the file could not be opened or that fewer bytes were accepted than given.
// unsavableFirmware() uses this result to find out whether a folder is really write-protected.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

// Leaves size, available space and readiness to the defaults of FakeDeviceScanner::volume(), with
// which the volume qualifies. The root may be a placeholder only if the list then goes through
// Bench::setVolumes().
MountedVolume dongle(const QString &root, const QString &label = mainLabel)
{
    return FakeDeviceScanner::volume(root, label);
}

SerialPortIds rebootedPort()
{
    return FakeDeviceScanner::port(true, rebootedVendor, true, rebootedProduct);
}

// One update client on scripted devices, two real folders standing in for dongle volumes, and
// the poll and time-out slots called by hand in place of the timers.
class Bench
{
public:
    Bench()
        : updater(scanner)
        , lines(&updater, &onlineupdate::MessageBroadcast)
    {
        // The sequence writes what stands in firmwareData, so setting it here gives every test a
        // known image to compare with.
        updater.firmwareData = newImage;
        // What is on the device at the moment the success of the save is announced.
        QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                         [this](const QString &line) {
                             // The slot runs inside the emit, as everything lives in one thread,
                             // so this reads the file before the sequence goes on. Reading it
                             // after the tick would not show whether the line came too early.
                             if (line == saved)
                                 contentWhenSaved = readFile(watchedPath);
                         });
    }

    bool valid() const { return folders[0].isValid() && folders[1].isValid(); }

    QString root(int index) const { return folders[size_t(index)].path(); }

    // Row data is built before a Bench exists, when the folder paths are still unknown, hence the
    // placeholders. Any other path is returned unchanged.
    QString resolve(const QString &rootPath) const
    {
        if (rootPath == firstRoot)
            return root(0);
        if (rootPath == secondRoot)
            return root(1);
        return rootPath;
    }

    // Works on its own copy of the list, so the fetched row keeps its placeholders. Tests that
    // already have a real path, or want an empty list, assign scanner.volumes directly.
    void setVolumes(QVector<MountedVolume> volumes)
    {
        for (MountedVolume &volume : volumes)
            volume.rootPath = resolve(volume.rootPath);
        scanner.volumes = volumes;
    }

    // Calling by name reaches the slot and returns false if there is none, which is why callers
    // check the result. The call is direct, so its effects are complete on return. It also works
    // with the timer stopped, which lets tests prove that a late tick does nothing. No test here
    // runs an event loop, so the real timer doesn't add ticks of its own.
    bool tick() { return QMetaObject::invokeMethod(&updater, "checkFileSystemTimerOverrun"); }
    bool rebootTimeout() { return QMetaObject::invokeMethod(&updater, "RebootTimerOverrun"); }

    // Empties the record as it reads it, so each comparison covers just the lines since the
    // previous one, and an empty result means that the steps in between were silent.
    QStringList takeLines()
    {
        QStringList taken;
        for (const QList<QVariant> &arguments : qAsConst(lines))
            taken << arguments.at(0).toString();
        lines.clear();
        return taken;
    }

    bool timersStopped() const
    {
        return !updater.fileSystemTimer->isActive() && !updater.rebootTimer->isActive();
    }

    // Runs a sequence up to a successful save of the new firmware on the first folder.
    bool installOnFirstRoot(int detectBySerialPort)
    {
        // The script, the watched path and the old file all have to be ready before the tick,
        // because a single tick finds the volume, removes the old file and saves the new one.
        setVolumes({dongle(firstRoot)});
        watchedPath = root(0) + QStringLiteral("/firmware.brv");
        if (!writeFile(watchedPath, oldImage))
            return false;
        updater.detectRebootBySerialPort = detectBySerialPort;
        updater.startInstallation();
        if (!tick())
            return false;
        const QStringList expected{removingBrv, removedBrv, saved};
        // takeLines() comes first in the chain so that the record is emptied in any case and the
        // caller starts without leftover lines. The state tells which sign of the reboot is
        // awaited: 3 with serial port detection on, 4 with it off.
        return takeLines() == expected && readFile(watchedPath) == newImage
               && updater.installState == (detectBySerialPort ? 3 : 4)
               && updater.rebootTimer->isActive();
    }

    // The images differ in length as well as in content: a new image cut off at the old one's
    // 50000 bytes, or one with a remainder behind it, fails the comparison.
    const QByteArray newImage = pattern(70000, 7);
    const QByteArray oldImage = pattern(50000, 3);
    // The order of these members is the order of construction: the updater takes the scanner by
    // reference and the spy attaches to the updater, so each has to come after what it uses.
    // Destruction runs the other way round.
    std::array<QTemporaryDir, 2> folders;
    FakeDeviceScanner scanner;
    onlineupdate updater;
    QSignalSpy lines;
    // Has to be set before the tick that saves; contentWhenSaved stays empty until the success
    // line is seen.
    QString watchedPath;
    QByteArray contentWhenSaved;
};

// The two ways of seeing the reboot: state 4 waits for the volume, state 3 for the port.
void addRebootDetectionRows()
{
    QTest::addColumn<int>("detectBySerialPort");
    QTest::newRow("state 4, waiting for the volume to vanish") << 0;
    QTest::newRow("state 3, waiting for the serial port") << 1;
}

} // namespace

// Every test builds its own Bench for each data row, so no state, file or recorded line passes
// from one to the next. QTest pairs a test with the function of the same name ending in _data.
class tst_Installation : public QObject
{
    Q_OBJECT

private slots:
    void firstTick_data();
    void firstTick();
    void unsavableFirmware_data();
    void unsavableFirmware();
    void oldFileCannotBeRemoved();
    void rebootSeenByVolume_data();
    void rebootSeenByVolume();
    void rebootSeenBySerialPort_data();
    void rebootSeenBySerialPort();
    void rebootTimeout_data();
    void rebootTimeout();
    void stopWhileWaitingForReboot_data();
    void stopWhileWaitingForReboot();
    void restartWhileWaitingForReboot();
};

// The tick that first sees the dongle volume: which volume qualifies, what is removed and
// written where, and what the sequence waits for afterwards.
void tst_Installation::firstTick_data()
{
    QTest::addColumn<QVector<MountedVolume>>("volumes");
    QTest::addColumn<bool>("oldFiles");
    QTest::addColumn<int>("detectBySerialPort");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<int>("expectedState");
    // An empty root means that nothing may be written: the test then expects the sequence to stay
    // in state 1 and each old file to stay whole.
    QTest::addColumn<QString>("writtenRoot");
    QTest::addColumn<QString>("writtenName");
    QTest::addColumn<int>("expectedRow");

    const QString brv = QStringLiteral("/firmware.brv");
    const QString cvl = QStringLiteral("/firmware.cvl");
    const QStringList writtenBrv{removingBrv, removedBrv, saved};
    const QStringList nothing;
    using Scanner = FakeDeviceScanner;

    QTest::newRow("old file, reboot seen by the volume")
        << QVector<MountedVolume>{dongle(firstRoot)} << true << 0 << writtenBrv << 4
        << firstRoot << brv << 0;
    QTest::newRow("old file, reboot seen by the serial port")
        << QVector<MountedVolume>{dongle(firstRoot)} << true << 1 << writtenBrv << 3
        << firstRoot << brv << 0;
    // With no old file the "removing" line is absent, but the "removed" line still precedes the
    // save.
    QTest::newRow("no old file")
        << QVector<MountedVolume>{dongle(firstRoot)} << false << 0
        << QStringList{removedBrv, saved} << 4 << firstRoot << brv << 0;
    QTest::newRow("no volume mounted")
        << QVector<MountedVolume>{} << true << 0 << nothing << 1 << QString() << QString()
        << noCheck;
    // The last number is the available space. A single free byte is enough to rule the volume out.
    QTest::newRow("one byte available")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 1)} << true << 0
        << nothing << 1 << QString() << QString() << noCheck;
    QTest::newRow("label not in the table")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, QStringLiteral("USBSTICK"))} << true
        << 0 << nothing << 1 << QString() << QString() << noCheck;
    // The 0 for available space is spelled out only to reach the last argument, the readiness
    // flag, which is what this row is about.
    QTest::newRow("not ready")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 0, false)} << true
        << 0 << nothing << 1 << QString() << QString() << noCheck;
    // The size has to match exactly: 511999 here and 512001 in the next row are both passed over,
    // while 512000 qualifies.
    QTest::newRow("one byte too small")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 511999)} << true << 0
        << nothing << 1 << QString() << QString() << noCheck;
    QTest::newRow("one byte too large")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512001)} << true << 0
        << nothing << 1 << QString() << QString() << noCheck;
    QTest::newRow("two qualifying volumes: the first listed")
        << QVector<MountedVolume>{dongle(firstRoot), dongle(secondRoot)} << true << 0
        << writtenBrv << 4 << firstRoot << brv << 0;
    // The order of the volume list decides, not that of the label table: the first volume wins
    // with table row 1 although the second one carries the label of row 0.
    QTest::newRow("two qualifying volumes: the first is of the second product line")
        << QVector<MountedVolume>{dongle(firstRoot, secondLabel), dongle(secondRoot)} << true
        << 0 << QStringList{removingCvl, removedCvl, saved} << 4 << firstRoot << cvl << 1;
    // A rejected volume doesn't end the search. The 4096 available bytes rule out the first one,
    // and the write goes to the second folder under the second line's file name.
    QTest::newRow("rejected volume, then one of the second product line")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 4096),
                                  dongle(secondRoot, secondLabel)}
        << true << 0 << QStringList{removingCvl, removedCvl, saved} << 4 << secondRoot << cvl
        << 1;
    QTest::newRow("third product line")
        << QVector<MountedVolume>{dongle(firstRoot, thirdLabel)} << true << 0
        << QStringList{removingBin, removedBin, saved} << 4 << firstRoot
        << QStringLiteral("/firmware.bin") << 2;
}

void tst_Installation::firstTick()
{
    QFETCH(QVector<MountedVolume>, volumes);
    QFETCH(bool, oldFiles);
    QFETCH(int, detectBySerialPort);
    QFETCH(QStringList, expectedLines);
    QFETCH(int, expectedState);
    QFETCH(QString, writtenRoot);
    QFETCH(QString, writtenName);
    QFETCH(int, expectedRow);

    Bench bench;
    QVERIFY(bench.valid());
    bench.setVolumes(volumes);
    // Every listed folder holds an old image under its product line's name, so that a
    // removal or a write in the wrong place shows.
    QStringList oldFilePaths;
    if (oldFiles) {
        // Reads the scanner's list rather than the fetched one, because only there are the
        // placeholders already replaced by real folders.
        for (const MountedVolume &volume : qAsConst(bench.scanner.volumes)) {
            const QString path = volume.rootPath + fileNameForLabel(volume.displayName);
            QVERIFY(writeFile(path, bench.oldImage));
            oldFilePaths << path;
        }
    }
    const QString target =
        writtenRoot.isEmpty() ? QString() : bench.resolve(writtenRoot) + writtenName;
    bench.watchedPath = target;
    bench.updater.detectRebootBySerialPort = detectBySerialPort;

    // Starting only arms the 50 ms poll and enters state 1. The reboot timer has to stay off here,
    // as its time is meant to run from the save.
    bench.updater.startInstallation();
    QCOMPARE(bench.updater.installState, 1);
    QVERIFY(bench.updater.fileSystemTimer->isActive());
    QCOMPARE(bench.updater.fileSystemTimer->interval(), 50);
    QVERIFY(!bench.updater.rebootTimer->isActive());

    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), expectedLines);
    QCOMPARE(bench.updater.installState, expectedState);
    QVERIFY(bench.updater.fileSystemTimer->isActive());
    // Only volumes of the product lines' labels are worth reading the size of.
    QVERIFY(bench.scanner.labelsAsked);
    // The labels are written out here instead of using the constants, so that a changed constant
    // can't alter the expectation along with the scripts. Their order is compared too.
    QCOMPARE(*bench.scanner.labelsAsked, QStringList({QStringLiteral("RAREZERUVAZ"),
                                                      QStringLiteral("ZURURUZUDAR"),
                                                      QStringLiteral("DAVERIREDUV")}));
    if (expectedRow != noCheck)
        QCOMPARE(bench.updater.volumeTable.currentIndex, expectedRow);

    // For a row without a target no path is skipped, so all old files are checked. Otherwise the
    // target alone is left out, and its new content is compared further down.
    for (const QString &path : qAsConst(oldFilePaths)) {
        if (path != target)
            QCOMPARE(readFile(path), bench.oldImage);
    }
    if (target.isEmpty()) {
        QVERIFY(!bench.updater.rebootTimer->isActive());
        // Waiting for a dongle is silent, however long it lasts.
        QVERIFY(bench.tick());
        QVERIFY(bench.tick());
        QCOMPARE(bench.takeLines(), QStringList());
        QCOMPARE(bench.updater.installState, 1);
        return;
    }
    // The first check covers the final content, the second the content at the moment the success
    // line was emitted. Both have to be the complete new image.
    QCOMPARE(readFile(target), bench.newImage);
    QCOMPARE(bench.contentWhenSaved, bench.newImage);
    QVERIFY(bench.updater.rebootTimer->isActive());
    QCOMPARE(bench.updater.rebootTimer->interval(), 10000);
}

// A save that fails ends the attempt for good: no reboot wait, nothing that later reports
// success, whichever sign of a reboot shows up afterwards.
void tst_Installation::unsavableFirmware_data()
{
    QTest::addColumn<QString>("rootKind");
    QTest::addColumn<int>("detectBySerialPort");

    // Crosses three kinds of unusable root with both ways of seeing the reboot, giving six rows.
    // Only the kind is stored, since the root itself has to be made inside a folder that exists
    // once the test runs.
    for (const char *kind : {"missing folder", "regular file", "read-only folder"}) {
        for (const int serial : {0, 1}) {
            QTest::addRow("%s, reboot seen by %s", kind, serial ? "serial port" : "volume")
                << QString::fromLatin1(kind) << serial;
        }
    }
}

void tst_Installation::unsavableFirmware()
{
    QFETCH(QString, rootKind);
    QFETCH(int, detectBySerialPort);

    Bench bench;
    QVERIFY(bench.valid());
    QString root = bench.root(0);
    if (rootKind == QLatin1String("missing folder")) {
        root += QStringLiteral("/unplugged");
    } else if (rootKind == QLatin1String("regular file")) {
        // A plain file takes the place of the folder, so no firmware file can be created beneath
        // it.
        root += QStringLiteral("/not-a-folder");
        QVERIFY(writeFile(root, "x"));
    } else {
        QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther
                                                | QFileDevice::ExeOther));
        // Permission bits don't hold back root, and the save would then succeed. The probe finds
        // this out by trying, and is removed again before the row is skipped.
        const QString probe = root + QStringLiteral("/probe");
        if (writeFile(probe, "x")) {
            QFile::remove(probe);
            QSKIP("permission bits do not bind this user (root)");
        }
    }
    bench.scanner.volumes = {dongle(root)};
    bench.updater.detectRebootBySerialPort = detectBySerialPort;

    bench.updater.startInstallation();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), (QStringList{removedBrv, notSaved}));
    QCOMPARE(bench.updater.installState, 0);
    QVERIFY(bench.timersStopped());
    QVERIFY(!QFileInfo(root + QStringLiteral("/firmware.brv")).isFile());

    // Tries to revive the ended attempt: first a tick with the dongle still listed, then one with
    // both signs of a reboot at once, the volume gone and the matching port present.
    QVERIFY(bench.tick());
    bench.scanner.volumes.clear();
    bench.scanner.ports = {rebootedPort()};
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState, 0);
    QVERIFY(bench.timersStopped());
}

// The path of the old firmware is taken by something that can't be removed: the sequence
// keeps polling in state 2 and writes only once the path is free.
void tst_Installation::oldFileCannotBeRemoved()
{
    Bench bench;
    QVERIFY(bench.valid());
    // A folder under the firmware's name can't be deleted as a file, and the file inside also
    // keeps it from being removed as an empty folder.
    const QString blocked = bench.root(0) + QStringLiteral("/firmware.brv");
    QVERIFY(QDir().mkdir(blocked));
    QVERIFY(writeFile(blocked + QStringLiteral("/inside"), "keeps the folder non-empty"));
    bench.setVolumes({dongle(firstRoot)});
    bench.watchedPath = blocked;
    bench.updater.detectRebootBySerialPort = 0;

    bench.updater.startInstallation();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList{removingBrv});
    QCOMPARE(bench.updater.installState, 2);
    QVERIFY(QFileInfo(blocked).isDir());
    QVERIFY(bench.updater.fileSystemTimer->isActive());
    QVERIFY(!bench.updater.rebootTimer->isActive());

    // Retrying is silent, so the "removing" line appears once however many ticks follow. The
    // second tick finds no volume at all and still leaves state 2 as it is, without going back to
    // the search.
    QVERIFY(bench.tick());
    bench.scanner.volumes.clear();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState, 2);

    // With the path free and the volume listed again, one tick finishes the removal and goes
    // straight on to the save.
    QVERIFY(QDir(blocked).removeRecursively());
    bench.setVolumes({dongle(firstRoot)});
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), (QStringList{removedBrv, saved}));
    QCOMPARE(bench.updater.installState, 4);
    QCOMPARE(readFile(blocked), bench.newImage);
    QVERIFY(bench.updater.rebootTimer->isActive());
}

void tst_Installation::rebootSeenByVolume_data()
{
    QTest::addColumn<QVector<MountedVolume>>("afterReboot");

    using Scanner = FakeDeviceScanner;
    // In state 4 a volume that no longer qualifies counts as gone, even if it is still listed:
    // 1024 available bytes, a lost readiness flag or another label each serve as the sign of the
    // reboot.
    QTest::newRow("volume vanishes") << QVector<MountedVolume>{};
    QTest::newRow("space becomes available")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 1024)};
    QTest::newRow("volume not ready")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 0, false)};
    QTest::newRow("volume comes back under another label")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, QStringLiteral("BOOTLOADER"))};
}

void tst_Installation::rebootSeenByVolume()
{
    QFETCH(QVector<MountedVolume>, afterReboot);

    Bench bench;
    QVERIFY(bench.valid());
    QVERIFY(bench.installOnFirstRoot(0));

    // While the volume still qualifies, ticks neither report success nor change the state.
    QVERIFY(bench.tick());
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState, 4);

    bench.setVolumes(afterReboot);
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList{goneSuccess});
    QCOMPARE(bench.updater.installState, 0);
    // The time-out can't fire any more, and no later tick comes.
    QVERIFY(bench.timersStopped());

    // A dongle that comes back and vanishes again after the end must not produce a second success
    // line.
    bench.setVolumes({dongle(firstRoot)});
    QVERIFY(bench.tick());
    bench.scanner.volumes.clear();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
}

void tst_Installation::rebootSeenBySerialPort_data()
{
    QTest::addColumn<QVector<SerialPortIds>>("ports");
    QTest::addColumn<int>("successLines");

    using Scanner = FakeDeviceScanner;
    // A present port with other numbers, to show that the search goes on past a port that doesn't
    // match.
    const SerialPortIds other = Scanner::port(true, 0x0403, true, 0x6001);
    QTest::newRow("no port") << QVector<SerialPortIds>{} << 0;
    QTest::newRow("one matching port") << QVector<SerialPortIds>{rebootedPort()} << 1;
    // One line is expected per matching port: the pass over the ports doesn't stop at the first
    // match.
    QTest::newRow("two matching ports")
        << QVector<SerialPortIds>{rebootedPort(), rebootedPort()} << 2;
    QTest::newRow("matching port after another one")
        << QVector<SerialPortIds>{other, rebootedPort()} << 1;
    // The product number itself is right, but its flag says that it is absent, so the port must
    // not count. The next row does the same for the vendor.
    QTest::newRow("vendor 0xFFFF without product id")
        << QVector<SerialPortIds>{Scanner::port(true, rebootedVendor, false, rebootedProduct)}
        << 0;
    QTest::newRow("product 0x0005 without vendor id")
        << QVector<SerialPortIds>{Scanner::port(false, rebootedVendor, true, rebootedProduct)}
        << 0;
    QTest::newRow("product 0x0005 of another vendor")
        << QVector<SerialPortIds>{Scanner::port(true, 0x1234, true, rebootedProduct)} << 0;
    QTest::newRow("vendor 0xFFFF with another product")
        << QVector<SerialPortIds>{Scanner::port(true, rebootedVendor, true, 0x0006)} << 0;
}

void tst_Installation::rebootSeenBySerialPort()
{
    QFETCH(QVector<SerialPortIds>, ports);
    QFETCH(int, successLines);

    Bench bench;
    QVERIFY(bench.valid());
    QVERIFY(bench.installOnFirstRoot(1));

    // Here only the port counts; the vanished volume is no sign of the reboot.
    bench.scanner.volumes.clear();
    bench.scanner.ports = ports;
    QVERIFY(bench.tick());
    QStringList expected;
    for (int i = 0; i < successLines; ++i)
        expected << portSuccess;
    QCOMPARE(bench.takeLines(), expected);
    // Without a match the wait goes on unchanged: both timers run, so a later port or the time-out
    // can still end it.
    if (successLines == 0) {
        QCOMPARE(bench.updater.installState, 3);
        QVERIFY(bench.updater.fileSystemTimer->isActive());
        QVERIFY(bench.updater.rebootTimer->isActive());
        return;
    }
    QCOMPARE(bench.updater.installState, 0);
    QVERIFY(bench.timersStopped());
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
}

void tst_Installation::rebootTimeout_data()
{
    addRebootDetectionRows();
}

void tst_Installation::rebootTimeout()
{
    QFETCH(int, detectBySerialPort);

    Bench bench;
    QVERIFY(bench.valid());
    QVERIFY(bench.installOnFirstRoot(detectBySerialPort));
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());

    // Calls the time-out slot directly instead of waiting out its 10 seconds.
    QVERIFY(bench.rebootTimeout());
    QCOMPARE(bench.takeLines(), QStringList{rebootFailed});
    QCOMPARE(bench.updater.installState, 0);
    // Both timers stopped: the time-out fires once, and no tick follows.
    QVERIFY(bench.timersStopped());

    // Both signs of a reboot arrive too late here. After the failure line, no success line may
    // follow for the same attempt.
    bench.scanner.volumes.clear();
    bench.scanner.ports = {rebootedPort()};
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
}

void tst_Installation::stopWhileWaitingForReboot_data()
{
    addRebootDetectionRows();
}

void tst_Installation::stopWhileWaitingForReboot()
{
    QFETCH(int, detectBySerialPort);

    Bench bench;
    QVERIFY(bench.valid());
    QVERIFY(bench.installOnFirstRoot(detectBySerialPort));

    // Stopping is silent: it ends in state 0 with neither a success nor a failure line, and the
    // reboot signs that follow are ignored.
    bench.updater.stopInstallation();
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState, 0);
    QVERIFY(bench.timersStopped());

    bench.scanner.volumes.clear();
    bench.scanner.ports = {rebootedPort()};
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
}

// A new start while the reboot is awaited begins again at state 1; the time-out of the
// earlier write keeps running and ends the new attempt if nothing is written before it.
void tst_Installation::restartWhileWaitingForReboot()
{
    Bench bench;
    QVERIFY(bench.valid());
    QVERIFY(bench.installOnFirstRoot(0));

    bench.updater.startInstallation();
    QCOMPARE(bench.updater.installState, 1);
    QVERIFY(bench.updater.fileSystemTimer->isActive());
    QVERIFY(bench.updater.rebootTimer->isActive());
    QCOMPARE(bench.takeLines(), QStringList());

    // In state 4 the missing volume would have been reported as success. The silence shows that
    // the restart dropped the earlier wait and is searching for a dongle again.
    bench.scanner.volumes.clear();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState, 1);

    QVERIFY(bench.rebootTimeout());
    QCOMPARE(bench.takeLines(), QStringList{rebootFailed});
    QCOMPARE(bench.updater.installState, 0);
    QVERIFY(bench.timersStopped());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// because the class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Installation)
#include "tst_installation.moc"
