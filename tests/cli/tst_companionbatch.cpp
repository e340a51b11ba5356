// brvflashmate-cli update --each: dongles plugged in one after another into one companion, as a
// workshop's queue, on real dongle volumes of the system's own list and the local HTTPS service.
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "donglelabellink.h"
#include "faultydonglevolume.h"
#include "historydatabase.h"
#include "httpsupdateservice.h"
#include "loopdonglevolume.h"
#include "pseudoterminal.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "updatehistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass-4711");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString label = TestDongles::label();
const QString dataFileName = TestDongles::dataFileName();
const QString waiting = QStringLiteral("Waiting for a dongle. Ctrl+C ends the batch.");
const QByteArray saved = "New Firmware saved. Trying Reboot.";
constexpr int processTimeoutMs = 60000;
constexpr int imageBytes = 400000;

// The loop volume is filled up after its data file: as large as the old file, the new image
// fits in its place.
const QByteArray newImage = dongleDataFile("FIRMWARE", 0x0105, imageBytes, 7);

QByteArray dongleWith(const QByteArray &serialNumber, quint8 minor)
{
    return dongleDataFile(serialNumber, quint16(0x0100 | minor), imageBytes, minor + 3);
}

// Why dongle volumes of the system's own list can't be made here, or empty. Another test's
// volume is waited for by holdLabel().
QString volumesUnavailable()
{
    QString reason = LoopDongleVolume::unavailableReason();
    if (reason.isEmpty())
        reason = FaultyDongleVolume::unavailableReason();
    return reason;
}

} // namespace

// One `update --each` companion running beside the test; its output is read as it comes.
class BatchCompanion : public QObject
{
    Q_OBJECT

public:
    BatchCompanion(const CompanionProcess &companion, const QStringList &arguments)
    {
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            out += process.readAllStandardOutput();
            // The dongle reboots: its volume goes away once the new firmware is saved.
            const int seen = int(out.count(saved));
            if (seen > savesHandled) {
                savesHandled = seen;
                if (onSaved)
                    onSaved();
            }
        });
        companion.start(process, arguments);
        process.closeWriteChannel();
    }
    ~BatchCompanion() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Plain lines, or the JSON lines.
    QStringList lines() const
    {
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QVector<QJsonObject> objects(const QString &event) const
    {
        QVector<QJsonObject> found;
        for (const QString &line : lines()) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value(QStringLiteral("event")).toString() == event)
                found.append(object);
        }
        return found;
    }
    // How often the companion began to wait for a dongle.
    int waits() const { return int(out.count(waiting.toUtf8())); }
    QString output() const { return QString::fromUtf8(out); }

    // Ctrl+C, then the exit code; -1 when it did not end normally in time.
    int interrupt()
    {
        QSignalSpy finished(&process,
                            QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        ::kill(pid_t(process.processId()), SIGINT);
        if (process.state() != QProcess::NotRunning && !finished.wait(processTimeoutMs))
            return -1;
        out += process.readAllStandardOutput();
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    QByteArray out;
    QString err;
    std::function<void()> onSaved;

private:
    int savesHandled = 0;
};

class tst_CompanionBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void donglesOneAfterAnother_data();
    void donglesOneAfterAnother();
    void failingDongleSetsTheExitCode_data();
    void failingDongleSetsTheExitCode();
    void dongleLeftMountedIsServedOnce();
    void resultsInTheTechniciansLanguage_data();
    void resultsInTheTechniciansLanguage();
    void interruptDuringAnUpdate();
    void withoutYesOnAPipeRefuses();
    void asksForEachDongleOnATerminal();
    void usage_data();
    void usage();
    void helpNamesTheBatch();

private:
    // Made at each start: a test may change its environment before.
    CompanionProcess companion() const;
    // Takes the label for the test before the batch starts, so that no other test's dongle
    // volume comes to the batch in between the test's own (it waits for them as they wait
    // for each other); each plugIn() hands it over to the test's next volume.
    bool holdLabel();
    std::unique_ptr<BatchCompanion> startBatch(bool json);
    bool plugIn(const QByteArray &held, bool full);
    bool plugIn(const QByteArray &held, const FaultyDongleVolume::Faults &faults);
    int firmwareRequests() const;

    HttpsUpdateService service;
    DongleLabelLink labelHold;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<LoopDongleVolume> loopDongle;
    std::unique_ptr<FaultyDongleVolume> faultyDongle;
};

void tst_CompanionBatch::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
    // With its checksum, as an image the firmware cache may keep.
    service.setManifest(
        QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" url=\"%1\" "
                       "sha256=\"%2\"/></firmwarelist>")
            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(newImage, QCryptographicHash::Sha256).toHex()))
            .toUtf8());
}

void tst_CompanionBatch::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    QVERIFY(writeCompanionSettings(home->filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), serviceUser, servicePassword));
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Normal);
    service.clearRequests();
}

void tst_CompanionBatch::cleanup()
{
    loopDongle.reset();
    faultyDongle.reset();
    labelHold.release();
}

bool tst_CompanionBatch::holdLabel()
{
    QString error;
    if (labelHold.claim(label, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

bool tst_CompanionBatch::plugIn(const QByteArray &held, bool full)
{
    labelHold.release();
    QString why;
    // A dongle in update mode reports a full volume.
    loopDongle = TestDongles::loop(held, full, &why);
    if (!loopDongle)
        qWarning("%s", qPrintable(why));
    return loopDongle != nullptr;
}

bool tst_CompanionBatch::plugIn(const QByteArray &held, const FaultyDongleVolume::Faults &faults)
{
    labelHold.release();
    QString why;
    faultyDongle = TestDongles::faulty(held, faults, &why);
    if (!faultyDongle)
        qWarning("%s", qPrintable(why));
    return faultyDongle != nullptr;
}

CompanionProcess tst_CompanionBatch::companion() const
{
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home->path());
    // The firmware cache of its own, so that each test downloads what it counts.
    companion.environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                                 home->filePath(QStringLiteral("cache")));
    return companion;
}

std::unique_ptr<BatchCompanion> tst_CompanionBatch::startBatch(bool json)
{
    QStringList arguments{QStringLiteral("update"), QStringLiteral("--each"),
                          QStringLiteral("--yes")};
    if (json)
        arguments << QStringLiteral("--json");
    return std::make_unique<BatchCompanion>(companion(), arguments);
}

int tst_CompanionBatch::firmwareRequests() const
{
    int count = 0;
    // Not counted: the first try without the login, which the service challenges.
    for (const HttpsUpdateService::Request &request : service.requests())
        count += request.path == firmwarePath && request.authorized ? 1 : 0;
    return count;
}

// One dongle already up to date, then two of the same article that get the new firmware, each
// plugged in once the one before has gone; Ctrl+C between dongles ends with a summary and 0.
void tst_CompanionBatch::donglesOneAfterAnother_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("lines") << false;
    QTest::newRow("json") << true;
}

void tst_CompanionBatch::donglesOneAfterAnother()
{
    QFETCH(bool, json);
    const QString reason = volumesUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);

    struct Plugged
    {
        QByteArray serialNumber;
        quint8 minor;
        QString line;
        QString outcome;
    };
    const QVector<Plugged> queue{
        {"SN-4711", 5, QStringLiteral("SN-4711: up to date (1.05)"), QStringLiteral("up to date")},
        {"SN-4712", 0, QStringLiteral("SN-4712: installed 1.05"), QStringLiteral("installed")},
        {"SN-4713", 0, QStringLiteral("SN-4713: installed 1.05"), QStringLiteral("installed")},
    };
    QVERIFY(holdLabel());
    std::unique_ptr<BatchCompanion> batch = startBatch(json);
    batch->onSaved = [this] { loopDongle->unplug(); };
    for (int i = 0; i < queue.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), i + 1, processTimeoutMs);
        QVERIFY(plugIn(dongleWith(queue[i].serialNumber, queue[i].minor), true));
        if (json) {
            QTRY_COMPARE_WITH_TIMEOUT(batch->objects(QStringLiteral("dongle")).size(), i + 1,
                                      processTimeoutMs);
            const QJsonObject result = batch->objects(QStringLiteral("dongle")).at(i);
            QCOMPARE(result.value(QStringLiteral("serialNumber")).toString(),
                     QString::fromLatin1(queue[i].serialNumber));
            QCOMPARE(result.value(QStringLiteral("outcome")).toString(), queue[i].outcome);
            QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(-1), 0);
            QCOMPARE(result.value(QStringLiteral("version")).toObject(),
                     QJsonObject({{QStringLiteral("major"), 1},
                                  {QStringLiteral("minor"), 5},
                                  {QStringLiteral("text"), QStringLiteral("1.05")}}));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(batch->lines().contains(queue[i].line),
                                      qPrintable(batch->output()), processTimeoutMs);
        }
        // Not written when up to date: the volume is still there and holds its old file.
        if (queue[i].minor == 5)
            QVERIFY(loopDongle->isMounted());
        loopDongle.reset(); // unplugged for good
        QVERIFY(holdLabel());
    }
    QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), queue.size() + 1, processTimeoutMs);
    QCOMPARE(batch->interrupt(), 0);

    if (json) {
        // The batch's one result ends it.
        const QVector<QJsonObject> summaries = batch->objects(QStringLiteral("result"));
        QCOMPARE(summaries.size(), 1);
        const QJsonObject summary = summaries.first();
        QCOMPARE(summary, QJsonDocument::fromJson(batch->lines().constLast().toUtf8()).object());
        const QJsonObject counts = summary.value(QStringLiteral("counts")).toObject();
        QCOMPARE(counts, QJsonObject({{QStringLiteral("up to date"), 1},
                                      {QStringLiteral("installed"), 2}}));
        QCOMPARE(summary.value(QStringLiteral("failed")).toArray(), QJsonArray());
        QCOMPARE(summary.value(QStringLiteral("exitCode")).toInt(-1), 0);
        QCOMPARE(batch->objects(QStringLiteral("dongle")).size(), queue.size());
    } else {
        QCOMPARE(batch->lines().constLast(), QStringLiteral("Summary: 1 up to date, 2 installed"));
        QVERIFY(batch->lines().filter(QStringLiteral("Failed")).isEmpty());
    }
    // The second dongle of the article takes the image the first one's download brought, and
    // shows it arriving all the same.
    QCOMPARE(firmwareRequests(), 1);
    int completeImages = 0;
    if (json) {
        for (const QJsonObject &progress : batch->objects(QStringLiteral("progress"))) {
            completeImages += progress.value(QStringLiteral("received")).toInt() == newImage.size()
                && progress.value(QStringLiteral("total")).toInt() == newImage.size();
        }
    } else {
        completeImages = batch->lines().count(
            QStringLiteral("downloaded %1 of %1 bytes").arg(newImage.size()));
    }
    QCOMPARE(completeImages, 2);

    // The history holds one row per installation, newest first; the dongle that was up to
    // date was not written and has none.
    HistoryDatabase database(home->filePath(
        QStringLiteral("data/Brevant/brvFlashmate/history.sqlite")));
    QVERIFY2(database.open(HistoryDatabase::Mode::ExistingOnly),
             qPrintable(database.errorString()));
    const QVector<HistoryRow> rows = UpdateHistory(database).rows();
    QCOMPARE(rows.size(), 2);
    const QStringList serials{QStringLiteral("SN-4713"), QStringLiteral("SN-4712")};
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].serialNumber, serials[i]);
        QCOMPARE(rows[i].outcome, QStringLiteral("installed"));
        QCOMPARE(rows[i].oldVersion, QStringLiteral("1.00"));
        QCOMPARE(rows[i].newVersion, QStringLiteral("1.05"));
        QCOMPARE(rows[i].firmwareSize, qint64(newImage.size()));
        QCOMPARE(rows[i].program, QStringLiteral("brvflashmate-cli"));
    }
}

// A dongle whose update fails gives the batch its exit code and is named in the summary.
void tst_CompanionBatch::failingDongleSetsTheExitCode_data()
{
    QTest::addColumn<bool>("pulledMidWrite");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("write fails, old firmware restored")
        << false << QStringLiteral("old firmware restored") << 5;
    QTest::newRow("pulled mid-write") << true << QStringLiteral("dongle needs attention") << 6;
}

void tst_CompanionBatch::failingDongleSetsTheExitCode()
{
    QFETCH(bool, pulledMidWrite);
    QFETCH(QString, outcome);
    QFETCH(int, exitCode);
    const QString reason = volumesUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);

    QVERIFY(holdLabel());
    std::unique_ptr<BatchCompanion> batch = startBatch(true);
    QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), 1, processTimeoutMs);
    FaultyDongleVolume::Faults faults;
    if (pulledMidWrite)
        faults.vanishAt = 64 * 1024;
    else
        faults.eioFrom = 64 * 1024;
    QVERIFY(plugIn(dongleWith("SN-4714", 0), faults));
    QTRY_COMPARE_WITH_TIMEOUT(batch->objects(QStringLiteral("dongle")).size(), 1,
                              processTimeoutMs);
    const QJsonObject result = batch->objects(QStringLiteral("dongle")).first();
    QCOMPARE(result.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("SN-4714"));
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), outcome);
    QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(-1), exitCode);

    QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), 2, processTimeoutMs);
    QCOMPARE(batch->interrupt(), exitCode);
    const QJsonObject summary = batch->objects(QStringLiteral("result")).value(0);
    QCOMPARE(summary.value(QStringLiteral("counts")).toObject(), QJsonObject({{outcome, 1}}));
    QCOMPARE(summary.value(QStringLiteral("failed")).toArray(),
             QJsonArray({QStringLiteral("SN-4714")}));
    QCOMPARE(summary.value(QStringLiteral("exitCode")).toInt(-1), exitCode);
}

// A dongle that stays mounted after its result is passed over: the look for the next dongle,
// which comes right after the "Waiting" line and before any interrupt is acted on, must not
// take it again.
void tst_CompanionBatch::dongleLeftMountedIsServedOnce()
{
    const QString reason = volumesUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);

    QVERIFY(holdLabel());
    std::unique_ptr<BatchCompanion> batch = startBatch(false);
    QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), 1, processTimeoutMs);
    QVERIFY(plugIn(dongleWith("SN-4711", 5), false));
    QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), 2, processTimeoutMs);
    QVERIFY(loopDongle->isMounted());
    QCOMPARE(batch->interrupt(), 0);
    QCOMPARE(batch->lines().filter(QStringLiteral("SN-4711:")),
             QStringList{QStringLiteral("SN-4711: up to date (1.05)")});
    QCOMPARE(batch->lines().constLast(), QStringLiteral("Summary: 1 up to date"));
}

// Each dongle's result and the summary in the technician's language; JSON keeps the English
// outcome names (donglesOneAfterAnother).
void tst_CompanionBatch::resultsInTheTechniciansLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("cancelled"); // false: the dongle is up to date
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QStringList>("end"); // the dongle's result, then the summary
    const QString german = QStringLiteral("Warte auf einen Dongle. Strg+C beendet die Serie.");
    QTest::newRow("up to date, German")
        << "de_DE.UTF-8" << false << german
        << QStringList{"SN-4711: aktuell (1.05)", "Zusammenfassung: 1 aktuell"};
    QTest::newRow("up to date, C")
        << "C" << false << waiting
        << QStringList{"SN-4711: up to date (1.05)", "Summary: 1 up to date"};
    QTest::newRow("cancelled, German")
        << "de_DE.UTF-8" << true << german
        << QStringList{"SN-4711: abgebrochen", "Zusammenfassung: 1 abgebrochen",
                       "Fehlgeschlagen: SN-4711"};
    QTest::newRow("cancelled, C")
        << "C" << true << waiting
        << QStringList{"SN-4711: cancelled", "Summary: 1 cancelled", "Failed: SN-4711"};
}

void tst_CompanionBatch::resultsInTheTechniciansLanguage()
{
    QFETCH(QString, lang);
    QFETCH(bool, cancelled);
    QFETCH(QString, waiting);
    QFETCH(QStringList, end);
    const QString reason = volumesUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    if (cancelled)
        service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::NeverReply);

    QVERIFY(holdLabel());
    CompanionProcess technician = companion();
    technician.setLanguage(lang);
    BatchCompanion batch(technician, {QStringLiteral("update"), QStringLiteral("--each"),
                                       QStringLiteral("--yes")});
    QTRY_COMPARE_WITH_TIMEOUT(int(batch.output().count(waiting)), 1, processTimeoutMs);
    // A dongle in update mode reports a full volume; one that is up to date is not written.
    QVERIFY(plugIn(dongleWith("SN-4711", cancelled ? 0 : 5), cancelled));
    if (cancelled) {
        QTRY_COMPARE_WITH_TIMEOUT(firmwareRequests(), 1, processTimeoutMs);
        QCOMPARE(batch.interrupt(), 130);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(int(batch.output().count(waiting)), 2, processTimeoutMs);
        QCOMPARE(batch.interrupt(), 0);
    }
    const QStringList lines = batch.lines();
    const int result = int(lines.indexOf(end.first()));
    QVERIFY2(result >= 0, qPrintable(batch.output()));
    QStringList after = lines.mid(result + 1);
    after.removeAll(waiting); // the wait for the next dongle, before the summary
    QCOMPARE(after, end.mid(1));
}

// Ctrl+C during the download cancels that dongle's update as it does for update (nothing
// written), then the summary: the cancelled dongle counts, and the exit code is 130.
void tst_CompanionBatch::interruptDuringAnUpdate()
{
    const QString reason = volumesUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::NeverReply);

    QVERIFY(holdLabel());
    std::unique_ptr<BatchCompanion> batch = startBatch(true);
    QTRY_COMPARE_WITH_TIMEOUT(batch->waits(), 1, processTimeoutMs);
    const QByteArray held = dongleWith("SN-4715", 0);
    QVERIFY(plugIn(held, FaultyDongleVolume::Faults()));
    QTRY_COMPARE_WITH_TIMEOUT(firmwareRequests(), 1, processTimeoutMs);
    QCOMPARE(batch->interrupt(), 130);

    QVERIFY2(batch->output().contains(QStringLiteral("Update cancelled. Nothing was written.")),
             qPrintable(batch->output()));
    const QJsonObject result = batch->objects(QStringLiteral("dongle")).value(0);
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("cancelled"));
    QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(-1), 130);
    const QJsonObject summary = batch->objects(QStringLiteral("result")).value(0);
    QCOMPARE(summary.value(QStringLiteral("failed")).toArray(),
             QJsonArray({QStringLiteral("SN-4715")}));
    QCOMPARE(summary.value(QStringLiteral("exitCode")).toInt(-1), 130);
    // Ended with that dongle: no wait for another one.
    QCOMPARE(batch->waits(), 1);
    QCOMPARE(faultyDongle->storedContent(dataFileName), held);
}

// A script must say --yes: without it and without a terminal to ask on, the batch refuses at
// once instead of waiting for a dongle it would not write.
void tst_CompanionBatch::withoutYesOnAPipeRefuses()
{
    const std::unique_ptr<QProcess> process =
        companion().start({QStringLiteral("update"), QStringLiteral("--each")}, "y\n");
    QVERIFY(process->waitForFinished(processTimeoutMs));
    QCOMPARE(process->exitCode(), 1);
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("not updating without --yes")), qPrintable(err));
    QVERIFY(!process->readAllStandardOutput().contains(waiting.toUtf8()));
}

// Without --yes, on a terminal, each dongle gets the question; one said no to is not written,
// counts as not confirmed and is named in the summary.
void tst_CompanionBatch::asksForEachDongleOnATerminal()
{
    const QString reason = volumesUnavailable();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    PseudoTerminal terminal;
    QVERIFY2(terminal.isOpen(), "no pseudo terminal");

    QVERIFY(holdLabel());
    QProcess process;
    process.setStandardInputFile(terminal.name());
    process.setStandardOutputFile(terminal.name());
    process.setStandardErrorFile(terminal.name());
    companion().start(process, {QStringLiteral("update"), QStringLiteral("--each")});
    QVERIFY(process.waitForStarted());
    terminal.releaseProgramSide();
    const auto stop = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().contains(waiting.toUtf8()), processTimeoutMs);

    const QByteArray held = dongleWith("SN-4716", 0);
    QVERIFY(plugIn(held, FaultyDongleVolume::Faults()));
    QTRY_VERIFY_WITH_TIMEOUT(
        terminal.screen().contains("Install 58012 / 1.05 on the dongle with serial number "
                                   "SN-4716? [y/N] "),
        processTimeoutMs);
    QVERIFY(terminal.type("n\n"));
    QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().count(waiting.toUtf8()) == 2, processTimeoutMs);
    QVERIFY2(terminal.screen().contains("SN-4716: not confirmed"),
             terminal.screen().constData());

    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(processTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().contains("Failed: SN-4716"), processTimeoutMs);
    const QByteArray screen = terminal.screen();
    QVERIFY2(screen.contains("Summary: 1 not confirmed"), screen.constData());
    QCOMPARE(faultyDongle->storedContent(dataFileName), held);
}

void tst_CompanionBatch::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("another command")
        << QStringList{QStringLiteral("check"), QStringLiteral("--each")}
        << QStringLiteral("--each does not go with check");
    QTest::newRow("--reinstall")
        << QStringList{QStringLiteral("update"), QStringLiteral("--each"),
                       QStringLiteral("--reinstall"), QStringLiteral("--yes")}
        << QStringLiteral("--each does not go with --reinstall");
}

void tst_CompanionBatch::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const std::unique_ptr<QProcess> process = companion().start(arguments);
    QVERIFY(process->waitForFinished(processTimeoutMs));
    QCOMPARE(process->exitCode(), 1);
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QVERIFY2(err.contains(problem), qPrintable(err));
}

void tst_CompanionBatch::helpNamesTheBatch()
{
    const std::unique_ptr<QProcess> process =
        CompanionProcess(QStringLiteral(FLASHMATE_CLI_PATH)).start({QStringLiteral("--help")});
    QVERIFY(process->waitForFinished(processTimeoutMs));
    QCOMPARE(process->exitCode(), 0);
    const QByteArray help = process->readAllStandardOutput();
    QVERIFY2(help.contains("update --each [--yes]"), help.constData());
    QVERIFY2(help.contains("Ctrl+C between dongles ends with a summary"), help.constData());
}

QTEST_GUILESS_MAIN(tst_CompanionBatch)
#include "tst_companionbatch.moc"
