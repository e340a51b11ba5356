// The fault-injecting dongle volume, checked at the system-call level: Qt must see it as a
// dongle, and each fault must reach a writer exactly where and how it was asked for, since
// the installation tests rely on that to mean what they say.
#include "dongleimages.h"
#include "faultydonglevolume.h"
#include "requiredtests.h"
#include "testdongles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Faults = FaultyDongleVolume::Faults;

// Lets a set of faults be carried in a test data column and taken out again with QFETCH, which
// both go through QVariant.
Q_DECLARE_METATYPE(FaultyDongleVolume::Faults)

namespace {

const QString label = TestDongles::label();
const QString dataFileName = TestDongles::dataFileName();
// Not a multiple of the write size, so that the last write is a short one.
constexpr int ChunkBytes = 16384;
// Serves twice: as the alignment that direct reads ask for, and as the unit to which the expected
// used space is rounded up.
constexpr qint64 BlockBytes = 4096;

// The two images differ in length as well as in seed, so a file that was only partly replaced, or
// not truncated, can't pass for either of them.
const QByteArray oldImage = DongleImages::pattern(120000, 3);
const QByteArray newImage = DongleImages::pattern(150000, 11);

// What a writer saw while replacing the data file the way an update does: unlink, create,
// write in chunks until done or refused, fsync, close. Errors are errno values, 0 for none.
struct Outcome
{
    int unlinkError = 0;
    qint64 written = 0;
    int writeError = 0;
    int syncError = 0;
    int closeError = 0;
};

// Goes on after a refused unlink, because opening with O_TRUNC empties the existing file and the
// write can still succeed. A failed open is reported as writeError with written at 0, and sync and
// close are then not tried. Where no file existed, unlinkError is ENOENT, so callers that start
// without one look at the other fields.
Outcome replaceFile(const QString &path, const QByteArray &data)
{
    Outcome outcome;
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0)
        outcome.unlinkError = errno;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        outcome.writeError = errno;
        return outcome;
    }
    // Adds up what each call accepted, so a short write is continued from where it ended. The
    // 150000 bytes of the new image take nine writes of 16384 and one of 2544. For a fault at
    // 70000, four full writes give 65536, the fifth may take 4464 more, and the next one is
    // refused.
    while (outcome.written < data.size()) {
        const ssize_t count = ::write(fd, data.constData() + outcome.written,
                                      qMin<qint64>(ChunkBytes, data.size() - outcome.written));
        if (count < 0) {
            outcome.writeError = errno;
            break;
        }
        outcome.written += count;
    }
    // Sync and close are called even after a refused write, since the fault table states for each
    // case what these two must return afterwards.
    if (::fsync(fd) != 0)
        outcome.syncError = errno;
    if (::close(fd) != 0)
        outcome.closeError = errno;
    return outcome;
}

// The file as the device holds it: the page cache is dropped first, or opened around.
QByteArray readFromDevice(const QString &path, bool directIo)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | (directIo ? O_DIRECT : 0));
    if (fd < 0)
        return QByteArray("open failed: ") + qt_error_string(errno).toLocal8Bit();
    // A length of 0 means up to the end of the file. Pages not yet written back are not dropped by
    // this call, so the file has to be synced before, as replaceFile does.
    if (!directIo)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // O_DIRECT wants an aligned buffer; a QByteArray's data is not.
    void *buffer = nullptr;
    // One block more than the volume can hold, so that a single read takes in the whole file and
    // one that is too long would still show.
    constexpr size_t Capacity = FaultyDongleVolume::VolumeBytes + BlockBytes;
    QByteArray content;
    // If the allocation fails, the content stays empty and the caller's comparison fails on it.
    if (::posix_memalign(&buffer, BlockBytes, Capacity) == 0) {
        const ssize_t count = ::read(fd, buffer, Capacity);
        // An error is returned as text in place of the content, so that a failed comparison prints
        // the reason.
        content = count < 0 ? QByteArray("read failed: ") + qt_error_string(errno).toLocal8Bit()
                            : QByteArray(static_cast<const char *>(buffer), int(count));
        ::free(buffer);
    }
    ::close(fd);
    return content;
}

// An ordinary read, which the page cache may answer with the bytes the writer handed over,
// whatever the device made of them. A file that can't be opened gives an empty array, the same as
// an empty file.
QByteArray readThroughCache(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Works on its own copy and inverts all bits of one byte, so the result differs whatever the byte
// was: 0x5A becomes 0xA5. The index must lie within the data.
QByteArray altered(QByteArray data, int at)
{
    data[at] = char(data.at(at) ^ 0xFF);
    return data;
}

// Processes whose command line names the mount point: the volume's file system daemon.
QStringList processesFor(const QString &mountPoint)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Entries of /proc that are not process numbers convert to 0 and are passed over. The
        // arguments in cmdline are separated by NUL bytes, and one of them must equal the mount
        // point as a whole, so a longer path that starts with it doesn't count. A process that
        // ends before its file is opened is left out.
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll().split('\0').contains(QFile::encodeName(mountPoint))) {
            found << pid;
        }
    }
    return found;
}

// The loop nodes a volume may take as its source; losetup, which other tests may run meanwhile,
// makes low-numbered ones.
QStringList highLoopNodes()
{
    QStringList nodes;
    // Device nodes are neither plain files nor folders, so QDir lists them only with the System
    // filter.
    const QStringList all =
        QDir(QStringLiteral("/dev")).entryList({QStringLiteral("loop*")}, QDir::System);
    for (const QString &node : all) {
        // The number follows the four letters of "loop": loop7 gives 7 and is left out, loop120
        // gives 120 and is kept, and loop-control gives 0 because its rest is no number.
        if (node.mid(4).toInt() >= 100)
            nodes << node;
    }
    return nodes;
}

} // namespace

class tst_FaultyDongleVolume : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void seenByQtAsADongle();
    void faultsReachTheWriter_data();
    void faultsReachTheWriter();
    void alteredByteOnlyOnTheDevice_data();
    void alteredByteOnlyOnTheDevice();
    void unplugFailsOpenFiles();
    void cleanupLeavesNothingBehind_data();
    void cleanupLeavesNothingBehind();
};

// Qt Test calls this before each test function and each data row, so every one of them is skipped
// or failed for the same reason where no volume can be made.
void tst_FaultyDongleVolume::init()
{
    // Another dongle volume present: the system's list would show it as well.
    const QString reason = TestDongles::faultyUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
}

void tst_FaultyDongleVolume::seenByQtAsADongle()
{
    FaultyDongleVolume volume;
    QVERIFY2(volume.create(label, {{dataFileName, oldImage}}), qPrintable(volume.errorString()));
    QString why;
    QVERIFY2(volume.verifySeenByQt(&why), qPrintable(why));
    const QStorageInfo storage(volume.mountPoint());
    QCOMPARE(storage.rootPath(), volume.mountPoint());
    QCOMPARE(storage.displayName(), label);
    // The old image is smaller than the volume, yet no free space is reported: with a file on it,
    // the volume claims to be full.
    QCOMPARE(storage.bytesAvailable(), qint64(0));
    QCOMPARE(QFileInfo(volume.labelLinkPath()).symLinkTarget(), volume.devicePath());
    QCOMPARE(QDir(volume.mountPoint()).entryList(QDir::Files), QStringList{dataFileName});
    QCOMPARE(readThroughCache(volume.filePath(dataFileName)), oldImage);

    // Empty, it reports all its room; with a file again it is full.
    QVERIFY(QFile::remove(volume.filePath(dataFileName)));
    QCOMPARE(QStorageInfo(volume.mountPoint()).bytesAvailable(), FaultyDongleVolume::VolumeBytes);
    QVERIFY2(volume.verifySeenByQt(&why), qPrintable(why));
    QCOMPARE(replaceFile(volume.filePath(dataFileName), newImage).written,
             qint64(newImage.size()));
    QCOMPARE(QStorageInfo(volume.mountPoint()).bytesAvailable(), qint64(0));

    // Never more than the volume holds.
    const QByteArray tooMuch = DongleImages::pattern(FaultyDongleVolume::VolumeBytes, 1);
    const Outcome overflow = replaceFile(volume.filePath(QStringLiteral("big.bin")), tooMuch);
    // The reported 0 bytes don't stop a writer; the real room does. It is counted to the byte
    // here: with 150000 bytes held, exactly VolumeBytes - 150000 more are accepted before ENOSPC.
    QCOMPARE(overflow.written, FaultyDongleVolume::VolumeBytes - newImage.size());
    QCOMPARE(overflow.writeError, ENOSPC);
}

void tst_FaultyDongleVolume::faultsReachTheWriter_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("unlinkError");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<int>("writeError");
    QTest::addColumn<int>("syncError");
    QTest::addColumn<int>("closeError");
    QTest::addColumn<bool>("vanished");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<qint64>("availableAfter");

    const qint64 size = newImage.size();
    // Rounded up to whole blocks: 150000 + 4095 is 154095, which holds 37 blocks, so 151552 bytes
    // count as used.
    const qint64 usedBytes = (size + BlockBytes - 1) / BlockBytes * BlockBytes;
    Faults faults;
    QTest::newRow("none") << faults << 0 << size << 0 << 0 << 0 << false << newImage << 0LL;
    faults = {};
    // In the rows where the volume vanishes, -1 stands for the available space; the test returns
    // before it would compare it.
    faults.vanishAt = 0;
    QTest::newRow("vanish at 0") << faults << 0 << 0LL << EIO << EIO << EIO << true
                                 << QByteArray("") << -1LL;
    faults.vanishAt = 70000;
    QTest::newRow("vanish mid-file") << faults << 0 << 70000LL << EIO << EIO << EIO << true
                                     << newImage.left(70000) << -1LL;
    // All bytes are accepted before the volume goes, so the writes look successful and the sync is
    // the first call to report the loss.
    faults.vanishAt = size;
    QTest::newRow("vanish at the end: sync fails")
        << faults << 0 << size << 0 << EIO << EIO << true << newImage << -1LL;
    faults = {};
    // The sync has succeeded and the data is stored complete, but the close still returns EIO.
    faults.vanishAfterSync = true;
    QTest::newRow("vanish after sync")
        << faults << 0 << size << 0 << 0 << EIO << true << newImage << -1LL;
    faults = {};
    // Unlike a vanished volume, this one stays mounted and keeps what came before the limit, and
    // sync and close succeed on the shortened file.
    faults.eioFrom = 70000;
    QTest::newRow("EIO from 70000") << faults << 0 << 70000LL << EIO << 0 << 0 << false
                                    << newImage.left(70000) << 0LL;
    faults = {};
    faults.failFsync = true;
    QTest::newRow("failed fsync") << faults << 0 << size << 0 << EIO << 0 << false << newImage
                                  << 0LL;
    faults = {};
    // The unlink is refused, but the file can still be truncated and written, so the new image
    // ends up in place of the old one.
    faults.refuseUnlink = true;
    QTest::newRow("refused unlink") << faults << EPERM << size << 0 << 0 << 0 << false
                                    << newImage << 0LL;
    faults = {};
    faults.alterByteAt = 1000;
    QTest::newRow("altered byte") << faults << 0 << size << 0 << 0 << 0 << false
                                  << altered(newImage, 1000) << 0LL;
    faults = {};
    faults.freeSpaceAfterWrite = true;
    QTest::newRow("free space after the write")
        << faults << 0 << size << 0 << 0 << 0 << false << newImage
        << FaultyDongleVolume::VolumeBytes - usedBytes;
    faults = {};
    // Expects the same results as the row without a fault; the time taken is not measured.
    faults.slowWriteMs = 20;
    QTest::newRow("slow write") << faults << 0 << size << 0 << 0 << 0 << false << newImage
                                << 0LL;
}

// A volume that holds the old image goes through one replacement with the fault, and then,
// where it is still there, through the restore of the old image, which must work normally.
void tst_FaultyDongleVolume::faultsReachTheWriter()
{
    QFETCH(Faults, faults);
    QFETCH(int, unlinkError);
    QFETCH(qint64, written);
    QFETCH(int, writeError);
    QFETCH(int, syncError);
    QFETCH(int, closeError);
    QFETCH(bool, vanished);
    QFETCH(QByteArray, stored);
    QFETCH(qint64, availableAfter);

    FaultyDongleVolume volume;
    QVERIFY2(volume.create(label, {{dataFileName, oldImage}}, faults),
             qPrintable(volume.errorString()));
    const QString path = volume.filePath(dataFileName);

    const Outcome outcome = replaceFile(path, newImage);
    QCOMPARE(outcome.unlinkError, unlinkError);
    QCOMPARE(outcome.written, written);
    QCOMPARE(outcome.writeError, writeError);
    QCOMPARE(outcome.syncError, syncError);
    QCOMPARE(outcome.closeError, closeError);
    QCOMPARE(volume.isMounted(), !vanished);
    QCOMPARE(QFileInfo(volume.labelLinkPath()).isSymLink(), !vanished);

    if (vanished) {
        // Nothing reaches the old path any more, not even the directory under the mount.
        QVERIFY(!QFileInfo::exists(path));
        // With the mount point gone, the open itself fails, and replaceFile hands that error on as
        // writeError.
        QCOMPARE(replaceFile(path, oldImage).writeError, ENOENT);
        QCOMPARE(volume.storedContent(dataFileName), stored);
        return;
    }
    QCOMPARE(QStorageInfo(volume.mountPoint()).bytesAvailable(), availableAfter);
    QCOMPARE(readFromDevice(path, false), stored);

    // A fault must be spent by the first replacement: a byte still altered, or an EIO from 70000
    // still in force, would spoil the restore of 120000 bytes.
    const Outcome restore = replaceFile(path, oldImage);
    QCOMPARE(restore.written, qint64(oldImage.size()));
    QCOMPARE(restore.writeError, 0);
    QCOMPARE(restore.syncError, 0);
    QCOMPARE(restore.closeError, 0);
    QCOMPARE(readFromDevice(path, false), oldImage);
    QCOMPARE(volume.storedContent(dataFileName), oldImage);
}

void tst_FaultyDongleVolume::alteredByteOnlyOnTheDevice_data()
{
    QTest::addColumn<bool>("directIo");
    QTest::newRow("page cache dropped") << false;
    // O_DIRECT opens work on this mount and bypass the cache.
    QTest::newRow("O_DIRECT") << true;
}

void tst_FaultyDongleVolume::alteredByteOnlyOnTheDevice()
{
    QFETCH(bool, directIo);
    Faults faults;
    faults.alterByteAt = 5000;
    FaultyDongleVolume volume;
    QVERIFY2(volume.create(label, {}, faults), qPrintable(volume.errorString()));
    const QString path = volume.filePath(dataFileName);
    QCOMPARE(replaceFile(path, newImage).written, qint64(newImage.size()));

    // Has to come before the read from the device, which in one row drops the cached pages, so
    // that a later cached read would fetch the altered byte.
    QCOMPARE(readThroughCache(path), newImage);
    QCOMPARE(readFromDevice(path, directIo), altered(newImage, 5000));
    QCOMPARE(volume.storedContent(dataFileName), altered(newImage, 5000));
}

void tst_FaultyDongleVolume::unplugFailsOpenFiles()
{
    FaultyDongleVolume volume;
    QVERIFY2(volume.create(label, {{dataFileName, oldImage}}), qPrintable(volume.errorString()));
    QFile open(volume.filePath(dataFileName));
    // Unbuffered, so that the write below is a system call at once and its errno can be checked; a
    // buffered one could be accepted in memory.
    QVERIFY(open.open(QIODevice::ReadWrite | QIODevice::Unbuffered));

    QVERIFY2(volume.unplug(), qPrintable(volume.errorString()));
    QVERIFY(!volume.isMounted());
    QVERIFY(!QFileInfo(volume.labelLinkPath()).isSymLink());
    QVERIFY(!QFileInfo::exists(volume.mountPoint()));
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes())
        QVERIFY(storage.rootPath() != volume.mountPoint());
    // Cleared first, so that the EIO found afterwards can't be left over from an earlier call.
    errno = 0;
    QCOMPARE(open.write("x", 1), qint64(-1));
    QCOMPARE(errno, EIO);
    QVERIFY2(volume.unplug(), qPrintable(volume.errorString())); // once gone, stays gone

    QCOMPARE(volume.storedContent(dataFileName), oldImage);
}

void tst_FaultyDongleVolume::cleanupLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::addColumn<bool>("keepFileOpen");
    QTest::newRow("mounted") << false << false;
    QTest::newRow("mounted, file open") << false << true;
    QTest::newRow("vanished, file open") << true << true;
}

void tst_FaultyDongleVolume::cleanupLeavesNothingBehind()
{
    QFETCH(bool, vanish);
    QFETCH(bool, keepFileOpen);
    // Taken before the volume exists, so that the list compared at the end shows a node left
    // behind as well as one wrongly removed.
    const QStringList nodesBefore = highLoopNodes();
    Faults faults;
    faults.vanishAfterSync = vanish;
    auto volume = std::make_unique<FaultyDongleVolume>();
    QVERIFY2(volume->create(label, {{dataFileName, oldImage}}, faults),
             qPrintable(volume->errorString()));
    // Both paths are kept now, because they are still needed to look for remains once the volume
    // is destroyed.
    const QString mountPoint = volume->mountPoint();
    const QString link = volume->labelLinkPath();
    QCOMPARE(processesFor(mountPoint).size(), 1);
    QVERIFY(highLoopNodes().contains(QFileInfo(volume->devicePath()).fileName()));

    QFile file(volume->filePath(QStringLiteral("other.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(file.write(newImage.left(100)), qint64(100));
    // Succeeds in each row; where the fault is set, this sync is what makes the volume vanish, as
    // the next check shows.
    QCOMPARE(::fsync(file.handle()), 0);
    QCOMPARE(volume->isMounted(), !vanish);
    if (!keepFileOpen)
        file.close();

    // In two of the rows a file is still open at this point, and the removal must succeed all the
    // same, with no error text.
    volume->destroy();
    QVERIFY2(volume->errorString().isEmpty(), qPrintable(volume->errorString()));
    volume->destroy(); // idempotent
    QVERIFY(!volume->isMounted());
    QVERIFY(!QFileInfo(link).isSymLink());
    // Checks the folder that contains the mount point, so it is not enough that the mount point
    // itself is gone.
    QVERIFY(!QFileInfo::exists(QFileInfo(mountPoint).path()));
    QVERIFY(processesFor(mountPoint).isEmpty());
    QCOMPARE(highLoopNodes(), nodesBefore);
    // The handle outlives the destroyed volume and is closed only now; after that the destructor
    // runs on a volume already destroyed twice.
    file.close();
    volume.reset();
    QVERIFY(!QFileInfo::exists(mountPoint));
}

QTEST_GUILESS_MAIN(tst_FaultyDongleVolume)
#include "tst_faultydonglevolume.moc"
