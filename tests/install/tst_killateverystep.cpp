// A companion `update`, and a window's update, killed (SIGKILL) at each step of an
// installation on the FUSE dongle volume, held at that very step by the volume's pause points,
// and what the technician finds then: the kept copy, the history, the lock, the window's
// notice, and the next run, which leaves a whole image on the dongle. The window runs in a
// process of its own, this test program started again as its host (see runWindowHost()).
#include "modalanswerer.h"
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "dongleupdatelock.h"
#include "faultydonglevolume.h"
#include "firmwarebackups.h"
#include "historydatabase.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "testfiles.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass-4711");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString dataFileName = TestDongles::dataFileName();
const QString serial = QStringLiteral("SN-4711");
constexpr int stepTimeoutMs = 60000;
constexpr int kib = 1024;

const QByteArray oldImage = DongleImages::withPartNumbers(0, 300000, 3);
const QByteArray newImage = DongleImages::withPartNumbers(5, 400000, 7);

// What the companion says once it is waiting for the dongle to reboot.
const QByteArray savedLine = "New Firmware saved. Trying Reboot.";
// Said before the installation starts; the old file is read for its copy after it.
const QByteArray downloadedLine = "Download finished";

const QStringList updateRun{QStringLiteral("update"), QStringLiteral("--yes")};
const QStringList reinstallRun{QStringLiteral("update"), QStringLiteral("--reinstall"),
                               QStringLiteral("--yes")};
const QStringList restoreRun{QStringLiteral("restore"), QStringLiteral("--serial"), serial,
                             QStringLiteral("--yes")};

// Set in the environment of this program started again as the window's host: the update
// service's address.
const char windowHostVariable[] = "FLASHMATE_KILLTABLE_WINDOW_SERVICE";
const QString windowProgram = QStringLiteral("brvFlashmate");

// The window's host: opens the dongle, presses Start Online-Update once the service's
// manifest is in, and prints the update's lines, as the companion does, until it is killed.
int runWindowHost(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    IsolatedSettings settings;
    settings.pointAt(qEnvironmentVariable(windowHostVariable), serviceUser, servicePassword);
    settings.setUser(QStringLiteral("UpdateService/caCertificates"),
                     QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-cert.pem"));
    MainWindow window;
    const auto say = [](const QString &line) {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    };
    QObject::connect(window.updater, &onlineupdate::MessageBroadcast, &window, say);
    QObject::connect(window.updater, &onlineupdate::gotFirmware, &window,
                     [say](downloadState_t, const QString &line) { say(line); });
    window.show();
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, &window, [&] {
        if (!window.updater->manifestReady())
            return;
        window.ui->action_Open->trigger();
        if (!window.ui->button_OnlineUpdatepushButton->isEnabled())
            return;
        press.stop();
        window.ui->button_OnlineUpdatepushButton->click();
    });
    press.start(20);
    return application.exec();
}

} // namespace

class tst_KillAtEveryStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void killAtEveryStep_data();
    void killAtEveryStep();

private:
    IsolatedSettings settings; // for the window made in here
    HttpsUpdateService service;
    QTemporaryDir home;
    std::unique_ptr<CompanionProcess> companions;
    std::unique_ptr<FaultyDongleVolume> dongle;
    std::unique_ptr<QProcess> companion; // the update that is killed
};

void tst_KillAtEveryStep::initTestCase()
{
    // As the programs name it: the history and the copies are found where they keep them.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QVERIFY(home.isValid());
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("system"))));
    companions = std::make_unique<CompanionProcess>(QStringLiteral(FLASHMATE_CLI_PATH),
                                                    home.path(),
                                                    home.filePath(QStringLiteral("system")));
    // The companion keeps its history and copies where the window in here looks for them.
    companions->useTestDataFolder();
    QVERIFY(writeCompanionSettings(home.filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), serviceUser, servicePassword));
}

void tst_KillAtEveryStep::init()
{
    // Each row starts with no history and no copies: what it finds is its own run's.
    const QString path = HistoryDatabase::defaultPath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QDir(FirmwareBackups::defaultDirectory()).removeRecursively();
}

void tst_KillAtEveryStep::cleanup()
{
    // The volume first: an update a failed row left held at a pause point then ends at once.
    dongle.reset();
    companion.reset();
}

void tst_KillAtEveryStep::killAtEveryStep_data()
{
    // The program that is killed: the companion, or the window's host.
    QTest::addColumn<QString>("program");
    // Empty pauseAt: the program is killed once it says it waits for the reboot.
    QTest::addColumn<QString>("pauseAt");
    // Whether the dongle's old data file was read whole and kept before the kill.
    QTest::addColumn<bool>("copyKept");
    // What a technician runs next in that state, and the whole image it leaves.
    QTest::addColumn<QStringList>("next");
    QTest::addColumn<int>("nextExitCode");
    QTest::addColumn<QByteArray>("finalImage");

    for (const QString &program : {QStringLiteral("brvflashmate-cli"), windowProgram}) {
        const char *prefix = program == windowProgram ? "window, " : "";
        QTest::addRow("%sold file being copied", prefix)
            << program << QStringLiteral("read-old") << false << updateRun << 0 << newImage;
        QTest::addRow("%scopied, not yet removed", prefix)
            << program << QStringLiteral("unlink") << true << updateRun << 0 << newImage;
        // No data file left to name the dongle: its kept copy goes back.
        QTest::addRow("%sold file removed", prefix)
            << program << QStringLiteral("unlinked") << true << restoreRun << 0 << oldImage;
        QTest::addRow("%snew file not yet created", prefix)
            << program << QStringLiteral("create") << true << restoreRun << 0 << oldImage;
        QTest::addRow("%snew file at 0 KiB", prefix)
            << program << QStringLiteral("write:0") << true << restoreRun << 0 << oldImage;
        // Torn inside its header, the new file names no dongle.
        QTest::addRow("%snew file inside its header", prefix)
            << program << QStringLiteral("write:%1").arg(BrvHeaderBuilder::headerSize / 2)
            << true << restoreRun << 0 << oldImage;
        // A torn new file still names the dongle in its header, with the new version: the
        // update is installed again, or the old data file goes back.
        for (int at = 64 * kib; at < newImage.size(); at += 64 * kib) {
            const bool restore = (at / (64 * kib)) % 2 == 0;
            QTest::addRow("%snew file at %d KiB", prefix, at / kib)
                << program << QStringLiteral("write:%1").arg(at) << true
                << (restore ? restoreRun : reinstallRun) << 0 << (restore ? oldImage : newImage);
        }
        // The whole new file is on the dongle from here on.
        QTest::addRow("%sbefore the sync", prefix)
            << program << QStringLiteral("fsync") << true << reinstallRun << 0 << newImage;
        QTest::addRow("%safter the sync", prefix)
            << program << QStringLiteral("synced") << true << updateRun << 2 << newImage;
        QTest::addRow("%sreading back", prefix)
            << program << QStringLiteral("read-new") << true << restoreRun << 0 << oldImage;
        QTest::addRow("%swaiting for the reboot", prefix)
            << program << QString() << true << updateRun << 2 << newImage;
    }
}

void tst_KillAtEveryStep::killAtEveryStep()
{
    QFETCH(QString, program);
    QFETCH(QString, pauseAt);
    QFETCH(bool, copyKept);
    QFETCH(QStringList, next);
    QFETCH(int, nextExitCode);
    QFETCH(QByteArray, finalImage);

    const QString reason = FaultyDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    FaultyDongleVolume::Faults faults;
    faults.pauseAt = pauseAt;
    QString why;
    dongle = TestDongles::faulty(oldImage, faults, &why);
    QVERIFY2(dongle, qPrintable(why));

    // The update, held at its step by the volume and killed there.
    if (program == windowProgram) {
        CompanionProcess window(QCoreApplication::applicationFilePath());
        window.environment = companions->environment;
        window.environment.insert(QString::fromLatin1(windowHostVariable),
                                  service.baseUrl().toString());
        companion = window.start(QStringList());
    } else {
        companion = companions->start(updateRun);
    }
    QByteArray out;
    const auto readOut = [&] {
        // Everything it has written so far: a line it wrote before it reached the step is in.
        companion->waitForReadyRead(0);
        out += companion->readAllStandardOutput();
        return out;
    };
    QVERIFY(companion->waitForStarted());
    if (pauseAt.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(readOut().contains(savedLine), stepTimeoutMs);
    } else {
        // The old file is read once to name the dongle, before the download; its copy is
        // taken after it.
        int answered = 0;
        while (true) {
            QTRY_VERIFY_WITH_TIMEOUT(dongle->pausesSeen() > answered, stepTimeoutMs);
            ++answered;
            if (pauseAt != QLatin1String("read-old") || readOut().contains(downloadedLine))
                break;
            QVERIFY2(dongle->answerPause(FaultyDongleVolume::PauseAnswer::Again),
                     qPrintable(dongle->errorString()));
        }
    }
    companion->kill();
    // A killed caller ends once the volume answers its request.
    if (!pauseAt.isEmpty())
        QVERIFY2(dongle->answerPause(FaultyDongleVolume::PauseAnswer::Drop),
                 qPrintable(dongle->errorString()));
    QVERIFY(companion->waitForFinished(stepTimeoutMs));
    QCOMPARE(companion->exitStatus(), QProcess::CrashExit);
    readOut();
    QVERIFY2(!out.contains("Update successfull"), out.constData());

    // The dongle's old data file is on this machine, byte for byte, once it was taken.
    const QVector<FirmwareBackups::Copy> kept = FirmwareBackups().copies(serial);
    if (copyKept) {
        QVERIFY(!kept.isEmpty());
        QCOMPARE(readFile(kept.first().path), oldImage);
    } else {
        QCOMPARE(readFile(dongle->filePath(dataFileName)), oldImage);
    }

    // The history tells that the killed program's update was interrupted.
    const CompanionRun history = companions->run({QStringLiteral("history")});
    QCOMPARE(history.exitCode, 0);
    QVERIFY2(history.outLines.size() >= 2 && history.outLines.at(1).contains(serial)
                 && history.outLines.at(1).contains(QStringLiteral(" interrupted "))
                 && history.outLines.at(1).contains(QLatin1Char(' ') + program + QLatin1Char(' ')),
             qPrintable(history.out));
    const CompanionRun json =
        companions->run({QStringLiteral("history"), QStringLiteral("--json")});
    QVERIFY(!json.outLines.isEmpty());
    const QJsonObject row = QJsonDocument::fromJson(json.outLines.first().toUtf8()).object();
    QCOMPARE(row.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));

    // The killed update holds the dongle no longer.
    {
        DongleUpdateLock lock;
        QVERIFY2(lock.tryLock(serial), qPrintable(lock.errorString()));
    }

    // The window's File > Open of the dongle tells that its last update did not complete.
    {
        MainWindow window;
        ModalAnswerer answerer; // a dialog for a file to pick, or a file refused, is answered
        answerer.start();
        window.ui->action_Open->trigger();
        answerer.stop();
        QStringList asked; // what the window said instead, if anything
        for (const ModalAnswerer::Seen &seen : answerer.seen)
            asked << seen.className + QStringLiteral(": ") + seen.title + QLatin1Char(' ')
                         + seen.text;
        QVERIFY2(window.ui->lbl_LastUpdateNotice->isVisibleTo(&window),
                 qPrintable(asked.join(QLatin1String("; "))));
        const QString notice = window.ui->lbl_LastUpdateNotice->text();
        // A file that is gone or torn names no dongle: the volume's update is named instead.
        QVERIFY2((notice.startsWith(QStringLiteral("The last update of this dongle on "))
                  || notice.startsWith(QStringLiteral("The last update on this volume, of serial "
                                                      "number ")
                                       + serial))
                     && notice.contains(QStringLiteral(" did not complete. ")),
                 qPrintable(notice));
        if (copyKept) {
            QVERIFY2(notice.contains(QStringLiteral(" did not complete. A copy of its old data "
                                                    "file is kept.")),
                     qPrintable(notice));
        }
    }

    // The technician's next run leaves a whole image on the dongle; a new one reboots it.
    bool rebooted = false;
    const CompanionRun after =
        companions->run(next, QByteArray(), [&](QProcess &, const QByteArray &said) {
            if (!rebooted && said.contains(savedLine))
                rebooted = dongle->unplug();
        });
    QVERIFY2(after.exitCode == nextExitCode,
             qPrintable(QStringLiteral("exit %1\n%2\n%3")
                            .arg(after.exitCode)
                            .arg(after.out, after.err)));
    const QByteArray held = dongle->storedContent(dataFileName);
    QVERIFY2(held == finalImage,
             qPrintable(QStringLiteral("the dongle holds %1 bytes, %2")
                            .arg(held.size())
                            .arg(held == oldImage   ? QStringLiteral("the old image")
                                 : held == newImage ? QStringLiteral("the new image")
                                                    : QStringLiteral("no whole image"))));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(windowHostVariable))
        return runWindowHost(argc, argv);
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    tst_KillAtEveryStep test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killateverystep.moc"
