// The dongle's opened root folder as the only way onto it: a stick pulled at any moment leaves
// nothing on the file system underneath its mount point, nothing is removed that the new image
// cannot replace, the old file is kept before it goes, and the advice after a failed restore
// is the caller's.
#include "donglefolder.h"
#include "dongleimages.h"
#include "fakedevicescanner.h"
#include "faultydonglevolume.h"
#include "firmwarefilewriter.h"
#include "firmwarereplacement.h"
#include "loopdonglevolume.h"
#include "requiredtests.h"
#include "statuslines.h"
#include "testdongles.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

#include <sys/stat.h>

Q_DECLARE_METATYPE(FaultyDongleVolume::Faults)
Q_DECLARE_METATYPE(FirmwareReplacement::Outcome)

namespace {

const QString label = TestDongles::label();
const QString dataFileName = QStringLiteral("/firmware.brv");
const QString notMounted = QStringLiteral("the dongle volume is no longer mounted");
const QString windowAdvice =
    QStringLiteral("Reconnect the dongle and press Start Online-Update again.");
const QString notRestoredPrefix =
    QStringLiteral("Old Firmware could not be restored [../firmware.brv]. ");

const QByteArray oldImage = DongleImages::pattern(300000, 3);
// Fits where the old image goes on the FUSE volume, which reports no room besides it.
const QByteArray newImage = DongleImages::pattern(250000, 7);

quint64 deviceOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_dev) : 0;
}

// Everything in a folder, hidden entries included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                  | QDir::System);
}

// The volume as the system's scanner lists it, the way the finder hands it over.
std::optional<MountedVolume> systemVolume(const QString &rootPath)
{
    const QVector<MountedVolume> volumes = DeviceScanner::system().mountedVolumes({label});
    for (const MountedVolume &volume : volumes) {
        if (volume.rootPath == rootPath && volume.displayName == label)
            return volume;
    }
    return std::nullopt;
}

// A replacement whose status lines and removal notice are recorded.
class Replacement
{
public:
    Replacement()
        : replacement(
            [this](const QString &line) {
                lines << line;
                if (onLine)
                    onLine(line);
            },
            [this] { ++removals; })
    {
    }

    QStringList lines;
    int removals = 0;
    std::function<void(const QString &line)> onLine;
    FirmwareReplacement replacement;
};

} // namespace

class tst_DongleFolder : public QObject
{
    Q_OBJECT

private slots:
    void folderIsCheckedAgainstTheVolume_data();
    void folderIsCheckedAgainstTheVolume();
    void onlyFilesInTheRootFolder_data();
    void onlyFilesInTheRootFolder();
    void oldFileIsKeptBeforeItsRemoval_data();
    void oldFileIsKeptBeforeItsRemoval();
    void imageMustFitBeforeTheOldFileGoes_data();
    void imageMustFitBeforeTheOldFileGoes();
    void stickPulledBeforeTheFolderIsOpened_data();
    void stickPulledBeforeTheFolderIsOpened();
    void stickPulledAfterTheFolderWasOpened();
    void stickPulledDuringTheReplacement_data();
    void stickPulledDuringTheReplacement();
    void plainWriteIsProvenOnTheDevice_data();
    void plainWriteIsProvenOnTheDevice();
};

// The folder is the volume's only when its file system is the one the finder identified: by
// the scanner's device number, or where the scanner tells none, by what is mounted there now.
void tst_DongleFolder::folderIsCheckedAgainstTheVolume_data()
{
    QTest::addColumn<int>("deviceShift"); // added to the folder's device; -1 reports none
    QTest::addColumn<bool>("rootGone");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("the scanner's device") << 0 << false << QString();
    QTest::newRow("no device reported: the one mounted there") << -1 << false << QString();
    QTest::newRow("another device") << 1 << false << notMounted;
    QTest::newRow("root path gone") << 0 << true << QStringLiteral("No such file or directory");
}

void tst_DongleFolder::folderIsCheckedAgainstTheVolume()
{
    QFETCH(int, deviceShift);
    QFETCH(bool, rootGone);
    QFETCH(QString, expectedError);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.filePath(QStringLiteral("dongle"));
    QVERIFY(QDir().mkdir(root));
    MountedVolume volume = FakeDeviceScanner::volume(root);
    volume.deviceId = deviceShift < 0 ? 0 : deviceOf(root) + quint64(deviceShift);
    if (rootGone)
        QVERIFY(QDir().rmdir(root));

    DongleFolder folder;
    QCOMPARE(folder.open(volume), expectedError.isEmpty());
    QCOMPARE(folder.errorString(), expectedError);
    QCOMPARE(folder.isOpen(), expectedError.isEmpty());

    FirmwareFileWriter writer;
    QCOMPARE(writer.writeOnto(volume, dataFileName, newImage), expectedError.isEmpty());
    QCOMPARE(writer.errorString(), expectedError);
    if (expectedError.isEmpty()) {
        QCOMPARE(readFile(root + dataFileName), newImage);
        QCOMPARE(writer.readFromDevice(volume, dataFileName), newImage);
    } else {
        const QStringList left = rootGone ? QStringList() : QStringList{QStringLiteral("dongle")};
        QCOMPARE(entriesOf(base.path()), left);
        QCOMPARE(entriesOf(root), QStringList());
        QVERIFY(writer.readFromDevice(volume, dataFileName).isNull());
        QCOMPARE(writer.errorString(), expectedError);
    }
}

// Names come as the volume table has them, with a leading slash; anything naming another
// folder is refused before a file is touched.
void tst_DongleFolder::onlyFilesInTheRootFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("as the table has it") << QStringLiteral("/firmware.brv") << true;
    QTest::newRow("without the slash") << QStringLiteral("firmware.brv") << true;
    QTest::newRow("in a subfolder") << QStringLiteral("/sub/firmware.brv") << false;
    QTest::newRow("in a subfolder, no slash") << QStringLiteral("sub/firmware.brv") << false;
    QTest::newRow("two slashes") << QStringLiteral("//firmware.brv") << false;
    QTest::newRow("the parent") << QStringLiteral("/..") << false;
    QTest::newRow("beside the root") << QStringLiteral("/../firmware.brv") << false;
    QTest::newRow("the root itself") << QStringLiteral("/.") << false;
    QTest::newRow("only a slash") << QStringLiteral("/") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_DongleFolder::onlyFilesInTheRootFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.filePath(QStringLiteral("dongle"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    DongleFolder folder;
    QVERIFY2(folder.open(FakeDeviceScanner::volume(root)), qPrintable(folder.errorString()));

    FirmwareFileWriter writer;
    QCOMPARE(writer.write(folder, name, newImage), accepted);
    if (accepted) {
        QCOMPARE(readFile(root + QStringLiteral("/firmware.brv")), newImage);
        QCOMPARE(folder.presenceOf(name), DongleFolder::Presence::Present);
        QVERIFY(folder.remove(name));
        QCOMPARE(folder.presenceOf(name), DongleFolder::Presence::Absent);
        return;
    }
    const QString refusal = QStringLiteral("not a file in the dongle's root folder: ") + name;
    QCOMPARE(writer.errorString(), refusal);
    QVERIFY(writer.readFromDevice(folder, name).isNull());
    QCOMPARE(writer.errorString(), refusal);
    QCOMPARE(folder.presenceOf(name), DongleFolder::Presence::Unknown);
    QCOMPARE(folder.remove(name), false);
    QCOMPARE(folder.errorString(), refusal);
    QCOMPARE(entriesOf(base.path()), QStringList{QStringLiteral("dongle")});
    QCOMPARE(entriesOf(root), QStringList{QStringLiteral("sub")});
    QCOMPARE(entriesOf(root + QStringLiteral("/sub")), QStringList());
}

// The caller's copy of the old file is made after it was read and before it is removed; a
// copy that fails leaves everything as it was.
void tst_DongleFolder::oldFileIsKeptBeforeItsRemoval_data()
{
    QTest::addColumn<bool>("hookSet");
    QTest::addColumn<bool>("holdsOld");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<FirmwareReplacement::Outcome>("expectedOutcome");

    const QStringList written{removingBrv, removedBrv, saved};
    using Outcome = FirmwareReplacement::Outcome;
    QTest::newRow("no hook") << false << true << QString() << written << Outcome::Saved;
    QTest::newRow("copy kept") << true << true << QString() << written << Outcome::Saved;
    QTest::newRow("copy failed")
        << true << true << QStringLiteral("No space left on device")
        << QStringList{QStringLiteral("Old Firmware cannot be backed up [../firmware.brv]: No "
                                      "space left on device")}
        << Outcome::OldNotKept;
    QTest::newRow("no old file: nothing to keep")
        << true << false << QStringLiteral("never asked") << QStringList{removedBrv, saved}
        << Outcome::Saved;
}

void tst_DongleFolder::oldFileIsKeptBeforeItsRemoval()
{
    QFETCH(bool, hookSet);
    QFETCH(bool, holdsOld);
    QFETCH(QString, reason);
    QFETCH(QStringList, expectedLines);
    QFETCH(FirmwareReplacement::Outcome, expectedOutcome);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.path() + dataFileName;
    if (holdsOld) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(oldImage) == oldImage.size());
    }
    Replacement run;
    QByteArrayList handed;
    QByteArrayList heldMeanwhile;
    if (hookSet) {
        run.replacement.setKeepCopy([&](const QByteArray &old) {
            handed << old;
            heldMeanwhile << readFile(path);
            return reason;
        });
    }

    QCOMPARE(run.replacement.run(FakeDeviceScanner::volume(root.path()), dataFileName, newImage),
             expectedOutcome);
    QCOMPARE(run.lines, expectedLines);
    const bool asked = hookSet && holdsOld;
    QCOMPARE(handed, asked ? QByteArrayList{oldImage} : QByteArrayList());
    QCOMPARE(heldMeanwhile, asked ? QByteArrayList{oldImage} : QByteArrayList());
    const bool written = expectedOutcome == FirmwareReplacement::Outcome::Saved;
    QCOMPARE(run.removals, written ? 1 : 0);
    QCOMPARE(readFile(path), written ? newImage : oldImage);
}

// The FUSE volume reports no room while it holds a file, as the dongle does: the new image
// has the old file's blocks and nothing else. With another file beside it (211968 bytes, 52
// blocks of 4096), the old file's blocks are its own 300032 bytes. An image that needs more
// is refused before the old file is touched or kept.
void tst_DongleFolder::imageMustFitBeforeTheOldFileGoes_data()
{
    QTest::addColumn<bool>("holdsOld");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<QString>("refusal"); // empty: it fits

    // 300000 bytes take 586 blocks of 512 bytes.
    const qint64 oldRoom = 300032;
    QTest::newRow("480000 bytes over the old 300000")
        << true << 480000
        << QStringLiteral("New Firmware does not fit on the dongle [../firmware.brv]: 480000 "
                          "bytes, room for 300032. Nothing was written.");
    QTest::newRow("one byte more than the old file's blocks")
        << true << int(oldRoom + 1)
        << QStringLiteral("New Firmware does not fit on the dongle [../firmware.brv]: 300033 "
                          "bytes, room for 300032. Nothing was written.");
    QTest::newRow("exactly the old file's blocks") << true << int(oldRoom) << QString();
    QTest::newRow("no old file: the empty volume's room") << false << 480000 << QString();
}

void tst_DongleFolder::imageMustFitBeforeTheOldFileGoes()
{
    QFETCH(bool, holdsOld);
    QFETCH(int, imageBytes);
    QFETCH(QString, refusal);
    const QString problem = TestDongles::faultyUnavailable();
    if (!problem.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(problem);

    FaultyDongleVolume dongle;
    QMap<QString, QByteArray> files;
    if (holdsOld) {
        files.insert(dataFileName.mid(1), oldImage);
        files.insert(QStringLiteral("other.dat"), DongleImages::pattern(211968, 5));
    }
    QVERIFY2(dongle.create(label, files), qPrintable(dongle.errorString()));
    const std::optional<MountedVolume> volume = systemVolume(dongle.mountPoint());
    QVERIFY(volume);
    const QByteArray image = DongleImages::pattern(imageBytes, 9);
    Replacement run;
    int copies = 0;
    run.replacement.setKeepCopy([&copies](const QByteArray &) {
        ++copies;
        return QString();
    });

    const FirmwareReplacement::Outcome outcome =
        run.replacement.run(*volume, dataFileName, image);
    if (!refusal.isEmpty()) {
        QCOMPARE(outcome, FirmwareReplacement::Outcome::DoesNotFit);
        QCOMPARE(run.lines, QStringList{refusal});
        QCOMPARE(copies, 0);
        QCOMPARE(run.removals, 0);
        QCOMPARE(dongle.storedContent(dataFileName), oldImage);
        return;
    }
    QCOMPARE(outcome, FirmwareReplacement::Outcome::Saved);
    QCOMPARE(run.lines, holdsOld ? (QStringList{removingBrv, removedBrv, saved})
                                 : (QStringList{removedBrv, saved}));
    QCOMPARE(copies, holdsOld ? 1 : 0);
    QCOMPARE(dongle.storedContent(dataFileName), image);
}

// The stick is pulled after the finder saw it, and its mount point stays behind as an empty
// folder of the file system underneath: the folder check refuses it, and nothing is written
// there.
void tst_DongleFolder::stickPulledBeforeTheFolderIsOpened_data()
{
    QTest::addColumn<bool>("replacement"); // else a plain write of a kept copy

    QTest::newRow("replacement") << true;
    QTest::newRow("plain write") << false;
}

void tst_DongleFolder::stickPulledBeforeTheFolderIsOpened()
{
    QFETCH(bool, replacement);
    const QString problem = TestDongles::loopUnavailable();
    if (!problem.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(problem);

    LoopDongleVolume dongle;
    QVERIFY2(dongle.create(label), qPrintable(dongle.errorString()));
    QVERIFY2(dongle.writeFile(dataFileName, oldImage), qPrintable(dongle.errorString()));
    const std::optional<MountedVolume> volume = systemVolume(dongle.mountPoint());
    QVERIFY(volume);
    // The scanner's device number is the one of the volume's files, not of the folder below.
    QCOMPARE(volume->deviceId, deviceOf(dongle.filePath(dataFileName)));
    QVERIFY2(dongle.unplug(), qPrintable(dongle.errorString()));
    QVERIFY(QFileInfo(dongle.mountPoint()).isDir());
    QVERIFY(volume->deviceId != deviceOf(dongle.mountPoint()));

    if (replacement) {
        Replacement run;
        QCOMPARE(run.replacement.run(*volume, dataFileName, newImage),
                 FirmwareReplacement::Outcome::OldNotReadable);
        QCOMPARE(run.lines, QStringList{QStringLiteral("Old Firmware cannot be read "
                                                       "[../firmware.brv]: ")
                                        + notMounted});
    } else {
        FirmwareFileWriter writer;
        QVERIFY(!writer.writeOnto(*volume, dataFileName, oldImage));
        QCOMPARE(writer.errorString(), notMounted);
    }
    QCOMPARE(entriesOf(dongle.mountPoint()), QStringList());

    QVERIFY2(dongle.plugIn(), qPrintable(dongle.errorString()));
    QCOMPARE(readFile(dongle.filePath(dataFileName)), oldImage);
}

// Pulled once the folder was opened and checked, with its mount point made again (as an
// automounter may leave it): every step goes on to the stick that is gone and fails there.
void tst_DongleFolder::stickPulledAfterTheFolderWasOpened()
{
    const QString problem = TestDongles::faultyUnavailable();
    if (!problem.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(problem);

    FaultyDongleVolume dongle;
    QVERIFY2(dongle.create(label, {{dataFileName.mid(1), oldImage}}),
             qPrintable(dongle.errorString()));
    const std::optional<MountedVolume> volume = systemVolume(dongle.mountPoint());
    QVERIFY(volume);
    QCOMPARE(volume->deviceId, deviceOf(dongle.filePath(dataFileName)));
    DongleFolder folder;
    QVERIFY2(folder.open(*volume), qPrintable(folder.errorString()));
    QVERIFY2(dongle.unplug(), qPrintable(dongle.errorString()));
    QVERIFY(QDir().mkdir(dongle.mountPoint()));

    const QString ioError = QStringLiteral("Input/output error");
    FirmwareFileWriter writer;
    QVERIFY(!writer.write(folder, dataFileName, newImage));
    QCOMPARE(writer.errorString(), ioError);
    QVERIFY(writer.readFromDevice(folder, dataFileName).isNull());
    QCOMPARE(writer.errorString(), ioError);
    QVERIFY(!folder.remove(dataFileName));
    QCOMPARE(folder.availableBytes(), qint64(-1));
    QCOMPARE(folder.errorString(), ioError);
    QCOMPARE(entriesOf(dongle.mountPoint()), QStringList());
    QCOMPARE(dongle.storedContent(dataFileName), oldImage);
}

// Pulled while the new image is written; the mount point is made again before the partial
// file is removed and the old one put back. Neither lands in that folder, and the line after
// the failed restore ends with the caller's advice.
void tst_DongleFolder::stickPulledDuringTheReplacement_data()
{
    QTest::addColumn<FaultyDongleVolume::Faults>("faults");
    QTest::addColumn<QString>("advice"); // null: not set

    FaultyDongleVolume::Faults faults;
    faults.vanishAt = 0;
    QTest::newRow("before the first byte") << faults << QString();
    faults.vanishAt = 100000;
    QTest::newRow("mid-file") << faults << QString();
    faults.vanishAt = newImage.size();
    QTest::newRow("at the sync") << faults << QString();
    faults = {};
    faults.vanishAfterSync = true;
    QTest::newRow("after the sync") << faults << QString();
    faults = {};
    faults.vanishAt = 100000;
    QTest::newRow("the companion's advice")
        << faults << QStringLiteral("Reconnect the dongle and run: brvflashmate-cli restore "
                                    "--serial SN-4711");
}

void tst_DongleFolder::stickPulledDuringTheReplacement()
{
    QFETCH(FaultyDongleVolume::Faults, faults);
    QFETCH(QString, advice);
    const QString problem = TestDongles::faultyUnavailable();
    if (!problem.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(problem);

    FaultyDongleVolume dongle;
    QVERIFY2(dongle.create(label, {{dataFileName.mid(1), oldImage}}, faults),
             qPrintable(dongle.errorString()));
    const std::optional<MountedVolume> volume = systemVolume(dongle.mountPoint());
    QVERIFY(volume);
    Replacement run;
    bool madeAgain = false;
    run.onLine = [&](const QString &line) {
        if (line == notSaved)
            madeAgain = QDir().mkdir(dongle.mountPoint());
    };
    if (!advice.isNull())
        run.replacement.setRestoreFailedAdvice(advice);

    QCOMPARE(run.replacement.run(*volume, dataFileName, newImage),
             FirmwareReplacement::Outcome::FailedNotRestored);
    QCOMPARE(run.lines.mid(0, 3), (QStringList{removingBrv, removedBrv, notSaved}));
    QVERIFY2(run.lines.value(3).startsWith(QStringLiteral("Reason: ")),
             qPrintable(run.lines.join('|')));
    QCOMPARE(run.lines.constLast(), notRestoredPrefix + (advice.isNull() ? windowAdvice : advice));
    QCOMPARE(run.lines.size(), 5);
    QVERIFY(madeAgain);
    QCOMPARE(entriesOf(dongle.mountPoint()), QStringList());
    QCOMPARE(run.replacement.oldImage(), oldImage);
}

// What a restore of a kept copy runs: the whole write onto the volume the finder identified,
// proven by a read-back from the device; a copy the device doesn't hold back is removed.
void tst_DongleFolder::plainWriteIsProvenOnTheDevice_data()
{
    QTest::addColumn<FaultyDongleVolume::Faults>("faults");
    QTest::addColumn<bool>("proven");

    QTest::newRow("intact") << FaultyDongleVolume::Faults() << true;
    FaultyDongleVolume::Faults altered;
    altered.alterByteAt = 4321;
    QTest::newRow("one byte stored altered") << altered << false;
}

void tst_DongleFolder::plainWriteIsProvenOnTheDevice()
{
    QFETCH(FaultyDongleVolume::Faults, faults);
    QFETCH(bool, proven);
    const QString problem = TestDongles::faultyUnavailable();
    if (!problem.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(problem);

    FaultyDongleVolume dongle;
    QVERIFY2(dongle.create(label, {}, faults), qPrintable(dongle.errorString()));
    const std::optional<MountedVolume> volume = systemVolume(dongle.mountPoint());
    QVERIFY(volume);

    FirmwareFileWriter writer;
    QCOMPARE(writer.writeOnto(*volume, dataFileName, oldImage), proven);
    QCOMPARE(writer.readBackDiffers(), !proven);
    if (proven)
        QCOMPARE(writer.readFromDevice(*volume, dataFileName), oldImage);
    QCOMPARE(dongle.storedContent(dataFileName), proven ? oldImage : QByteArray());
}

QTEST_GUILESS_MAIN(tst_DongleFolder)
#include "tst_donglefolder.moc"
