// What of the local history the workshop's server has not confirmed: rows of an older file
// waiting after its migration, each change of a row counting up its revision, and a row
// changed while it was on its way staying behind for the next send.
#include "historydatabase.h"
#include "historyjournal.h"
#include "updatehistory.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// Ended rows and started rows are both built from this. For `insertStarted` the outcome is passed
// empty, and the stored row then reads `UpdateHistory::startedOutcome()`. No UUID is set here.
HistoryRow row(const QString &serial, const QString &outcome)
{
    HistoryRow r;
    r.startedUtc = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    r.endedUtc = r.startedUtc;
    r.program = QStringLiteral("brvflashmate-cli");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.serialNumber = serial;
    r.articleNumber = QStringLiteral("58012");
    r.outcome = outcome;
    r.durationMs = 0;
    return r;
}

// A file of schema `version` (the steps up to it, as that release made them) with two rows.
bool writeOlderFile(const QString &path, int version)
{
    const QString name = QStringLiteral("older-file");
    bool written = false;
    {
        // The handle and the query live in this inner block because Qt wants every user of a
        // connection gone before `removeDatabase` drops its name.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            written = true;
            // The steps are cumulative, so version 3 runs steps 1, 2 and 3 in that order. `written
            // &&` stops further statements after the first one that fails.
            for (int step = 1; step <= version; ++step) {
                for (const QString &statement : HistoryDatabase::migrationStep(step))
                    written = written && query.exec(statement);
            }
            // From version 4 on, every row was written with its UUID.
            const QString uuidColumn = version >= 4 ? QStringLiteral(", uuid") : QString();
            // For version 3 the column and value parts stay empty and the INSERT ends at
            // `outcome`. For version 4 it gains `, uuid` and a quoted new UUID, a different one
            // for each row. Both rows share the same times, so only the order of insertion tells
            // them apart.
            for (const char *serial : {"SN-OLD-1", "SN-OLD-2"}) {
                const QString uuid =
                    version >= 4 ? QStringLiteral(", '%1'").arg(QUuid::createUuid().toString(
                                                                   QUuid::WithoutBraces))
                                 : QString();
                written = written
                          && query.exec(QStringLiteral(
                                            "INSERT INTO installations (started_utc, ended_utc, "
                                            "program, program_version, serial_number, "
                                            "article_number, outcome%2) VALUES "
                                            "('2026-01-02T03:04:05.000Z', "
                                            "'2026-01-02T03:04:09.000Z', 'brvFlashmate', "
                                            "'1.0.1.0', '%1', '58012', 'installed'%3)")
                                            .arg(QLatin1String(serial), uuidColumn, uuid));
            }
            written = written
                      && query.exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return written;
}

// Keeps the order of the rows, so comparing the result checks their order and their number at
// once.
QStringList serialsOf(const QVector<HistoryJournal::WaitingRow> &rows)
{
    QStringList serials;
    for (const HistoryJournal::WaitingRow &waiting : rows)
        serials << waiting.row.serialNumber;
    return serials;
}

} // namespace

class tst_HistoryJournal : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each of its data rows, so every
    // run starts without a history file.
    void init();

    void olderFileKeepsItsRowsWaiting_data();
    void olderFileKeepsItsRowsWaiting();
    void everyChangeCountsUpTheRevision();
    void rowChangedOnItsWayStaysWaiting_data();
    void rowChangedOnItsWayStaysWaiting();
    void waitingRowsComeOldestFirstWithinTheLimit();
    void lastSendIsNotedForOtherProcesses();

private:
    QString path() const { return dir->filePath(QStringLiteral("data/history.sqlite")); }
    // Replacing the pointer destroys the previous folder object, which deletes that folder with
    // its database.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_HistoryJournal::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // SQLite creates a missing file but not a missing folder, so `data` has to exist before a test
    // opens the path.
    QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
}

// Rows written before the server was known have never been sent: they all wait, unchanged.
void tst_HistoryJournal::olderFileKeepsItsRowsWaiting_data()
{
    // Versions 1 and 3 hold rows without a UUID, version 4 holds rows that already have one.
    QTest::addColumn<int>("fromVersion");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 3") << 3;
    QTest::newRow("version 4") << 4;
}

// Opening the file is what migrates it. The rows are then looked at twice, through the history and
// through the journal, and both views must agree.
void tst_HistoryJournal::olderFileKeepsItsRowsWaiting()
{
    QFETCH(int, fromVersion);
    QVERIFY(writeOlderFile(path(), fromVersion));

    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    QCOMPARE(database.version(), HistoryDatabase::schemaVersion);
    const QVector<HistoryRow> kept = UpdateHistory(database).rows();
    QCOMPARE(kept.size(), 2);
    for (const HistoryRow &r : kept) {
        QCOMPARE(r.outcome, QStringLiteral("installed"));
        QCOMPARE(r.programVersion, QStringLiteral("1.0.1.0"));
        // A file of version 1 or 3 was written without UUIDs, so here the value can only have come
        // from the migration.
        QVERIFY(!r.uuid.isEmpty());
    }

    HistoryJournal journal(database);
    const HistoryJournal::State state = journal.state();
    // Both old rows wait, yet no send has been noted: the failure text is empty and the time of
    // the last success is invalid.
    QCOMPARE(state.waiting, qint64(2));
    QVERIFY(state.lastFailure.isEmpty());
    QVERIFY(!state.lastSuccessUtc.isValid());
    const QVector<HistoryJournal::WaitingRow> waiting = journal.waiting(10);
    // The two rows started at the same moment, so this order cannot come from the start time
    // alone.
    QCOMPARE(serialsOf(waiting), (QStringList{"SN-OLD-1", "SN-OLD-2"}));
    for (const HistoryJournal::WaitingRow &w : waiting) {
        QVERIFY(w.revision > 0);
        // The journal has to hand out the UUID the history stores, or the row would be sent under
        // another identity. `lastRow` is dereferenced directly, which relies on the serial number
        // being found.
        QCOMPARE(w.row.uuid, UpdateHistory(database).lastRow(w.row.serialNumber)->uuid);
    }
    QVERIFY2(journal.markSent(waiting), qPrintable(journal.errorString()));
    QCOMPARE(journal.state().waiting, qint64(0));
}

// Each change a row goes through (its start, its old data file, its end) is one more to send.
void tst_HistoryJournal::everyChangeCountsUpTheRevision()
{
    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    HistoryJournal journal(database);

    const qint64 id = history.insertStarted(row(QStringLiteral("SN-1"), QString()));
    QVERIFY(id > 0);
    // The new row is sent and marked first, so that nothing waits and its revision is the base for
    // the comparisons below.
    QVector<HistoryJournal::WaitingRow> sent = journal.waiting(10);
    QCOMPARE(sent.size(), 1);
    QVERIFY(journal.markSent(sent));
    QCOMPARE(journal.state().waiting, qint64(0));
    qint64 lastRevision = sent.first().revision;

    // Expects exactly one waiting row with a higher revision than the last one seen, then marks it
    // and remembers that revision for the next call. It returns a bool because QVERIFY returns
    // without a value and cannot be used in a lambda that gives one back.
    const auto changedOnce = [&]() {
        const QVector<HistoryJournal::WaitingRow> waiting = journal.waiting(10);
        if (waiting.size() != 1 || waiting.first().revision <= lastRevision)
            return false;
        lastRevision = waiting.first().revision;
        return journal.markSent(waiting) && journal.state().waiting == 0;
    };
    QVERIFY(history.nameOldDataFile(id, QStringLiteral("1.03"), QStringLiteral("/kept/copy")));
    QVERIFY(changedOnce());
    QVERIFY(history.complete(id, QStringLiteral("installed"), QDateTime::currentDateTimeUtc()));
    QVERIFY(changedOnce());
    QCOMPARE(journal.waiting(10).size(), 0);
}

// The sender read a row, the row changed, then the server's confirmation came: the mark is for
// what was read, and the change goes with the next send. A mark that arrives late (an older
// revision than the server already has) changes nothing either.
void tst_HistoryJournal::rowChangedOnItsWayStaysWaiting_data()
{
    // Without the later mark the changed row must still wait at the end. With it, the old mark
    // comes second and must not bring the row back.
    QTest::addColumn<bool>("laterMarkFirst");
    QTest::newRow("changed after it was read") << false;
    QTest::newRow("an older mark after a newer one") << true;
}

void tst_HistoryJournal::rowChangedOnItsWayStaysWaiting()
{
    QFETCH(bool, laterMarkFirst);

    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    HistoryJournal journal(database);
    const qint64 id = history.insertStarted(row(QStringLiteral("SN-1"), QString()));
    QVERIFY(id > 0);

    // This copy keeps the revision and the outcome as they were read. It is not read again after
    // the change, so it stands for what the server was sent.
    const QVector<HistoryJournal::WaitingRow> onItsWay = journal.waiting(10);
    QCOMPARE(onItsWay.size(), 1);
    QCOMPARE(onItsWay.first().row.outcome, UpdateHistory::startedOutcome());
    // Its end is written while the started row is with the server.
    QVERIFY(history.complete(id, QStringLiteral("installed"), QDateTime::currentDateTimeUtc()));
    // The newer revision is confirmed first, so nothing waits when the older mark arrives.
    if (laterMarkFirst) {
        const QVector<HistoryJournal::WaitingRow> newer = journal.waiting(10);
        QVERIFY(journal.markSent(newer));
        QCOMPARE(journal.state().waiting, qint64(0));
    }
    // A mark with an outdated revision is no error: the call succeeds in both cases, and only what
    // still waits differs.
    QVERIFY2(journal.markSent(onItsWay), qPrintable(journal.errorString()));

    const QVector<HistoryJournal::WaitingRow> left = journal.waiting(10);
    if (laterMarkFirst) {
        QCOMPARE(left.size(), 0);
        return;
    }
    QCOMPARE(journal.state().waiting, qint64(1));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().row.uuid, onItsWay.first().row.uuid);
    QCOMPARE(left.first().row.outcome, QStringLiteral("installed"));
    // Same UUID, new outcome, higher revision: the next send carries the same row in its newer
    // state.
    QVERIFY(left.first().revision > onItsWay.first().revision);
    QVERIFY(journal.markSent(left));
    QCOMPARE(journal.state().waiting, qint64(0));
}

void tst_HistoryJournal::waitingRowsComeOldestFirstWithinTheLimit()
{
    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    // All five rows have the same start time from `row()`, so the expected order follows their
    // insertion.
    for (int i = 1; i <= 5; ++i)
        QVERIFY(history.insertEnded(row(QStringLiteral("SN-%1").arg(i), "busy")) > 0);
    HistoryJournal journal(database);
    const QVector<HistoryJournal::WaitingRow> first = journal.waiting(2);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(serialsOf(first), (QStringList{"SN-1", "SN-2"}));
    QVERIFY(journal.markSent(first));
    // Marking the first two moves the window on: of SN-1 to SN-5, three are left and SN-3 comes
    // first.
    QCOMPARE(serialsOf(journal.waiting(10)), (QStringList{"SN-3", "SN-4", "SN-5"}));
    QCOMPARE(journal.state().waiting, qint64(3));
}

// `history` and the support information read the last send's outcome from another process.
void tst_HistoryJournal::lastSendIsNotedForOtherProcesses()
{
    // The 250 ms are there on purpose: a time stored in whole seconds would fail the comparisons
    // below. `sentAt` becomes 10:01:00.250.
    const QDateTime failedAt =
        QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.250Z"), Qt::ISODateWithMs);
    const QDateTime sentAt = failedAt.addSecs(60);
    {
        // Writer and journal are gone at the end of this block, so the reader below depends on
        // what reached the file.
        HistoryDatabase database(path());
        QVERIFY2(database.open(), qPrintable(database.errorString()));
        HistoryJournal journal(database);
        QVERIFY(journal.noteFailure(QStringLiteral("cannot reach the history server"),
                                    failedAt));
    }
    HistoryDatabase reader(path());
    QVERIFY(reader.open(HistoryDatabase::Mode::ExistingOnly));
    HistoryJournal journal(reader);
    HistoryJournal::State state = journal.state();
    QCOMPARE(state.lastFailure, QStringLiteral("cannot reach the history server"));
    QCOMPARE(state.lastFailureUtc, failedAt);
    QVERIFY(!state.lastSuccessUtc.isValid());

    // A success clears the failure text but keeps the time of the last failure, so an empty
    // `lastFailure` is the sign that the last send worked.
    QVERIFY(journal.noteSuccess(sentAt));
    state = journal.state();
    QVERIFY(state.lastFailure.isEmpty());
    QCOMPARE(state.lastSuccessUtc, sentAt);
    QCOMPARE(state.lastFailureUtc, failedAt);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_HistoryJournal)
#include "tst_historyjournal.moc"
