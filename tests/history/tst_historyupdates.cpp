// The update history as the companion writes it while it updates a dongle volume (the
// fault-injecting FUSE volume, against the local HTTPS update service), read by the test at
// the same time, by the history command, and by the window's File > Open.
#include "modalanswerer.h"
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "dongleupdatelock.h"
#include "faultydonglevolume.h"
#include "historydatabase.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "requiredtests.h"
#include "serviceaddress.h"
#include "testdongles.h"
#include "testfiles.h"
#include "ui_mainwindow.h"
#include "updatehistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include <csignal>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass-4711");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString dataFileName = TestDongles::dataFileName();
const QByteArray vin = DongleImages::vin;
const QByteArray partNumber1 = DongleImages::partNumber1;
const QByteArray partNumber2 = DongleImages::partNumber2;
constexpr int processTimeoutMs = 60000;

const QByteArray oldImage = DongleImages::withPartNumbers(0, 300000, 3);
const QByteArray newImage = DongleImages::withPartNumbers(5, 400000, 7);

using Run = CompanionRun;

// The fields of one CSV line as RFC 4180 reads them; the line break is not part of it.
QStringList csvFields(const QByteArray &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(line);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == c) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    return fields << field;
}

} // namespace

class tst_HistoryUpdates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installedUpdateIsRecorded();
    void startedRowIsThereBeforeTheOldFileLeaves();
    void killedCompanionLeavesAnInterruptedRow();
    void busyDongleIsRecorded();
    void cancelledAttemptIsRecorded_data();
    void cancelledAttemptIsRecorded();
    void historyCsv_data();
    void historyCsv();
    void historyTableAndJson();

private:
    CompanionProcess companion() const;
    Run run(const QStringList &arguments, bool unplugOnSave = false);
    std::unique_ptr<QProcess> startBeside(const QStringList &arguments);
    bool mountDongle(int slowWriteMs, QString *why);
    void insertRows(const QVector<HistoryRow> &rows);
    std::optional<HistoryRow> lastRow() const;

    IsolatedSettings settings; // for the window made in here
    HttpsUpdateService service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<FaultyDongleVolume> dongle;
};

void tst_HistoryUpdates::initTestCase()
{
    // As the programs name it: the history and the copies are found where they keep them.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());
}

void tst_HistoryUpdates::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    const QString path = HistoryDatabase::defaultPath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QVERIFY(writeCompanionSettings(home->filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), serviceUser, servicePassword));
}

void tst_HistoryUpdates::cleanup()
{
    dongle.reset();
}

// The test's own data folder, so that the test reads the history and the copies where the
// companion keeps them (the lock folder the test runs with is passed on as it is); settings
// and keyring of its own.
CompanionProcess tst_HistoryUpdates::companion() const
{
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home->path());
    companion.useTestDataFolder();
    return companion;
}

Run tst_HistoryUpdates::run(const QStringList &arguments, bool unplugOnSave)
{
    FaultyDongleVolume *rebooting = unplugOnSave ? dongle.get() : nullptr;
    const auto watcher = [rebooting](QProcess &, const QByteArray &out) mutable {
        if (rebooting && out.contains("New Firmware saved. Trying Reboot.")) {
            rebooting->unplug(); // the dongle reboots
            rebooting = nullptr;
        }
    };
    return companion().run(arguments, QByteArray(), watcher);
}

std::unique_ptr<QProcess> tst_HistoryUpdates::startBeside(const QStringList &arguments)
{
    return companion().start(arguments);
}

bool tst_HistoryUpdates::mountDongle(int slowWriteMs, QString *why)
{
    FaultyDongleVolume::Faults faults;
    faults.slowWriteMs = slowWriteMs;
    dongle = TestDongles::faulty(oldImage, faults, why);
    return dongle != nullptr;
}

void tst_HistoryUpdates::insertRows(const QVector<HistoryRow> &rows)
{
    HistoryDatabase database;
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    for (const HistoryRow &r : rows)
        QVERIFY2(history.insertEnded(r) > 0, qPrintable(history.errorString()));
}

std::optional<HistoryRow> tst_HistoryUpdates::lastRow() const
{
    HistoryDatabase database;
    if (!database.open(HistoryDatabase::Mode::ExistingOnly))
        return std::nullopt;
    return UpdateHistory(database).lastRow(QStringLiteral("SN-4711"));
}

// Everything a row holds, and nothing of the dongle's coding.
void tst_HistoryUpdates::installedUpdateIsRecorded()
{
    QString why;
    if (!mountDongle(0, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Run update = run({QStringLiteral("update"), QStringLiteral("--yes")}, true);
    QVERIFY2(update.exitCode == 0, qPrintable(update.err));

    HistoryDatabase database;
    QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
    const QVector<HistoryRow> rows = UpdateHistory(database).rows();
    QCOMPARE(rows.size(), 1);
    const HistoryRow &r = rows.first();
    QCOMPARE(r.program, QStringLiteral("brvflashmate-cli"));
    QCOMPARE(r.programVersion, QStringLiteral(FLASHMATE_VERSION));
    QCOMPARE(r.serialNumber, QStringLiteral("SN-4711"));
    QCOMPARE(r.articleNumber, QStringLiteral("58012"));
    QCOMPARE(r.oldVersion, QStringLiteral("1.00"));
    QCOMPARE(r.newVersion, QStringLiteral("1.05"));
    QCOMPARE(r.firmwareSha256,
             QString::fromLatin1(
                 QCryptographicHash::hash(newImage, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(r.firmwareSize, qint64(newImage.size()));
    QCOMPARE(r.source, ServiceAddress::originOf(service.baseUrl()));
    QCOMPARE(r.outcome, QStringLiteral("installed"));
    QVERIFY(r.startedUtc >= before);
    QVERIFY(r.endedUtc >= r.startedUtc);
    QCOMPARE(r.durationMs, r.startedUtc.msecsTo(r.endedUtc));
    QCOMPARE(readFile(r.copyPath), oldImage);
    QVERIFY(r.pid > 0);
    // Where the dongle was: a dongle left with a file that names none is found by it.
    QCOMPARE(r.volume, dongle->mountPoint());

    database.close();
    QByteArray stored;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        stored += readFile(HistoryDatabase::defaultPath() + suffix);
    QVERIFY(stored.contains("SN-4711"));
    for (const QByteArray &secret : {vin, partNumber1, partNumber2, servicePassword.toUtf8(),
                                     serviceUser.toUtf8()})
        QVERIFY2(!stored.contains(secret), secret.constData());
}

// Looked at while the companion writes: once the dongle's file is no longer the old one, the
// `started` row is already in the database. Only the file's metadata is looked at: reading its
// bytes beside the writer would put pages of a half-written file in the cache that the
// writer's read-back must not see. (The exact moment, before the old file is removed, is
// checked in process by tst_historydatabase.)
void tst_HistoryUpdates::startedRowIsThereBeforeTheOldFileLeaves()
{
    QString why;
    if (!mountDongle(300, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    const QString onDongle = dongle->filePath(dataFileName);
    std::unique_ptr<QProcess> companion =
        startBeside({QStringLiteral("update"), QStringLiteral("--yes")});
    QVERIFY(companion->waitForStarted());
    QByteArray out;
    connect(companion.get(), &QProcess::readyReadStandardOutput, companion.get(),
            [&] { out += companion->readAllStandardOutput(); });

    int changedLooks = 0;
    QElapsedTimer clock;
    clock.start();
    while (companion->state() != QProcess::NotRunning && clock.elapsed() < processTimeoutMs
           && !out.contains("New Firmware saved. Trying Reboot.")) {
        // The dongle first, then the database: a change seen implies the row written before.
        const QFileInfo file(onDongle);
        const bool changed = !file.exists() || file.size() != oldImage.size();
        const std::optional<HistoryRow> row = lastRow();
        if (changed) {
            ++changedLooks;
            QVERIFY2(row, "the dongle changed before its row was written");
            QCOMPARE(row->outcome, UpdateHistory::startedOutcome());
        }
        QTest::qWait(20);
    }
    QVERIFY(changedLooks > 0);
    QTRY_VERIFY_WITH_TIMEOUT(out.contains("New Firmware saved. Trying Reboot."),
                             processTimeoutMs);
    dongle->unplug(); // the reboot; the companion then ends
    QTRY_COMPARE_WITH_TIMEOUT(companion->state(), QProcess::NotRunning, processTimeoutMs);
    QCOMPARE(companion->exitCode(), 0);
    QCOMPARE(lastRow()->outcome, QStringLiteral("installed"));
}

// SIGKILL in the middle of the write: the row stays `started`, its lock dies with the process,
// and the next look calls it interrupted, in the companion and in the window.
void tst_HistoryUpdates::killedCompanionLeavesAnInterruptedRow()
{
    QString why;
    if (!mountDongle(300, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    std::unique_ptr<QProcess> companion =
        startBeside({QStringLiteral("update"), QStringLiteral("--yes")});
    QVERIFY(companion->waitForStarted());
    // Once seen, the new file has begun: the file may still look different on the next look
    // (the page cache is dropped and the size settles while the write goes on), so the wait
    // must not ask twice.
    bool newFileBegun = false;
    const auto lookAtDongle = [&] {
        if (!newFileBegun) {
            const QByteArray now = readFile(dongle->filePath(dataFileName));
            newFileBegun = now.size() >= BrvHeaderBuilder::headerSize && now != oldImage;
        }
        return newFileBegun;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lookAtDongle(), processTimeoutMs);
    QCOMPARE(lastRow()->outcome, UpdateHistory::startedOutcome());
    companion->kill();
    QVERIFY(companion->waitForFinished(processTimeoutMs));

    const Run table = run({QStringLiteral("history")});
    QCOMPARE(table.exitCode, 0);
    const QList<QByteArray> lines = table.rawOut.split('\n');
    QVERIFY2(lines.size() >= 2 && lines.at(1).contains("SN-4711")
                 && lines.at(1).contains(" interrupted "),
             table.rawOut.constData());
    const Run json = run({QStringLiteral("history"), QStringLiteral("--json")});
    const QJsonObject object = QJsonDocument::fromJson(json.rawOut.split('\n').first()).object();
    QCOMPARE(object.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
    QVERIFY(object.value(QStringLiteral("ended")).isNull());

    // The window opens the torn dongle: its header is the new image's, its serial the same.
    MainWindow window;
    ModalAnswerer answerer; // a dongle not found would ask for a file: none is picked
    answerer.start();
    window.ui->action_Open->trigger();
    answerer.stop();
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(window.ui->lbl_SN->text(), QStringLiteral("SN-4711"));
    QVERIFY(window.ui->lbl_LastUpdateNotice->isVisibleTo(&window));
    const QString notice = window.ui->lbl_LastUpdateNotice->text();
    QVERIFY2(notice.startsWith(QStringLiteral("The last update of this dongle on "))
                 && notice.endsWith(QStringLiteral(
                     " did not complete. A copy of its old data file is kept.")),
             qPrintable(notice));
    QVERIFY(window.ui->button_RestoreKeptDataFile->isVisibleTo(&window));
    QVERIFY(window.ui->action_RestoreKeptDataFile->isEnabled());
}

void tst_HistoryUpdates::busyDongleIsRecorded()
{
    QString why;
    if (!mountDongle(0, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    DongleUpdateLock other; // this process is updating the dongle
    QVERIFY(other.tryLock(QStringLiteral("SN-4711")));
    const Run update = run({QStringLiteral("update"), QStringLiteral("--yes")});
    QCOMPARE(update.exitCode, 7);
    const std::optional<HistoryRow> r = lastRow();
    QVERIFY(r);
    QCOMPARE(r->outcome, QStringLiteral("busy"));
    QCOMPARE(r->program, QStringLiteral("brvflashmate-cli"));
    QCOMPARE(r->durationMs, qint64(0));
    QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// Ctrl+C or SIGTERM before the attempt reached the dongle, at each moment it can come: one
// whole `cancelled` row for the dongle, naming its old version and the one it was offered.
// (Ctrl+C at the confirmation question ends no attempt: nothing had begun.)
void tst_HistoryUpdates::cancelledAttemptIsRecorded_data()
{
    QTest::addColumn<bool>("waitForDongle"); // else during the download
    QTest::addColumn<bool>("each");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("download, SIGINT") << false << false << int(SIGINT);
    QTest::newRow("download, SIGTERM") << false << false << int(SIGTERM);
    QTest::newRow("wait for the dongle, SIGINT") << true << false << int(SIGINT);
    QTest::newRow("update --each, download, SIGINT") << false << true << int(SIGINT);
    QTest::newRow("update --each, wait for the dongle, SIGINT") << true << true << int(SIGINT);
}

void tst_HistoryUpdates::cancelledAttemptIsRecorded()
{
    QFETCH(bool, waitForDongle);
    QFETCH(bool, each);
    QFETCH(int, signalNumber);
    QString why;
    if (!mountDongle(0, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Hold);
    const auto normal = qScopeGuard([this] {
        service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Normal);
        service.releaseHeld();
    });
    service.clearRequests();
    QStringList arguments{QStringLiteral("update"), QStringLiteral("--yes")};
    if (each)
        arguments << QStringLiteral("--each");
    // As from a terminal without a session: whatever Qt says of it stays off standard error.
    CompanionProcess sessionless = this->companion();
    sessionless.environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const std::unique_ptr<QProcess> companion = sessionless.start(arguments);
    QVERIFY(companion->waitForStarted());
    QByteArray out;
    connect(companion.get(), &QProcess::readyReadStandardOutput, companion.get(),
            [&] { out += companion->readAllStandardOutput(); });
    QTRY_VERIFY_WITH_TIMEOUT(service.heldRequests() == 1, processTimeoutMs);
    if (waitForDongle) {
        // Gone before its firmware arrives: the update looks for it.
        QVERIFY(dongle->unplug());
        service.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(
            out.contains("Waiting for the dongle with serial number SN-4711"), processTimeoutMs);
    }
    ::kill(pid_t(companion->processId()), signalNumber);
    QSignalSpy finished(companion.get(),
                        QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QVERIFY(companion->state() == QProcess::NotRunning || finished.wait(processTimeoutMs));
    out += companion->readAllStandardOutput();
    QCOMPARE(companion->exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains("Update cancelled. Nothing was written."), out.constData());
    QCOMPARE(companion->exitCode(), 130);
    const QString err = QString::fromUtf8(companion->readAllStandardError());
    // One line, the companion's own.
    QVERIFY2(err.startsWith(QStringLiteral("brvflashmate-cli: "))
                 && err.count(QLatin1Char('\n')) == 1 && err.endsWith(QLatin1Char('\n')),
             qPrintable(err));

    HistoryDatabase database;
    QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
    const QVector<HistoryRow> rows = UpdateHistory(database).rows();
    QCOMPARE(rows.size(), 1);
    const HistoryRow &r = rows.first();
    QCOMPARE(r.outcome, QStringLiteral("cancelled"));
    QCOMPARE(r.serialNumber, QStringLiteral("SN-4711"));
    QCOMPARE(r.articleNumber, QStringLiteral("58012"));
    QCOMPARE(r.oldVersion, QStringLiteral("1.00"));
    QCOMPARE(r.newVersion, QStringLiteral("1.05"));
    QCOMPARE(r.program, QStringLiteral("brvflashmate-cli"));
    QCOMPARE(r.endedUtc, r.startedUtc);
    QCOMPARE(r.durationMs, qint64(0));
    QVERIFY(r.copyPath.isEmpty());
}

void tst_HistoryUpdates::historyCsv_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("serials"); // of the lines after the header
    QTest::newRow("all") << QStringList() << QStringList{"SN,2", "SN-1", "SN-1"};
    QTest::newRow("one serial") << QStringList{QStringLiteral("--serial"), QStringLiteral("SN-1")}
                                << QStringList{"SN-1", "SN-1"};
    QTest::newRow("a serial with a comma")
        << QStringList{QStringLiteral("--serial"), QStringLiteral("SN,2")}
        << QStringList{"SN,2"};
    QTest::newRow("none") << QStringList{QStringLiteral("--serial"), QStringLiteral("SN-3")}
                          << QStringList();
}

void tst_HistoryUpdates::historyCsv()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, serials);
    HistoryRow r;
    r.program = QStringLiteral("brvFlashmate");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.articleNumber = QStringLiteral("58012");
    r.outcome = QStringLiteral("installed");
    r.source = QStringLiteral("https://updates.example:8443");
    QVector<HistoryRow> rows;
    for (const auto &[serial, started] :
         {std::pair<const char *, const char *>{"SN-1", "2026-05-01T08:00:00Z"},
          {"SN-1", "2026-05-02T08:00:00Z"},
          {"SN,2", "2026-05-03T08:00:00Z"}}) {
        r.serialNumber = QString::fromLatin1(serial);
        r.startedUtc = QDateTime::fromString(QString::fromLatin1(started), Qt::ISODate);
        r.endedUtc = r.startedUtc.addSecs(30);
        rows << r;
    }
    insertRows(rows);

    const QString file = home->filePath(QStringLiteral("history.csv"));
    const Run exported =
        run(QStringList{QStringLiteral("history"), QStringLiteral("--csv"), file} + arguments);
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
    const QByteArray csv = readFile(file);
    QVERIFY(csv.endsWith("\r\n"));
    QList<QByteArray> lines = csv.split('\n');
    lines.removeLast(); // after the last line end
    QCOMPARE(lines.size(), serials.size() + 1);
    const QStringList header = csvFields(lines.first().chopped(1));
    QCOMPARE(header.first(), QStringLiteral("started_utc"));
    const int serialColumn = int(header.indexOf(QStringLiteral("serial_number")));
    QVERIFY(serialColumn >= 0);
    for (int i = 1; i < lines.size(); ++i) {
        QVERIFY(lines.at(i).endsWith('\r'));
        const QStringList fields = csvFields(lines.at(i).chopped(1));
        QCOMPARE(fields.size(), header.size());
        QCOMPARE(fields.at(serialColumn), serials.at(i - 1));
    }
}

// Texts from a dongle's header reach the terminal harmlessly; JSON has one object per row.
void tst_HistoryUpdates::historyTableAndJson()
{
    HistoryRow r;
    r.startedUtc = QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00Z"), Qt::ISODate);
    r.endedUtc = r.startedUtc.addSecs(30);
    r.program = QStringLiteral("brvFlashmate");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.serialNumber = QStringLiteral("SN-\x1b[2J");
    r.articleNumber = QStringLiteral("58012");
    r.oldVersion = QStringLiteral("1.00");
    r.newVersion = QStringLiteral("1.05");
    r.outcome = QStringLiteral("old firmware restored");
    r.durationMs = 30000;
    insertRows({r, r});

    const Run table = run({QStringLiteral("history")});
    QCOMPARE(table.exitCode, 0);
    QVERIFY(!table.rawOut.contains('\x1b'));
    const QList<QByteArray> lines = table.rawOut.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).startsWith("Started "));
    const QByteArray expected =
        QStringLiteral("%1  SN-\\x1b[2J     58012    1.00  1.05  old firmware restored  "
                       "brvFlashmate 1.0.2.0")
            .arg(r.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            .toUtf8();
    QCOMPARE(lines.at(1), expected);

    const Run json = run({QStringLiteral("history"), QStringLiteral("--json")});
    const QList<QByteArray> objects = json.rawOut.trimmed().split('\n');
    // A row each, then the result.
    QCOMPARE(objects.size(), 3);
    const QJsonObject result = QJsonDocument::fromJson(objects.last()).object();
    QCOMPARE(result.value(QStringLiteral("rows")).toInt(), 2);
    const QJsonObject first = QJsonDocument::fromJson(objects.first()).object();
    QCOMPARE(first.value(QStringLiteral("serialNumber")).toString(), r.serialNumber);
    QCOMPARE(first.value(QStringLiteral("started")).toString(),
             QStringLiteral("2026-05-01T08:00:00.000Z"));
    QCOMPARE(first.value(QStringLiteral("outcome")).toString(), r.outcome);
    QCOMPARE(first.value(QStringLiteral("durationMs")).toInt(), 30000);
    QVERIFY(first.value(QStringLiteral("firmwareSha256")).isNull());

    const Run empty = run({QStringLiteral("history"), QStringLiteral("--serial"),
                           QStringLiteral("SN-3")});
    QCOMPARE(empty.rawOut, QByteArray("No updates recorded.\n"));
}

QTEST_MAIN(tst_HistoryUpdates)
#include "tst_historyupdates.moc"
