// The dongle's lock as every Flashmate process of the machine sees it: other users, other
// runtime folders and homes, holders that die, readers that look in a loop, and files that
// someone else left at the lock's name.
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "dongleimages.h"
#include "dongleupdatelock.h"
#include "environmentoverride.h"
#include "lockfolder.h"
#include "lockpeer.h"
#include "requiredtests.h"
#include "updatehistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int processTimeoutMs = 60000;
const QByteArray testLockFolder = "FLASHMATE_TEST_LOCK_FOLDER";

// How the other process differs from this one.
enum class Other { RuntimeFolder, NoRuntimeFolder, OtherUser };

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

Q_DECLARE_METATYPE(Other)

class tst_DongleUpdateLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstSharedFolder_data();
    void firstSharedFolder();
    void noPlaceToLockRefuses();
    void seenAcrossSessionsAndUsers_data();
    void seenAcrossSessionsAndUsers();
    void companionElsewhereFindsItBusy_data();
    void companionElsewhereFindsItBusy();
    void deadHolderLetsGo();
    void staleFileNamingALiveProcess();
    void secondHolderOfThisProcess();
    void lookingNeverTakesIt();
    void sharedWhateverTheUmask();
    void foreignFileAtTheName_data();
    void foreignFileAtTheName();

private:
    // A serial number no other test or run uses, whose lock file goes at cleanup().
    QString freshSerial();
    // This process and its children lock in the machine's own folder.
    void useMachineFolder(EnvironmentOverride &environment);
    // The environment of a companion of another session, in `home`.
    QProcessEnvironment otherEnvironment(Other other, const QString &home) const;

    QStringList serials;
    int counter = 0;
};

void tst_DongleUpdateLock::init()
{
    serials.clear();
}

void tst_DongleUpdateLock::cleanup()
{
    // The files of this run's serials, wherever they went: in the machine's folder they stay
    // otherwise, as real locks do.
    EnvironmentOverride environment;
    useMachineFolder(environment);
    for (const QString &serial : qAsConst(serials))
        QFile::remove(DongleUpdateLock::lockNameFor(serial));
}

QString tst_DongleUpdateLock::freshSerial()
{
    const QString serial = QStringLiteral("LOCKTEST-%1-%2-%3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QDateTime::currentMSecsSinceEpoch())
                               .arg(++counter);
    serials.append(serial);
    return serial;
}

void tst_DongleUpdateLock::useMachineFolder(EnvironmentOverride &environment)
{
    environment.set(testLockFolder, QByteArray());
}

QProcessEnvironment tst_DongleUpdateLock::otherEnvironment(Other other,
                                                           const QString &home) const
{
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home);
    QProcessEnvironment &environment = companion.environment;
    environment.remove(QString::fromLatin1(testLockFolder));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // A companion under sudo or cron: a runtime folder of its own, or none at all.
    if (other == Other::RuntimeFolder)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    else
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return environment;
}

void tst_DongleUpdateLock::firstSharedFolder_data()
{
    QTest::addColumn<QStringList>("modes"); // of the candidates in order; "" is missing
    QTest::addColumn<int>("chosen");        // -1: none
    QTest::newRow("sticky and world-writable") << QStringList{"1777", "1777"} << 0;
    QTest::newRow("first missing") << QStringList{"", "1777"} << 1;
    QTest::newRow("first only for its owner") << QStringList{"0755", "1777"} << 1;
    QTest::newRow("first without the sticky bit") << QStringList{"0777", "1777"} << 1;
    QTest::newRow("first a file") << QStringList{"file", "1777"} << 1;
    QTest::newRow("none fits") << QStringList{"", "0755"} << -1;
}

void tst_DongleUpdateLock::firstSharedFolder()
{
    QFETCH(QStringList, modes);
    QFETCH(int, chosen);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QStringList candidates;
    for (int i = 0; i < modes.size(); ++i) {
        const QString path = root.filePath(QString::number(i));
        candidates.append(path);
        if (modes.at(i) == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (!modes.at(i).isEmpty()) {
            QVERIFY(QDir().mkdir(path));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(),
                             mode_t(modes.at(i).toUInt(nullptr, 8))),
                     0);
        }
    }
    QCOMPARE(LockFolder::firstShared(candidates), chosen < 0 ? QString() : candidates.at(chosen));
}

// The update is refused as not lockable, never as busy; no update can hold a lock there.
void tst_DongleUpdateLock::noPlaceToLockRefuses()
{
    EnvironmentOverride environment;
    environment.set(testLockFolder, QFile::encodeName(QDir::tempPath())
                                        + "/flashmate-no-such-folder/locks");
    DongleUpdateLock lock;
    QVERIFY(!lock.tryLock(freshSerial()));
    QVERIFY(!lock.isBusy());
    QVERIFY2(lock.errorString().contains(QStringLiteral("cannot be opened")),
             qPrintable(lock.errorString()));
    QCOMPARE(DongleUpdateLock::probe(serials.last()), DongleUpdateLock::State::Free);
}

void tst_DongleUpdateLock::seenAcrossSessionsAndUsers_data()
{
    QTest::addColumn<Other>("other");
    QTest::newRow("another runtime folder") << Other::RuntimeFolder;
    QTest::newRow("no runtime folder") << Other::NoRuntimeFolder;
    QTest::newRow("another user") << Other::OtherUser;
}

// In the machine's own lock folder, both ways round.
void tst_DongleUpdateLock::seenAcrossSessionsAndUsers()
{
    QFETCH(Other, other);
    if (other == Other::OtherUser && !LockPeer::whyNoOtherUser().isEmpty())
        FLASHMATE_SKIP_OR_FAIL(LockPeer::whyNoOtherUser());
    const LockPeer::User user =
        other == Other::OtherUser ? LockPeer::User::Nobody : LockPeer::User::Same;
    EnvironmentOverride environment;
    useMachineFolder(environment);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString serial = freshSerial();
    const mode_t oldUmask = ::umask(077);

    DongleUpdateLock here;
    const bool taken = here.tryLock(serial);
    ::umask(oldUmask);
    QVERIFY2(taken, qPrintable(here.errorString()));
    {
        LockPeer peer(otherEnvironment(other, home.path()));
        QCOMPARE(peer.start(QStringLiteral("hold"), serial, user), QStringLiteral("busy"));
        QCOMPARE(peer.finish(), 7);
    }
    here.unlock();

    LockPeer peer(otherEnvironment(other, home.path()));
    QCOMPARE(peer.start(QStringLiteral("hold"), serial, user), QStringLiteral("held"));
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Held);
    QVERIFY(!here.tryLock(serial));
    QVERIFY2(here.isBusy(), qPrintable(here.errorString()));
    QCOMPARE(peer.finish(), 0);
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Free);
    QVERIFY2(here.tryLock(serial), qPrintable(here.errorString()));
}

void tst_DongleUpdateLock::companionElsewhereFindsItBusy_data()
{
    seenAcrossSessionsAndUsers_data();
}

// This process holds the lock as the window's update would; a companion started from another
// session, under cron or under sudo, is refused with exit 7 before it writes anything.
void tst_DongleUpdateLock::companionElsewhereFindsItBusy()
{
    QFETCH(Other, other);
    if (other == Other::OtherUser && !LockPeer::whyNoOtherUser().isEmpty())
        FLASHMATE_SKIP_OR_FAIL(LockPeer::whyNoOtherUser());
    EnvironmentOverride environment;
    useMachineFolder(environment);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString serial = freshSerial();
    DongleUpdateLock window;
    QVERIFY2(window.tryLock(serial), qPrintable(window.errorString()));

    QString companion = QStringLiteral(FLASHMATE_CLI_PATH);
    QTemporaryDir programFolder;
    QStringList arguments{QStringLiteral("restore"), QStringLiteral("--serial"), serial};
    const QString copy = home.filePath(QStringLiteral("copy.brv"));
    QVERIFY(BrvHeaderBuilder().writeTo(copy, dongleDataFile(serial.toLatin1(), 0x0100, 4096, 1)));
    arguments << copy << QStringLiteral("--yes");
    if (other == Other::OtherUser) {
        companion = LockPeer::copyForNobody(companion, programFolder);
        QVERIFY(!companion.isEmpty());
        // The home (and the copy in it) is nobody's own.
        QVERIFY(QProcess::execute(QStringLiteral("chown"),
                                  {QStringLiteral("-R"), QStringLiteral("65534:65534"),
                                   home.path()})
                == 0);
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ExeOwner | QFileDevice::ExeOther);
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                companion}
                    + arguments;
        companion = QStringLiteral("/usr/bin/setpriv");
    }
    CompanionProcess elsewhere(companion);
    elsewhere.environment = otherEnvironment(other, home.path());
    const std::unique_ptr<QProcess> process = elsewhere.start(arguments);
    QVERIFY(process->waitForFinished(processTimeoutMs));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QCOMPARE(process->exitCode(), 7);
    QVERIFY2(err.contains(DongleUpdateLock::busyLine(serial)), qPrintable(err));
}

// SIGKILL leaves nothing that refuses the next update: the kernel let go of the lock.
void tst_DongleUpdateLock::deadHolderLetsGo()
{
    const QString serial = freshSerial();
    LockPeer peer(QProcessEnvironment::systemEnvironment());
    QCOMPARE(peer.start(QStringLiteral("hold"), serial), QStringLiteral("held"));
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Held);
    peer.kill();
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Free);
    DongleUpdateLock next;
    QVERIFY2(next.tryLock(serial), qPrintable(next.errorString()));
}

// What the file holds means nothing: a pid of a live process written there (as a lock file of
// earlier versions held) refuses no update.
void tst_DongleUpdateLock::staleFileNamingALiveProcess()
{
    const QString serial = freshSerial();
    const QString path = DongleUpdateLock::lockNameFor(serial);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
               + QCoreApplication::applicationName().toUtf8() + '\n'
               + QHostInfo::localHostName().toUtf8() + '\n');
    file.close();
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Free);
    DongleUpdateLock lock;
    QVERIFY2(lock.tryLock(serial), qPrintable(lock.errorString()));
}

// The window's update and its restore are two holders, though of one process.
void tst_DongleUpdateLock::secondHolderOfThisProcess()
{
    const QString serial = freshSerial();
    DongleUpdateLock update;
    QVERIFY2(update.tryLock(serial), qPrintable(update.errorString()));
    QVERIFY(update.isLocked());
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Held);
    DongleUpdateLock restore;
    QVERIFY(!restore.tryLock(serial));
    QVERIFY(restore.isBusy());
    QVERIFY(!restore.isLocked());
    QCOMPARE(restore.errorString(), QStringLiteral("locked by another process"));
    // A look from this process, closing its own descriptor, leaves the holder holding.
    QVERIFY(!restore.tryLock(serial));
    update.unlock();
    QVERIFY(!update.isLocked());
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Free);
    QVERIFY2(restore.tryLock(serial), qPrintable(restore.errorString()));
}

// Another process asks the history in a loop whether an update is running, as File → Open,
// the history window or `support` do; no update started meanwhile finds its dongle busy.
void tst_DongleUpdateLock::lookingNeverTakesIt()
{
    const QString serial = freshSerial();
    LockPeer reader(QProcessEnvironment::systemEnvironment());
    QCOMPARE(reader.start(QStringLiteral("look"), serial), QStringLiteral("looking"));
    HistoryRow row;
    row.serialNumber = serial;
    row.outcome = UpdateHistory::startedOutcome();
    row.pid = 999999999;
    for (int round = 0; round < 500; ++round) {
        DongleUpdateLock update;
        QVERIFY2(update.tryLock(serial),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(update.errorString())));
        QVERIFY(!UpdateHistory::isInterrupted(row));
    }
    QVERIFY(UpdateHistory::isInterrupted(row));
    QCOMPARE(reader.finish(), 0);
}

// Whoever makes the file first, every other user must be able to lock it.
void tst_DongleUpdateLock::sharedWhateverTheUmask()
{
    const QString serial = freshSerial();
    const mode_t oldUmask = ::umask(077);
    DongleUpdateLock lock;
    const bool taken = lock.tryLock(serial);
    ::umask(oldUmask);
    QVERIFY2(taken, qPrintable(lock.errorString()));
    QCOMPARE(modeOf(DongleUpdateLock::lockNameFor(serial)) & 07777, mode_t(0666));
}

void tst_DongleUpdateLock::foreignFileAtTheName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << QStringLiteral("link");
    QTest::newRow("link to nothing") << QStringLiteral("dangling");
    QTest::newRow("second name of a file") << QStringLiteral("hard link");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// A world-writable folder: what another user put at the lock's name is refused as it is, never
// followed, changed or written, and the update is refused as not lockable.
void tst_DongleUpdateLock::foreignFileAtTheName()
{
    QFETCH(QString, kind);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    const QByteArray victim = "someone's file\n";
    QVERIFY(BrvHeaderBuilder().writeTo(target, victim));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString serial = freshSerial();
    const QString path = DongleUpdateLock::lockNameFor(serial);
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
    else if (kind == QLatin1String("dangling"))
        QCOMPARE(::symlink(QFile::encodeName(target + QStringLiteral(".new")).constData(),
                           name.constData()),
                 0);
    else if (kind == QLatin1String("hard link"))
        QCOMPARE(::link(QFile::encodeName(target).constData(), name.constData()), 0);
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    else
        QVERIFY(QDir().mkdir(path));

    DongleUpdateLock lock;
    QVERIFY(!lock.tryLock(serial));
    QVERIFY(!lock.isBusy());
    QVERIFY2(lock.errorString().contains(path), qPrintable(lock.errorString()));
    QCOMPARE(DongleUpdateLock::probe(serial), DongleUpdateLock::State::Unknown);
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), victim);
    QCOMPARE(modeOf(target) & 07777, mode_t(0600));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".new")));
    if (kind == QLatin1String("folder"))
        QDir(path).removeRecursively();
}

QTEST_GUILESS_MAIN(tst_DongleUpdateLock)
#include "tst_dongleupdatelock.moc"
