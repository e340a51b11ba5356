/*
 * Steps an update client through installations on scripted volumes and serial ports, with
 * temporary folders as dongles, and checks what is removed, written, said and awaited. A Bench
 * sets the scanner's volumes, binds a dongle identity, starts the installation and calls the poll
 * slot by hand, so that one tick is one look at the devices. State 1 waits for the bound dongle; a
 * finished write leads to state 4, which waits for the volume to go, or to state 3, which waits
 * for a serial port; 0 means idle or ended. Reading the status lines empties their list, so each
 * check covers what was said since the previous one.
 */
#include "brvheaderbuilder.h"
#include "dongleimages.h"
#include "fakedevicescanner.h"
#include "installationsequence.h"
#include "onlineupdate.h"
#include "statuslines.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>

// The data tables carry volumes and ports as columns, which are stored as QVariant, so the types
// have to be known to the meta-type system.
Q_DECLARE_METATYPE(MountedVolume)
Q_DECLARE_METATYPE(QVector<MountedVolume>)
Q_DECLARE_METATYPE(QVector<SerialPortIds>)

namespace {

// The expected lines must match the client's output to the letter, file name included, since whole
// lists of lines are compared.
const QString removingCvl = QStringLiteral("Trying to remove old Firmware [../firmware.cvl]");
const QString removedCvl = QStringLiteral("Old Firmware removed [../firmware.cvl]");
const QString removingBin = QStringLiteral("Trying to remove old Firmware [../firmware.bin]");
const QString removedBin = QStringLiteral("Old Firmware removed [../firmware.bin]");

// The three volume labels that the client takes for a dongle's, in the order of the rows of its
// volume table: the tests expect row 0, 1 and 2 for them.
const QString mainLabel = QStringLiteral("RAREZERUVAZ");
const QString secondLabel = QStringLiteral("ZURURUZUDAR");
const QString thirdLabel = QStringLiteral("DAVERIREDUV");

// The port that counts as a rebooted dongle must have both of these numbers and must state that
// both are present.
constexpr quint16 rebootedVendor = 0xFFFF;
constexpr quint16 rebootedProduct = 0x0005;
// Marks the rows in which no dongle is accepted, so that the index into the volume table is not
// compared.
constexpr int noCheck = -1;

// Placeholders in the scripted root paths, resolved to the bench's folders.
const QString firstRoot = QStringLiteral("@0");
// The data functions run before any bench exists, so the rows can't know the temporary paths yet
// and use these marks instead.
const QString secondRoot = QStringLiteral("@1");

// A label outside the table gets the .brv name as well, so that a volume with a foreign label
// still holds a file whose removal would be noticed.
QString fileNameForLabel(const QString &label)
{
    if (label == secondLabel)
        return QStringLiteral("/firmware.cvl");
    if (label == thirdLabel)
        return QStringLiteral("/firmware.bin");
    return QStringLiteral("/firmware.brv");
}

// The article and serial number of the bound dongle. The serial number is also spelled out in the
// expected lines below, so the two have to be changed together.
const QByteArray article = "58012";
const QByteArray serial = "SN-0001";
const QString waitingLine = QStringLiteral("Waiting for the dongle with serial number SN-0001");
const QString notFoundLine =
    QStringLiteral("Dongle with serial number SN-0001 not found. Nothing was written.");

// The lines of a volume passed over; "@0" and "@1" stand for the bench's folders.
QString reasonLine(const QString &reason)
{
    return QStringLiteral("Reason: ") + reason;
}
// The reason given for a volume with free space. It holds from the first byte on: one byte
// available is enough to pass the volume over.
QString roomLeft(const QString &root, qint64 bytes)
{
    return QStringLiteral("the dongle's volume at %1 reports %2 bytes free; a dongle in update "
                          "mode reports its volume full")
        .arg(root)
        .arg(bytes);
}
QString readOnly(const QString &root)
{
    return QStringLiteral("the dongle's volume at %1 is mounted read-only").arg(root);
}
// Puts a reason into the sentence that ends an update, whereas reasonLine gives the same text
// while the wait goes on.
QString refusalLine(const QString &reason)
{
    return QStringLiteral("Dongle with serial number SN-0001 cannot be updated: %1. Nothing was "
                          "written.")
        .arg(reason);
}

// A data file as a dongle holds it: its header, then firmware-like bytes.
QByteArray dataFile(const QByteArray &articleNumber, const QByteArray &serialNumber, int size,
                    int seed);

// The size is that of the whole file, header included: for 50000 bytes, the pattern fills what the
// header leaves. It must therefore not be smaller than the header. Different seeds give contents
// that can be told apart even where the header is the same.
QByteArray dataFile(const QByteArray &articleNumber, const QByteArray &serialNumber, int size,
                    int seed)
{
    const QByteArray header =
        BrvHeaderBuilder().articleNumber(articleNumber).serialNumber(serialNumber).header();
    return header + DongleImages::pattern(size - header.size(), seed);
}

// Succeeds only if the whole content was taken. The file is closed on return, so a tick that
// follows finds it complete.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

// A volume in the state an update accepts. Rows that need another size, free space or condition
// call the scanner's function with their own values.
MountedVolume dongle(const QString &root, const QString &label = mainLabel)
{
    return FakeDeviceScanner::volume(root, label);
}

SerialPortIds rebootedPort()
{
    return FakeDeviceScanner::port(true, rebootedVendor, true, rebootedProduct);
}

// The image each ended attempt names to the update history.
class EndedImages : public InstallationRecorder
{
public:
    void started(const Start &) override {}
    // Adds one entry for each attempt that ends, so the list shows how many ended as well as which
    // image each one named.
    void ended(const DongleIdentity &, const QByteArray &image, InstallationOutcome) override
    {
        images.append(image);
    }
    void busy(const DongleIdentity &) override {}
    void downloadCancelled(const DongleIdentity &, const QString &) override {}

    QVector<QByteArray> images;
};

// One update client on scripted devices, two real folders standing in for dongle volumes, and
// the poll and time-out slots called by hand in place of the timers.
class Bench
{
public:
    Bench()
        : updater(scanner)
        , lines(&updater, &onlineupdate::MessageBroadcast)
    {
        // Puts the image in memory as if it had been downloaded; the tests then start at the
        // installation.
        updater.setFirmwareDataForTests(newImage);
        // What is on the device at the moment the success of the save is announced.
        QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                         [this](const QString &line) {
                             // The slot runs within the emission, since sender and receiver live
                             // in the same thread, so the file is read before the client goes on.
                             // If the line were sent before the data was written, the content kept
                             // here would show it. The watched path has to be set before the tick
                             // that writes.
                             if (line == saved)
                                 contentWhenSaved = readFile(watchedPath);
                         });
    }

    // Without both temporary folders, the paths would be meaningless, so each test checks this
    // first.
    bool valid() const { return folders[0].isValid() && folders[1].isValid(); }

    QString root(int index) const { return folders[size_t(index)].path(); }

    // Replaces a mark only where it is the whole path; other paths are passed through unchanged.
    QString resolve(const QString &rootPath) const
    {
        if (rootPath == firstRoot)
            return root(0);
        if (rootPath == secondRoot)
            return root(1);
        return rootPath;
    }

    // Takes the list by value, to put the real folders in place of the marks, and replaces what
    // the scanner reports. The client notices at its next tick.
    void setVolumes(QVector<MountedVolume> volumes)
    {
        for (MountedVolume &volume : volumes)
            volume.rootPath = resolve(volume.rootPath);
        scanner.volumes = volumes;
    }

    // Unlike resolve, this replaces the marks inside longer texts, such as "the dongle's volume at
    // @0 reports 1 bytes free".
    QStringList resolveAll(QStringList texts) const
    {
        return texts.replaceInStrings(firstRoot, root(0)).replaceInStrings(secondRoot, root(1));
    }

    // Calls the slot by name and at once, in the same thread, so its effects are complete on
    // return. The result tells whether the slot could be called, not whether the tick found
    // anything. Since a slot can be called with its timer stopped, tests also use this to show
    // that an ended sequence ignores a late tick.
    bool tick() { return QMetaObject::invokeMethod(&updater.installationSequence(), "tick"); }
    // Stands in for ten seconds of waiting: the time-out slot is called directly while its timer
    // has not run down.
    bool rebootTimeout()
    {
        return QMetaObject::invokeMethod(&updater.installationSequence(), "rebootTimedOut");
    }

    // Clears the spy after reading. An empty result therefore means that nothing was said since
    // the last call, which the tests use to prove silence.
    QStringList takeLines()
    {
        QStringList taken;
        for (const QList<QVariant> &arguments : std::as_const(lines))
            taken << arguments.at(0).toString();
        lines.clear();
        return taken;
    }

    // Both timers must be idle once a sequence has ended; one still running would bring another
    // tick or a late failure line.
    bool timersStopped() const
    {
        return !updater.fileSystemTimer()->isActive() && !updater.rebootTimer()->isActive();
    }

    // The identity names the first folder even where the dongle is then found in the second one,
    // as some rows of firstTick expect. The path in it does not decide which volume is written;
    // label, article and serial number do.
    void bind(const QString &label = mainLabel)
    {
        updater.bindDongle(DongleIdentity(root(0), label, QString::fromLatin1(article),
                                          QString::fromLatin1(serial)));
    }

    // Runs a sequence up to a successful save of the new firmware on the first folder.
    bool installOnFirstRoot(int detectBySerialPort)
    {
        setVolumes({dongle(firstRoot)});
        // Set before the start, so that the content is caught when the save is announced.
        watchedPath = root(0) + QStringLiteral("/firmware.brv");
        if (!writeFile(watchedPath, oldImage))
            return false;
        // The order matters: an installation started without a binding ends at its first tick with
        // nothing written, and the way of seeing the reboot has to be chosen before the tick that
        // leads to state 3 or 4.
        bind();
        updater.installationSequence().setDetectRebootBySerialPort(detectBySerialPort);
        updater.startInstallation();
        if (!tick())
            return false;
        // Taking the lines here leaves the caller with an empty list. The result is true only if
        // the lines, the file, the state and the running time-out all fit, so that a test may
        // build on it.
        const QStringList expected{removingBrv, removedBrv, saved};
        return takeLines() == expected && readFile(watchedPath) == newImage
               && updater.installState() == (detectBySerialPort ? 3 : 4)
               && updater.rebootTimer()->isActive();
    }

    // Both images carry the bound dongle's numbers in their header, so the old one is what
    // identifies the dongle to the client. They differ in size and seed, so either can be
    // recognised afterwards.
    const QByteArray newImage = dataFile(article, serial, 70000, 7);
    const QByteArray oldImage = dataFile(article, serial, 50000, 3);
    std::array<QTemporaryDir, 2> folders;
    // The order of these members matters: the scanner is built before the client that refers to it
    // and destroyed after it, and the spy is built once the client exists.
    FakeDeviceScanner scanner;
    onlineupdate updater;
    QSignalSpy lines;
    QString watchedPath;
    QByteArray contentWhenSaved;
};

// The two ways of seeing the reboot: state 4 waits for the volume, state 3 for the port.
void addRebootDetectionRows()
{
    // Shared by the tests whose outcome must not depend on how the reboot is detected.
    QTest::addColumn<int>("detectBySerialPort");
    QTest::newRow("state 4, waiting for the volume to vanish") << 0;
    QTest::newRow("state 3, waiting for the serial port") << 1;
}

} // namespace

class tst_Installation : public QObject
{
    Q_OBJECT

private slots:
    void firstTick_data();
    void firstTick();
    void dongleNotFoundInTime();
    void volumeAnUpdateCannotWrite_data();
    void volumeAnUpdateCannotWrite();
    void eachReasonIsSaidOnce();
    void unboundInstallationWritesNothing();
    void oldFileOnAnotherFileSystemIsNotTouched();
    void cancel_data();
    void cancel();
    void rebootSeenByVolume_data();
    void rebootSeenByVolume();
    void rebootSeenBySerialPort_data();
    void rebootSeenBySerialPort();
    void rebootTimeout_data();
    void rebootTimeout();
    void stopWhileWaitingForReboot_data();
    void stopWhileWaitingForReboot();
    void restartWhileWaitingForReboot();
    void sequenceRunsOnItsOwn();
};

// The tick that first looks for the bound dongle: which volume qualifies, what is removed and
// written where, and what the sequence waits for afterwards. Each volume holds a data file of
// the bound dongle ("bound"), of another dongle, or none ("").
void tst_Installation::firstTick_data()
{
    // The entries of holdings belong to the volumes at the same position. An empty writtenRoot
    // means that nothing may be written and that the sequence must still be waiting in state 1.
    QTest::addColumn<QVector<MountedVolume>>("volumes");
    QTest::addColumn<QStringList>("holdings");
    QTest::addColumn<QString>("boundLabel");
    QTest::addColumn<int>("detectBySerialPort");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<int>("expectedState");
    QTest::addColumn<QString>("writtenRoot");
    QTest::addColumn<QString>("writtenName");
    QTest::addColumn<int>("expectedRow");

    const QString brv = QStringLiteral("/firmware.brv");
    const QString cvl = QStringLiteral("/firmware.cvl");
    const QString bound = QStringLiteral("bound");
    const QString sameArticle = QStringLiteral("other serial");
    const QString sameSerial = QStringLiteral("other article");
    const QStringList writtenBrv{removingBrv, removedBrv, saved};
    const QStringList waiting{waitingLine};
    using Scanner = FakeDeviceScanner;
    using Volumes = QVector<MountedVolume>;

    QTest::newRow("bound dongle, reboot seen by the volume")
        << Volumes{dongle(firstRoot)} << QStringList{bound} << mainLabel << 0 << writtenBrv << 4
        << firstRoot << brv << 0;
    QTest::newRow("bound dongle, reboot seen by the serial port")
        << Volumes{dongle(firstRoot)} << QStringList{bound} << mainLabel << 1 << writtenBrv << 3
        << firstRoot << brv << 0;
    // An empty volume with the right label, size and free space is not enough: the header of the
    // old file has to prove which dongle it is. No reason is given, just the wait is announced.
    QTest::newRow("no data file: nothing proves it is the bound dongle")
        << Volumes{dongle(firstRoot)} << QStringList{QString()} << mainLabel << 0 << waiting
        << 1 << QString() << QString() << noCheck;
    QTest::newRow("no volume mounted")
        << Volumes{} << QStringList{} << mainLabel << 0 << waiting << 1 << QString() << QString()
        << noCheck;
    // The limit is exactly zero bytes free. Here the volume holds the bound dongle's file, so the
    // reason it was passed over is said.
    QTest::newRow("one byte available")
        << Volumes{Scanner::volume(firstRoot, mainLabel, 512000, 1)} << QStringList{bound}
        << mainLabel << 0 << QStringList{waitingLine, reasonLine(roomLeft(firstRoot, 1))} << 1
        << QString() << QString() << noCheck;
    QTest::newRow("another dongle with room left: passed over silently")
        << Volumes{Scanner::volume(firstRoot, mainLabel, 512000, 4096)}
        << QStringList{sameArticle} << mainLabel << 0 << waiting << 1 << QString() << QString()
        << noCheck;
    // The bound dongle's own file doesn't help when the volume has a label that is not one of the
    // three.
    QTest::newRow("label not in the table")
        << Volumes{Scanner::volume(firstRoot, QStringLiteral("USBSTICK"))} << QStringList{bound}
        << mainLabel << 0 << waiting << 1 << QString() << QString() << noCheck;
    QTest::newRow("not ready")
        << Volumes{Scanner::volume(firstRoot, mainLabel, 512000, 0, false)} << QStringList{bound}
        << mainLabel << 0
        << QStringList{waitingLine,
                       reasonLine(QStringLiteral("the volume labelled RAREZERUVAZ at @0 is not "
                                                 "ready"))}
        << 1 << QString() << QString() << noCheck;
    // Together with the next row, this fixes the size at exactly 512000 bytes: 511999 and 512001
    // are both turned down, and each is named with its figure.
    QTest::newRow("one byte too small")
        << Volumes{Scanner::volume(firstRoot, mainLabel, 511999)} << QStringList{bound}
        << mainLabel << 0
        << QStringList{waitingLine,
                       reasonLine(QStringLiteral("the volume labelled RAREZERUVAZ at @0 has "
                                                 "511999 bytes, a dongle's has 512000"))}
        << 1 << QString() << QString() << noCheck;
    QTest::newRow("one byte too large")
        << Volumes{Scanner::volume(firstRoot, mainLabel, 512001)} << QStringList{bound}
        << mainLabel << 0
        << QStringList{waitingLine,
                       reasonLine(QStringLiteral("the volume labelled RAREZERUVAZ at @0 has "
                                                 "512001 bytes, a dongle's has 512000"))}
        << 1 << QString() << QString() << noCheck;
    // A wrong size is named for a label of the table even when it is not the bound dongle's label.
    // Compare the later row in which such a volume has the right size and is passed over without a
    // word.
    QTest::newRow("too large, of another product line")
        << Volumes{Scanner::volume(firstRoot, thirdLabel, 512001)} << QStringList{bound}
        << mainLabel << 0
        << QStringList{waitingLine,
                       reasonLine(QStringLiteral("the volume labelled DAVERIREDUV at @0 has "
                                                 "512001 bytes, a dongle's has 512000"))}
        << 1 << QString() << QString() << noCheck;
    QTest::newRow("read-only, of another dongle: passed over silently")
        << Volumes{Scanner::volume(firstRoot, mainLabel, 512000, 0, true, true)}
        << QStringList{sameArticle} << mainLabel << 0 << waiting << 1 << QString() << QString()
        << noCheck;
    // This row and the next show that the article and the serial number must both match; one of
    // them alone is not enough to write.
    QTest::newRow("another dongle of the same article")
        << Volumes{dongle(firstRoot)} << QStringList{sameArticle} << mainLabel << 0 << waiting
        << 1 << QString() << QString() << noCheck;
    QTest::newRow("another article with the same serial number")
        << Volumes{dongle(firstRoot)} << QStringList{sameSerial} << mainLabel << 0 << waiting
        << 1 << QString() << QString() << noCheck;
    // The two rows differ only in the order of the volumes, and the file must land on the bound
    // dongle in both. The other dongle's file is checked to be unchanged.
    QTest::newRow("two dongles: the bound one listed first")
        << Volumes{dongle(firstRoot), dongle(secondRoot)} << QStringList{bound, sameArticle}
        << mainLabel << 0 << writtenBrv << 4 << firstRoot << brv << 0;
    QTest::newRow("two dongles: the bound one listed second")
        << Volumes{dongle(firstRoot), dongle(secondRoot)} << QStringList{sameArticle, bound}
        << mainLabel << 0 << writtenBrv << 4 << secondRoot << brv << 0;
    // Header, size and free space all fit, but the label belongs to another product line than the
    // binding, so the volume is not written.
    QTest::newRow("the bound header on a volume of another product line")
        << Volumes{dongle(firstRoot, secondLabel)} << QStringList{bound} << mainLabel << 0
        << waiting << 1 << QString() << QString() << noCheck;
    // The first volume even holds the bound dongle's file, but it has 4096 bytes free. The search
    // must go on to the second one, and since that is accepted, no reason is said for the first.
    QTest::newRow("rejected volume, then the bound dongle of the second product line")
        << Volumes{Scanner::volume(firstRoot, secondLabel, 512000, 4096),
                   dongle(secondRoot, secondLabel)}
        << QStringList{bound, bound} << secondLabel << 0
        << QStringList{removingCvl, removedCvl, saved} << 4 << secondRoot << cvl << 1;
    QTest::newRow("third product line")
        << Volumes{dongle(firstRoot, thirdLabel)} << QStringList{bound} << thirdLabel << 0
        << QStringList{removingBin, removedBin, saved} << 4 << firstRoot
        << QStringLiteral("/firmware.bin") << 2;
}

void tst_Installation::firstTick()
{
    QFETCH(QVector<MountedVolume>, volumes);
    QFETCH(QStringList, holdings);
    QFETCH(QString, boundLabel);
    QFETCH(int, detectBySerialPort);
    QFETCH(QStringList, expectedLines);
    QFETCH(int, expectedState);
    QFETCH(QString, writtenRoot);
    QFETCH(QString, writtenName);
    QFETCH(int, expectedRow);

    Bench bench;
    QVERIFY(bench.valid());
    bench.setVolumes(volumes);
    // Each folder holds its data file under its product line's name, so that a removal or a
    // write in the wrong place shows.
    QHash<QString, QByteArray> heldFiles;
    // Runs after setVolumes, because it takes the resolved paths from the scanner. A volume with
    // an empty holding gets no file and no entry in heldFiles.
    for (int i = 0; i < holdings.size(); ++i) {
        const MountedVolume &volume = bench.scanner.volumes.at(i);
        const QString path = volume.rootPath + fileNameForLabel(volume.displayName);
        QByteArray content;
        if (holdings.at(i) == QLatin1String("bound"))
            content = bench.oldImage;
        else if (holdings.at(i) == QLatin1String("other serial"))
            content = dataFile(article, "SN-0002", 50000, 5);
        else if (holdings.at(i) == QLatin1String("other article"))
            content = dataFile("77777", serial, 50000, 5);
        else
            continue;
        QVERIFY(writeFile(path, content));
        heldFiles.insert(path, content);
    }
    // Stays empty in the rows where nothing may be written; the last part of the test branches on
    // that.
    const QString target =
        writtenRoot.isEmpty() ? QString() : bench.resolve(writtenRoot) + writtenName;
    bench.watchedPath = target;
    bench.bind(boundLabel);
    bench.updater.installationSequence().setDetectRebootBySerialPort(detectBySerialPort);

    bench.updater.startInstallation();
    // The start itself touches no volume: it goes to state 1 and starts the poll timer at 50 ms.
    // The time-out for the reboot must not run yet, as it belongs to the time after the write.
    QCOMPARE(bench.updater.installState(), 1);
    QVERIFY(bench.updater.fileSystemTimer()->isActive());
    QCOMPARE(bench.updater.fileSystemTimer()->interval(), 50);
    QVERIFY(!bench.updater.rebootTimer()->isActive());

    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), bench.resolveAll(expectedLines));
    QCOMPARE(bench.updater.installState(), expectedState);
    // Polling goes on whether the dongle was written or is still awaited, since the reboot is
    // looked for by the same tick.
    QVERIFY(bench.updater.fileSystemTimer()->isActive());
    // Only volumes of the product lines' labels are worth reading the size of.
    QVERIFY(bench.scanner.labelsAsked);
    QCOMPARE(*bench.scanner.labelsAsked, QStringList({QStringLiteral("RAREZERUVAZ"),
                                                      QStringLiteral("ZURURUZUDAR"),
                                                      QStringLiteral("DAVERIREDUV")}));
    if (expectedRow != noCheck)
        QCOMPARE(bench.updater.installationSequence().volumeTable().currentIndex, expectedRow);

    // With an empty target no path is equal to it, so every file laid down is compared; otherwise
    // the written one is left out and checked below.
    for (auto held = heldFiles.cbegin(); held != heldFiles.cend(); ++held) {
        if (held.key() != target)
            QCOMPARE(readFile(held.key()), held.value());
    }
    if (target.isEmpty()) {
        QVERIFY(!bench.updater.rebootTimer()->isActive());
        // The wait was announced once, and each reason said once; it goes on silently until
        // the dongle comes or the time runs out.
        QVERIFY(bench.tick());
        QVERIFY(bench.tick());
        QCOMPARE(bench.takeLines(), QStringList());
        QCOMPARE(bench.updater.installState(), 1);
        return;
    }
    QCOMPARE(readFile(target), bench.newImage);
    // Compares what was on the volume when the save was announced, not just at the end of the
    // tick: the line may come only after the data is in place.
    QCOMPARE(bench.contentWhenSaved, bench.newImage);
    // From here the dongle has 10000 ms to reboot before the attempt counts as failed.
    QVERIFY(bench.updater.rebootTimer()->isActive());
    QCOMPARE(bench.updater.rebootTimer()->interval(), 10000);
}

// Every wait for the dongle ends: when it is not found in time, nothing is written and the
// sequence says so.
void tst_Installation::dongleNotFoundInTime()
{
    Bench bench;
    QVERIFY(bench.valid());
    QSignalSpy ended(&bench.updater, &onlineupdate::installationEnded);
    bench.bind();
    // With no time allowed, the first tick both announces the wait and finds it used up, so the
    // test needs no real waiting.
    bench.updater.installationSequence().setDongleWaitForTests(std::chrono::milliseconds(0));
    bench.updater.startInstallation();

    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), (QStringList{waitingLine, notFoundLine}));
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::DongleNotFound);

    // The dongle turning up afterwards changes nothing.
    bench.setVolumes({dongle(firstRoot)});
    // Sets up a volume that would have been accepted, so that the unchanged file proves the ended
    // sequence ignores it.
    QVERIFY(writeFile(bench.root(0) + QStringLiteral("/firmware.brv"), bench.oldImage));
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(readFile(bench.root(0) + QStringLiteral("/firmware.brv")), bench.oldImage);
}

// The bound dongle's volume is there but cannot be written: before the download the update is
// refused at once (nothing is fetched for it); in the wait, a read-only one ends it at once,
// one with room left is named and awaited. Anything else before the download is left to the
// wait. Nothing is written in any case.
void tst_Installation::volumeAnUpdateCannotWrite_data()
{
    QTest::addColumn<MountedVolume>("volume");
    QTest::addColumn<QByteArray>("serialHeld");
    QTest::addColumn<bool>("beforeDownload");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<int>("outcome"); // -1: not ended

    using Scanner = FakeDeviceScanner;
    // The last two arguments are ready and read-only: the volume is mounted and readable and
    // reports itself full, so being read-only is the one thing against it.
    const MountedVolume readOnlyVolume = Scanner::volume(firstRoot, mainLabel, 512000, 0, true,
                                                         true);
    const MountedVolume roomLeftVolume = Scanner::volume(firstRoot, mainLabel, 512000, 2048);
    const int notWritable = int(InstallationOutcome::NotWritable);
    const int notFound = int(InstallationOutcome::DongleNotFound);

    QTest::newRow("read-only, before the download")
        << readOnlyVolume << serial << true << QStringList{refusalLine(readOnly(firstRoot))}
        << notWritable;
    // Both obstacles hold at once; being read-only comes first, in the line as well as in the
    // outcome.
    QTest::newRow("read-only with room left, before the download")
        << Scanner::volume(firstRoot, mainLabel, 512000, 2048, true, true) << serial << true
        << QStringList{refusalLine(readOnly(firstRoot))} << notWritable;
    // Refused like the read-only one, but the outcome is DongleNotFound: a volume with room left
    // is not counted as the dongle in update mode.
    QTest::newRow("room left, before the download")
        << roomLeftVolume << serial << true
        << QStringList{refusalLine(roomLeft(firstRoot, 2048))} << notFound;
    // The refusal takes the place of the waiting line, because the first tick already ends the
    // sequence.
    QTest::newRow("read-only, in the wait")
        << readOnlyVolume << serial << false
        << QStringList{refusalLine(readOnly(firstRoot))} << notWritable;
    // The same volume that is refused before the download is waited for here, as the dongle may
    // still come to report itself full.
    QTest::newRow("room left, in the wait")
        << roomLeftVolume << serial << false
        << QStringList{waitingLine, reasonLine(roomLeft(firstRoot, 2048))} << -1;
    // The last three rows must not be refused before the download: the volume belongs to another
    // dongle, its contents can't be judged yet, or nothing is wrong with it.
    QTest::newRow("another dongle read-only, before the download")
        << readOnlyVolume << QByteArray("SN-0002") << true << QStringList() << -1;
    QTest::newRow("not ready, before the download")
        << Scanner::volume(firstRoot, mainLabel, 512000, 0, false) << serial << true
        << QStringList() << -1;
    QTest::newRow("writable, before the download")
        << dongle(firstRoot) << serial << true << QStringList() << -1;
}

void tst_Installation::volumeAnUpdateCannotWrite()
{
    QFETCH(MountedVolume, volume);
    QFETCH(QByteArray, serialHeld);
    QFETCH(bool, beforeDownload);
    QFETCH(QStringList, expectedLines);
    QFETCH(int, outcome);

    EndedImages history; // outlives the bench, which records into it
    Bench bench;
    QVERIFY(bench.valid());
    bench.setVolumes({volume});
    const QString path = bench.root(0) + QStringLiteral("/firmware.brv");
    // The file differs from the bench's old image only by the serial number in its header, and
    // that decides whether the volume concerns this update.
    const QByteArray held = dataFile(article, serialHeld, 50000, 3);
    QVERIFY(writeFile(path, held));
    bench.bind();
    QSignalSpy ended(&bench.updater, &onlineupdate::installationEnded);
    bench.updater.installationSequence().setRecorder(&history);

    // Before the download, the check is called directly and no installation is started; its result
    // says whether the update was refused. In the wait, the same volume is met by the first tick.
    if (beforeDownload) {
        QCOMPARE(bench.updater.installationSequence().refuseBeforeDownload(), outcome >= 0);
    } else {
        bench.updater.startInstallation();
        QVERIFY(bench.tick());
    }
    QCOMPARE(bench.takeLines(), bench.resolveAll(expectedLines));
    QCOMPARE(ended.count(), outcome >= 0 ? 1 : 0);
    if (outcome >= 0) {
        QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome(outcome));
        QCOMPARE(bench.updater.installState(), 0);
        QVERIFY(bench.timersStopped());
        // Ended, the update lets the dongle go. Before the download, the image in memory is
        // another attempt's: the history names none.
        QVERIFY(!bench.updater.isUpdateRunning());
        // Comparing the whole list also proves that the attempt was recorded once. In the wait,
        // the image is the one that was to be installed, although nothing was written.
        QCOMPARE(history.images,
                 QVector<QByteArray>{beforeDownload ? QByteArray() : bench.newImage});
    } else {
        // The binding alone makes the update count as running, even where no installation was
        // started and the state is still 0.
        QVERIFY(bench.updater.isUpdateRunning());
        QCOMPARE(bench.updater.installState(), beforeDownload ? 0 : 1);
    }
    QCOMPARE(readFile(path), held);
}

// A reason is said when it first holds, not at every poll; another one, or the same volume
// reporting another figure, is said when it comes.
void tst_Installation::eachReasonIsSaidOnce()
{
    Bench bench;
    QVERIFY(bench.valid());
    const QString path = bench.root(0) + QStringLiteral("/firmware.brv");
    QVERIFY(writeFile(path, bench.oldImage));
    const MountedVolume smallVolume = FakeDeviceScanner::volume(secondRoot, mainLabel, 4096);
    bench.setVolumes({FakeDeviceScanner::volume(firstRoot, mainLabel, 512000, 1024)});
    bench.bind();
    bench.updater.startInstallation();

    // Two ticks with the same volume must give one reason, so a repetition would show as an extra
    // line.
    QVERIFY(bench.tick());
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(),
             (QStringList{waitingLine, reasonLine(roomLeft(bench.root(0), 1024))}));

    // The figure changes from 1024 to 512 and a second volume appears. Both reasons are new, so
    // each is said once over the next two ticks, in the order of the volumes.
    bench.setVolumes({FakeDeviceScanner::volume(firstRoot, mainLabel, 512000, 512), smallVolume});
    QVERIFY(bench.tick());
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(),
             (QStringList{reasonLine(roomLeft(bench.root(0), 512)),
                          reasonLine(QStringLiteral("the volume labelled RAREZERUVAZ at %1 has "
                                                    "4096 bytes, a dongle's has 512000")
                                         .arg(bench.root(1)))}));

    // Full at last: the update goes on.
    bench.setVolumes({dongle(firstRoot), smallVolume});
    // The volume that is too small is still there, but it doesn't keep the dongle from being
    // written.
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), (QStringList{removingBrv, removedBrv, saved}));
    QCOMPARE(readFile(path), bench.newImage);

    // A wait of a later update says its reasons afresh.
    bench.updater.stopInstallation();
    // The volume with 512 bytes free was already named in the first wait. That it is named again
    // shows that what has been said is forgotten when a new installation begins.
    bench.setVolumes({FakeDeviceScanner::volume(firstRoot, mainLabel, 512000, 512)});
    bench.bind();
    bench.updater.startInstallation();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(),
             (QStringList{waitingLine, reasonLine(roomLeft(bench.root(0), 512))}));
}

// Without a dongle to bind to, an installation writes nowhere.
void tst_Installation::unboundInstallationWritesNothing()
{
    Bench bench;
    QVERIFY(bench.valid());
    // The volume and its file would be accepted if a dongle were bound, so the missing binding is
    // all that holds the write back.
    bench.setVolumes({dongle(firstRoot)});
    const QString path = bench.root(0) + QStringLiteral("/firmware.brv");
    QVERIFY(writeFile(path, bench.oldImage));

    // No bind comes before this. The start is accepted, and it is the first tick that ends the
    // sequence with its message.
    bench.updater.startInstallation();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(),
             QStringList{QStringLiteral("No dongle was chosen for this update. Nothing was written.")});
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());
    QCOMPARE(readFile(path), bench.oldImage);
}

// The dongle's data file resolves to another file system than the volume's (as when what is
// mounted there is not what it seems): it is not read, not removed, and nothing is written.
void tst_Installation::oldFileOnAnotherFileSystemIsNotTouched()
{
    // /dev/shm is usually a file system of its own in memory, apart from the temporary folder.
    // Where the two share a device or the folder can't be made, the case can't be set up and the
    // test is skipped.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/flashmate-XXXXXX"));
    Bench bench;
    QVERIFY(bench.valid());
    if (!elsewhere.isValid()
        || QFileInfo(elsewhere.path()).canonicalFilePath().isEmpty()
        || QStorageInfo(elsewhere.path()).device() == QStorageInfo(bench.root(0)).device())
        QSKIP("no second file system beside the temporary folder (/dev/shm)");
    const QString real = elsewhere.filePath(QStringLiteral("firmware.brv"));
    QVERIFY(writeFile(real, bench.oldImage));
    const QString path = bench.root(0) + QStringLiteral("/firmware.brv");
    // The path on the volume is the expected one, but it leads to a file on the other file system.
    // Whoever followed it without checking would read the right header there and take the file for
    // the dongle's.
    QVERIFY(QFile::link(real, path));
    bench.setVolumes({dongle(firstRoot)});
    bench.bind();
    QSignalSpy ended(&bench.updater, &onlineupdate::installationEnded);

    bench.updater.startInstallation();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(),
             QStringList{QStringLiteral("Old Firmware cannot be read [../firmware.brv]: the "
                                        "dongle volume is no longer mounted")});
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::NothingWritten);
    // Both are checked, because a removal would take away the link, while a write through it would
    // change the file behind it.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(readFile(real), bench.oldImage);
}

// The technician gives up while the dongle is awaited: the sequence ends untouched. Once the
// dongle is being written or the reboot awaited, giving up changes nothing.
void tst_Installation::cancel_data()
{
    QTest::addColumn<bool>("dongleWritten");
    QTest::newRow("waiting for the dongle") << false;
    QTest::newRow("waiting for the reboot") << true;
}

void tst_Installation::cancel()
{
    QFETCH(bool, dongleWritten);

    Bench bench;
    QVERIFY(bench.valid());
    // In one row the sequence is taken as far as the wait for the reboot; in the other no volume
    // is present, so it stays in the wait for the dongle.
    if (dongleWritten) {
        QVERIFY(bench.installOnFirstRoot(0));
    } else {
        bench.bind();
        bench.updater.startInstallation();
        QVERIFY(bench.tick());
        QCOMPARE(bench.takeLines(), QStringList{waitingLine});
    }

    bench.updater.cancelUpdate();
    // It is not enough that the state remains 4: the volume is then taken away to show that the
    // sequence still notices the reboot and ends with success.
    if (dongleWritten) {
        QCOMPARE(bench.takeLines(), QStringList());
        QCOMPARE(bench.updater.installState(), 4);
        bench.setVolumes({});
        QVERIFY(bench.tick());
        QCOMPARE(bench.takeLines(), QStringList{goneSuccess});
        return;
    }
    QCOMPARE(bench.takeLines(),
             QStringList{QStringLiteral("Update cancelled. Nothing was written.")});
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());
}

// Only the volume going away from where the firmware was written is the reboot; a volume
// still mounted there proves nothing, whatever it reports.
void tst_Installation::rebootSeenByVolume_data()
{
    // Each row gives what the scanner reports after the firmware was written to the first folder,
    // and whether that counts as the reboot.
    QTest::addColumn<QVector<MountedVolume>>("afterReboot");
    QTest::addColumn<bool>("rebooted");

    using Scanner = FakeDeviceScanner;
    QTest::newRow("volume vanishes") << QVector<MountedVolume>{} << true;
    // The same label turns up elsewhere, but the path that was written to is free, and that is
    // what is looked at.
    QTest::newRow("volume comes back at another root path")
        << QVector<MountedVolume>{dongle(secondRoot)} << true;
    QTest::newRow("space becomes available")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 1024)} << false;
    QTest::newRow("volume not ready")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, mainLabel, 512000, 0, false)}
        << false;
    // Something else seems to be mounted, but at the same path, so the volume has not gone away as
    // far as the sequence can tell.
    QTest::newRow("another label at the same root path")
        << QVector<MountedVolume>{Scanner::volume(firstRoot, QStringLiteral("BOOTLOADER"))}
        << false;
}

void tst_Installation::rebootSeenByVolume()
{
    QFETCH(QVector<MountedVolume>, afterReboot);
    QFETCH(bool, rebooted);

    Bench bench;
    QVERIFY(bench.valid());
    QSignalSpy ended(&bench.updater, &onlineupdate::installationEnded);
    QVERIFY(bench.installOnFirstRoot(0));

    // As long as the volume stays as it was, repeated ticks must neither end the sequence nor say
    // anything.
    QVERIFY(bench.tick());
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState(), 4);

    bench.setVolumes(afterReboot);
    // A second tick follows at once, to show that the success is announced a single time and the
    // sequence ends once.
    QVERIFY(bench.tick());
    QVERIFY(bench.tick());
    if (!rebooted) {
        QCOMPARE(bench.takeLines(), QStringList());
        QCOMPARE(bench.updater.installState(), 4);
        // What was not taken for the reboot leaves the sequence waiting, and it is the time-out
        // that ends it, with RebootNotSeen as the outcome.
        QVERIFY(bench.rebootTimeout());
        QCOMPARE(bench.takeLines(), QStringList{rebootFailed});
        QCOMPARE(ended.first().at(0).value<InstallationOutcome>(),
                 InstallationOutcome::RebootNotSeen);
        return;
    }
    QCOMPARE(bench.takeLines(), QStringList{goneSuccess});
    QCOMPARE(bench.updater.installState(), 0);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::Installed);
    // The time-out can't fire any more, and no later tick comes.
    QVERIFY(bench.timersStopped());

    // A volume that appears and goes again would look like another reboot; the ended sequence must
    // not react to it.
    bench.setVolumes({dongle(firstRoot)});
    QVERIFY(bench.tick());
    bench.scanner.volumes.clear();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());
}

void tst_Installation::rebootSeenBySerialPort_data()
{
    // The number in successLines is 0 or 1 and is used for the success line and for the end signal
    // alike.
    QTest::addColumn<QVector<SerialPortIds>>("ports");
    QTest::addColumn<int>("successLines");

    using Scanner = FakeDeviceScanner;
    // A port with both numbers present, but not the awaited ones. Placed before the right port, it
    // shows that the search goes on past a port that doesn't match.
    const SerialPortIds other = Scanner::port(true, 0x0403, true, 0x6001);
    QTest::newRow("no port") << QVector<SerialPortIds>{} << 0;
    QTest::newRow("one matching port") << QVector<SerialPortIds>{rebootedPort()} << 1;
    // One rebooted dongle ends one sequence, whatever number of ports it shows.
    QTest::newRow("two matching ports")
        << QVector<SerialPortIds>{rebootedPort(), rebootedPort()} << 1;
    QTest::newRow("matching port after another one")
        << QVector<SerialPortIds>{other, rebootedPort()} << 1;
    // The numbers are right, but one of them is marked as not present. A number that isn't marked
    // present must not count, whatever its value; the next row checks the same for the vendor.
    QTest::newRow("vendor 0xFFFF without product id")
        << QVector<SerialPortIds>{Scanner::port(true, rebootedVendor, false, rebootedProduct)}
        << 0;
    QTest::newRow("product 0x0005 without vendor id")
        << QVector<SerialPortIds>{Scanner::port(false, rebootedVendor, true, rebootedProduct)}
        << 0;
    // Here and in the next row one number matches and the other doesn't, both being present: the
    // pair has to match as a whole.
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
    // Set after the write, so that a matching port can't be seen before the sequence waits for it.
    bench.scanner.ports = ports;
    QSignalSpy ended(&bench.updater, &onlineupdate::installationEnded);
    QVERIFY(bench.tick());
    QStringList expected;
    for (int i = 0; i < successLines; ++i)
        expected << portSuccess;
    QCOMPARE(bench.takeLines(), expected);
    QCOMPARE(ended.count(), successLines);
    // Without a match the sequence stays in state 3 with both timers running, so a later port or
    // the time-out can still end it.
    if (successLines == 0) {
        QCOMPARE(bench.updater.installState(), 3);
        QVERIFY(bench.updater.fileSystemTimer()->isActive());
        QVERIFY(bench.updater.rebootTimer()->isActive());
        return;
    }
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());
    // The matching ports are still listed at this tick, so a second success line would show here.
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
    // One tick with nothing changed: the sequence is still waiting when the time-out comes.
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList());

    QVERIFY(bench.rebootTimeout());
    QCOMPARE(bench.takeLines(), QStringList{rebootFailed});
    QCOMPARE(bench.updater.installState(), 0);
    // Both timers stopped: the time-out fires once, and no tick follows.
    QVERIFY(bench.timersStopped());

    // Gives both signs of a reboot at once, the missing volume and the matching port, so that
    // either way of detecting it would respond if the sequence were still alive.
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

    // Unlike cancelUpdate, this also ends the wait for a reboot, and it does so without a line.
    // The firmware already written stays on the dongle.
    bench.updater.stopInstallation();
    QCOMPARE(bench.takeLines(), QStringList());
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());

    // Both signs of the reboot come after the stop and must go unnoticed, whichever of them the
    // row was waiting for.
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

    // No new binding is needed, as the dongle of the first installation is still bound. The
    // restart says nothing itself; the waiting line comes with the next tick.
    bench.updater.startInstallation();
    QCOMPARE(bench.updater.installState(), 1);
    QVERIFY(bench.updater.fileSystemTimer()->isActive());
    QVERIFY(bench.updater.rebootTimer()->isActive());
    QCOMPARE(bench.takeLines(), QStringList());

    // Without this, the next tick would find the volume again and could write it a second time,
    // instead of waiting in state 1.
    bench.scanner.volumes.clear();
    QVERIFY(bench.tick());
    QCOMPARE(bench.takeLines(), QStringList{waitingLine});
    QCOMPARE(bench.updater.installState(), 1);

    // The time-out is not tied to states 3 and 4: in state 1, too, it ends the sequence with the
    // line for a failed reboot.
    QVERIFY(bench.rebootTimeout());
    QCOMPARE(bench.takeLines(), QStringList{rebootFailed});
    QCOMPARE(bench.updater.installState(), 0);
    QVERIFY(bench.timersStopped());
}

// The sequence alone, on its own timers: it installs the image it was given at its start,
// whatever becomes of the caller's copy, and tells everything through its signals.
void tst_Installation::sequenceRunsOnItsOwn()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/firmware.brv");
    const QByteArray oldImage = dataFile(article, serial, 50000, 3);
    const QByteArray newImage = dataFile(article, serial, 70000, 7);
    QVERIFY(writeFile(path, oldImage));
    FakeDeviceScanner scanner;
    scanner.volumes = {dongle(folder.path())};
    InstallationSequence sequence(scanner);
    // Selects the wait for the volume to vanish, so the state to expect after the write is 4.
    sequence.setDetectRebootBySerialPort(false);
    QSignalSpy lines(&sequence, &InstallationSequence::statusLine);
    QSignalSpy ended(&sequence, &InstallationSequence::ended);
    QVERIFY(sequence.bind(DongleIdentity(folder.path(), mainLabel, QString::fromLatin1(article),
                                         QString::fromLatin1(serial))));

    QByteArray image = newImage;
    // The caller's array is overwritten straight after the start, before any tick has run. The
    // file must still receive the image as it was when handed over.
    sequence.start(image);
    image.fill('x');
    // Here the event loop runs while waiting, so the sequence's own poll timer does the work and
    // no tick is called by hand.
    QTRY_COMPARE_WITH_TIMEOUT(sequence.state(), 4, 5000);
    QCOMPARE(readFile(path), newImage);
    QVERIFY(sequence.rebootTimer().isActive());

    // Has to come after state 4 is reached: with the volume gone any earlier, there would be
    // nothing to write to.
    scanner.volumes.clear(); // the dongle reboots
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::Installed);
    QStringList said;
    for (const QList<QVariant> &arguments : std::as_const(lines))
        said << arguments.at(0).toString();
    // The whole run in order, from the removal to the reboot. There is no waiting line, because
    // the dongle was present at the first look.
    QCOMPARE(said, (QStringList{removingBrv, removedBrv, saved, goneSuccess}));
    QCOMPARE(sequence.state(), 0);
    QVERIFY(!sequence.pollTimer().isActive());
    QVERIFY(!sequence.rebootTimer().isActive());
    QVERIFY(!sequence.isRunning());
}

// Runs the tests with a QCoreApplication, so no display is needed, while the timers and the event
// loop of the last test still work.
QTEST_GUILESS_MAIN(tst_Installation)
#include "tst_installation.moc"
