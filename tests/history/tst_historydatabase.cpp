// The update history without a dongle: its file and schema, the migration of an older file,
// the queries, the CSV export and the recorder the installation sequence calls.
#include "brvheaderbuilder.h"
#include "dongleimages.h"
#include "dongleupdatelock.h"
#include "fakedevicescanner.h"
#include "historydatabase.h"
#include "historyrecorder.h"
#include "onlineupdate.h"
#include "testfiles.h"
#include "updatehistory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// These three values go into the header that dataFile() builds.
// recorderWritesAStartedRowAndItsEnd() later searches the raw database bytes for them, so they
// must not occur in anything the history may store, such as the serial number or a path.
const QByteArray vin = "WVWZZZ1JZXW000001";
const QByteArray partNumber1 = "5K0035180";
const QByteArray partNumber2 = "5K0035180B";

// Builds a firmware file for the SN-4711 dongle: a real header and then a body that depends on the
// seed. The history gives the version back as text with two decimals, so dataFile(1, 5, 7) is
// expected as "1.05" and dataFile(1, 0, 3) as "1.00".
QByteArray dataFile(quint8 major, quint8 minor, int seed)
{
    QByteArray bytes = BrvHeaderBuilder()
                           .articleNumber("58012")
                           .serialNumber("SN-4711")
                           .vin(vin)
                           .partNumber1(partNumber1)
                           .partNumber2(partNumber2)
                           .version(major, minor)
                           .header();
    return DongleImages::withPattern(bytes, 4096, seed);
}

// An attempt that ended the moment it began: both times are equal and the duration is 0. Tests
// that need a pid, a version or another duration set it afterwards. Callers that hand the row to
// insertStarted() pass "ignored" as the outcome, because that method stores its own.
HistoryRow row(const QString &serial, const QString &startedUtc, const QString &outcome)
{
    HistoryRow r;
    // The text must end in Z. Without it Qt would read local time, and the UTC strings the tests
    // expect would shift with the time zone of the machine.
    r.startedUtc = QDateTime::fromString(startedUtc, Qt::ISODate);
    r.endedUtc = r.startedUtc;
    r.program = QStringLiteral("brvflashmate-cli");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.serialNumber = serial;
    r.articleNumber = QStringLiteral("58012");
    r.outcome = outcome;
    r.durationMs = 0;
    return r;
}

// Turns rows into short texts such as "SN-1@2026-05-02T08:00:00Z", in the order they came, so that
// one comparison checks both the selection and the sorting.
QStringList serialsOf(const QVector<HistoryRow> &rows)
{
    QStringList serials;
    // Qt::ISODate leaves out milliseconds, so a row stored with 03:04:05.000Z reads 03:04:05Z
    // here.
    for (const HistoryRow &r : rows)
        serials << r.serialNumber + QLatin1Char('@') + r.startedUtc.toString(Qt::ISODate);
    return serials;
}

// A database of schema version 1, as the first release wrote it, holding one row.
bool writeVersionOne(const QString &path)
{
    const QString name = QStringLiteral("version-one");
    bool written = false;
    {
        // The connection and the query live in a block of their own. Qt reports a connection as
        // still in use if removeDatabase() is called while an object refers to it.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            written = true;
            // The tables come from the program's own first migration step, so this file has the
            // same layout that the migration starts from. After a failed statement the && skips
            // the rest.
            for (const QString &statement : HistoryDatabase::migrationStep(1))
                written = written && query.exec(statement);
            written = written
                      && query.exec(QStringLiteral(
                          "INSERT INTO installations (started_utc, ended_utc, program, "
                          "program_version, serial_number, article_number, outcome) VALUES "
                          "('2026-01-02T03:04:05.000Z', '2026-01-02T03:04:09.000Z', "
                          "'brvFlashmate', '1.0.1.0', 'SN-OLD', '58012', 'installed')"))
                      && query.exec(QStringLiteral("PRAGMA user_version=1"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return written;
}

// Changes only the version number in the file and leaves the tables alone, which is enough to make
// a file look as if a later program had written it. False means that the file did not open or the
// statement failed.
bool setUserVersion(const QString &path, int version)
{
    const QString name = QStringLiteral("user-version");
    bool done = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        done = database.open()
               && QSqlQuery(database).exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// Looks at the dongle and at the database from a connection of its own, at the moment the
// sequence tells the recorder that it is about to change the dongle.
class WatchingRecorder : public InstallationRecorder
{
public:
    // Keeps a reference to the real recorder, which must outlive this object. The database path is
    // not a parameter: it has to be set before the sequence starts, or started() has no file to
    // look into.
    WatchingRecorder(HistoryRecorder &recorder, const QString &dataFile)
        : recorder(recorder)
        , dataFile(dataFile)
    {
    }

    // The order is the point of this method: first read the dongle's file, then let the real
    // recorder write its row, then look for that row. All of it happens before control returns to
    // the sequence.
    void started(const Start &start) override
    {
        onDongleAtStart = readFile(dataFile);
        recorder.started(start);
        // A second connection sees only what has been committed. Asking the recorder's own
        // connection would also show a row that a crash could still undo.
        HistoryDatabase reader(databasePath);
        if (reader.open(HistoryDatabase::Mode::ExistingOnly)) {
            const std::optional<HistoryRow> last =
                UpdateHistory(reader).lastRow(start.dongle.serialNumber);
            // If no row is found this is a null string, and it also stays null if the database
            // does not open. Either way the later comparison with startedOutcome() fails.
            committedOutcome = last ? last->outcome : QString();
        }
    }
    // This call and the two below are passed on unchanged, so the history gets the same rows as it
    // would without the watcher in between.
    void ended(const DongleIdentity &dongle, const QByteArray &image,
               InstallationOutcome outcome) override
    {
        recorder.ended(dongle, image, outcome);
    }
    void busy(const DongleIdentity &dongle) override { recorder.busy(dongle); }
    void downloadCancelled(const DongleIdentity &dongle, const QString &offered) override
    {
        recorder.downloadCancelled(dongle, offered);
    }

    HistoryRecorder &recorder;
    // The path of the file on the dongle. Inside this class the name hides the free function
    // dataFile() above.
    QString dataFile;
    QString databasePath;
    QByteArray onDongleAtStart;
    QString committedOutcome;
};

} // namespace

// Lets QTest carry the enum in a data column for rowsNewestFirst(). The macro has to stand outside
// any namespace and before the first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE(UpdateHistory::Match)

class tst_HistoryDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newFileIsPrivateWithTheCurrentSchema();
    void olderFileIsMigrated_data();
    void olderFileIsMigrated();
    void newerFileIsRefused();
    void missingFileIsNotMadeForReading();
    void severalConnectionsShareTheFile();
    void rowsCarryTheirMachine();
    void machineIdIsMadeOnce();
    void unreadableMachineIdIsNotReplaced_data();
    void unreadableMachineIdIsNotReplaced();
    void rowsNewestFirst_data();
    void rowsNewestFirst();
    void completedRowHasItsEndAndDuration();
    void interruptedRows_data();
    void interruptedRows();
    void csvQuotesWhatNeedsIt_data();
    void csvQuotesWhatNeedsIt();
    void everyOutcomeHasItsOwnName();
    void recorderWritesAStartedRowAndItsEnd();
    void recorderWritesAttemptsThatChangedNothing_data();
    void recorderWritesAttemptsThatChangedNothing();
    void recorderNamesTheImageOfAnAttemptThatChangedNothing();
    void unwritableHistoryOnlyWarns();
    void startedRowIsCommittedBeforeTheOldFileLeaves();

private:
    // Neither of the two folders in this path exists in a new temporary folder. A test that opens
    // the database first leaves their making to HistoryDatabase; a test that puts a file there
    // first must call mkpath() itself.
    QString path() const
    {
        return dir->filePath(QStringLiteral("data/brvFlashmate/history.sqlite"));
    }
    // Owns the folder that holds everything a test writes. Replacing or destroying it deletes the
    // folder with its contents.
    std::unique_ptr<QTemporaryDir> dir;
};

// QTest calls this before each test function and again before each data row, so every row starts
// without a history and without a machine id.
void tst_HistoryDatabase::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_HistoryDatabase::newFileIsPrivateWithTheCurrentSchema()
{
    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    QCOMPARE(database.version(), HistoryDatabase::schemaVersion);
    // For a file of one's own, Qt reports the owner's rights twice, as Owner and as User, so mode
    // 0600 shows up as these four flags. The comparison is exact: a single right for the group or
    // for others makes it fail.
    QCOMPARE(QFileInfo(path()).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    QSqlQuery query(database.connection());
    QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
    // With a write-ahead log, readers can go on while another connection writes, which the tests
    // with several connections build on.
    QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
    QStringList columns;
    QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(installations)")));
    while (query.next())
        columns << query.value(1).toString();
    // The order counts as well as the names. A column added by a new migration step has to be
    // entered here at the place it takes in the table.
    QCOMPARE(columns, (QStringList{"id", "started_utc", "ended_utc", "program", "program_version",
                                   "serial_number", "article_number", "old_version",
                                   "new_version", "firmware_sha256", "firmware_size", "source",
                                   "outcome", "copy_path", "duration_ms", "pid", "volume",
                                   "uuid", "machine_id", "host_name", "os_user", "revision",
                                   "sent_revision"}));

    // The WAL file SQLite makes for a write is as private as the database.
    QVERIFY(UpdateHistory(database).insertEnded(row("SN-1", "2026-01-01T00:00:00Z",
                                                    "busy")) > 0);
    // This must be checked while the database is open, since SQLite normally deletes the WAL file
    // when the last connection closes.
    QVERIFY(QFileInfo::exists(path() + QStringLiteral("-wal")));
    QCOMPARE(QFileInfo(path() + QStringLiteral("-wal")).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// Each row gives the version the file starts from and the rows that must still be there after
// opening, written as serialsOf() writes them.
void tst_HistoryDatabase::olderFileIsMigrated_data()
{
    QTest::addColumn<int>("fromVersion");
    QTest::addColumn<QStringList>("rowsKept");
    QTest::newRow("empty file (version 0)") << 0 << QStringList();
    QTest::newRow("version 1 with a row")
        << 1 << QStringList{QStringLiteral("SN-OLD@2026-01-02T03:04:05Z")};
}

void tst_HistoryDatabase::olderFileIsMigrated()
{
    QFETCH(int, fromVersion);
    QFETCH(QStringList, rowsKept);
    // The test puts its own file in place before HistoryDatabase has had a chance to make the
    // folders.
    QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
    if (fromVersion == 1) {
        QVERIFY(writeVersionOne(path()));
    } else {
        // Opening for writing and closing at the end of the block leaves a file of zero bytes.
        // SQLite takes that for an empty database with user_version 0, so every migration step is
        // due.
        QFile empty(path());
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }

    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    QCOMPARE(database.version(), HistoryDatabase::schemaVersion);
    UpdateHistory history(database);
    const QVector<HistoryRow> rows = history.rows();
    QCOMPARE(serialsOf(rows), rowsKept);
    if (!rows.isEmpty()) {
        QCOMPARE(rows.first().pid, qint64(0)); // not known for rows of version 1
        QCOMPARE(rows.first().outcome, QStringLiteral("installed"));
        // An older row gets an id of its own; where it was written is not known.
        QCOMPARE(QUuid(rows.first().uuid).version(), QUuid::Random);
        // Parsing the id and writing it out again must give the same text, which pins the stored
        // form: lower case and without braces.
        QCOMPARE(QUuid(rows.first().uuid).toString(QUuid::WithoutBraces), rows.first().uuid);
        QVERIFY(rows.first().machineId.isEmpty() && rows.first().hostName.isEmpty());
    }
    // The new columns take new rows.
    HistoryRow added = row("SN-NEW", "2026-02-01T00:00:00Z", "busy");
    added.pid = 4242;
    QVERIFY(history.insertEnded(added) > 0);
    // The row is read back through a query, so this shows that the columns added by the migration
    // are both written and read.
    const std::optional<HistoryRow> newRow = history.lastRow(QStringLiteral("SN-NEW"));
    QCOMPARE(newRow->pid, qint64(4242));
    QVERIFY(!QUuid(newRow->uuid).isNull());
    QCOMPARE(newRow->machineId, database.machine().machineIdText());

    // Opened again: nothing left to migrate.
    database.close();
    QVERIFY(database.open());
    // One more than was kept: 0 + 1 rows for the empty file and 1 + 1 for version 1. A migration
    // that ran a second time could fail or change this count.
    QCOMPARE(UpdateHistory(database).rows().size(), rowsKept.size() + 1);
}

// A program must not write into a layout it does not know. The inner block makes a valid file and
// closes it, then only its version number is raised by one.
void tst_HistoryDatabase::newerFileIsRefused()
{
    {
        HistoryDatabase database(path());
        QVERIFY(database.open());
    }
    QVERIFY(setUserVersion(path(), HistoryDatabase::schemaVersion + 1));
    HistoryDatabase database(path());
    QVERIFY(!database.open());
    QVERIFY2(database.errorString().contains(QStringLiteral("newer than this program's")),
             qPrintable(database.errorString()));
    // The refusal has to close the connection too, so that nobody goes on to use a file whose
    // layout is unknown.
    QVERIFY(!database.isOpen());
}

// SQLite makes a missing file when it opens one for writing, so a program that only wants to read
// has to ask for ExistingOnly. isMissing() then tells the caller that there is no history yet.
void tst_HistoryDatabase::missingFileIsNotMadeForReading()
{
    HistoryDatabase database(path());
    QVERIFY(!database.open(HistoryDatabase::Mode::ExistingOnly));
    QVERIFY(database.isMissing());
    QVERIFY(!QFileInfo::exists(path()));
}

// Three objects are open at once in one process, two of them on the same file. Qt keeps
// connections by name, so each object needs a name of its own; with a shared one, opening a later
// object would take the connection away from an earlier one.
void tst_HistoryDatabase::severalConnectionsShareTheFile()
{
    HistoryDatabase writer(path());
    HistoryDatabase reader(path());
    QVERIFY(writer.open());
    QVERIFY(reader.open(HistoryDatabase::Mode::ExistingOnly));
    HistoryDatabase other(dir->filePath(QStringLiteral("other.sqlite")));
    QVERIFY(other.open());

    // The outcome given here is not stored: insertStarted() writes startedOutcome(), as the reader
    // sees below.
    const qint64 id =
        UpdateHistory(writer).insertStarted(row("SN-1", "2026-03-01T10:00:00Z", "ignored"));
    QVERIFY(id > 0);
    const std::optional<HistoryRow> seen = UpdateHistory(reader).lastRow(QStringLiteral("SN-1"));
    QVERIFY(seen);
    QCOMPARE(seen->outcome, UpdateHistory::startedOutcome());
    QVERIFY(UpdateHistory(other).rows().isEmpty());
    // Closing one connection must leave the others usable, even one on the same file.
    writer.close();
    QVERIFY(UpdateHistory(reader).lastRow(QStringLiteral("SN-1")));
}

// Each row an id of its own; the machine, host and user of the program that wrote it.
void tst_HistoryDatabase::rowsCarryTheirMachine()
{
    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    QVERIFY2(database.machine().isValid(), qPrintable(database.machine().errorString()));
    UpdateHistory history(database);
    // One row for each way of inserting, since both have to fill in the id and the machine.
    QVERIFY(history.insertStarted(row("SN-1", "2026-03-01T10:00:00Z", "ignored")) > 0);
    QVERIFY(history.insertEnded(row("SN-1", "2026-03-01T11:00:00Z", "busy")) > 0);

    const QVector<HistoryRow> rows = history.rows();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(0).uuid != rows.at(1).uuid);
    // The machine id is a small text file beside the database. The test reads it directly, so the
    // rows are compared with what is on disk and not with what the object has in memory.
    QFile idFile(QFileInfo(path()).dir().filePath(QStringLiteral("machine-id")));
    QVERIFY(idFile.open(QIODevice::ReadOnly));
    const QString kept = QString::fromLatin1(idFile.readAll().trimmed());
    for (const HistoryRow &r : rows) {
        QCOMPARE(QUuid(r.uuid).version(), QUuid::Random);
        QCOMPARE(r.machineId, kept);
        QCOMPARE(r.hostName, QSysInfo::machineHostName());
        // The name depends on who runs the test, so only its presence can be checked.
        QVERIFY(!r.osUser.isEmpty());
    }
}

// The history's folder keeps one id for good; another folder is another machine.
void tst_HistoryDatabase::machineIdIsMadeOnce()
{
    QString first;
    {
        // The block closes the first database, so the objects below can know the id only from the
        // file.
        HistoryDatabase database(path());
        QVERIFY(database.open());
        first = database.machine().machineIdText();
        QVERIFY(!QUuid(first).isNull());
    }
    // Two more objects on the same folder, open together. Both must read the kept id; if either
    // made a new one, one machine would appear in the history as two.
    HistoryDatabase again(path());
    HistoryDatabase beside(path());
    QVERIFY(again.open());
    QVERIFY(beside.open());
    QCOMPARE(again.machine().machineIdText(), first);
    QCOMPARE(beside.machine().machineIdText(), first);

    HistoryDatabase other(dir->filePath(QStringLiteral("other/history.sqlite")));
    QVERIFY(other.open());
    QVERIFY(other.machine().isValid());
    QVERIFY(other.machine().machineIdText() != first);

    // A connection opened with ExistingOnly has no valid machine, even though the id file is there
    // by now. Code that needs the machine has to open the database in the default mode.
    HistoryDatabase reader(path());
    QVERIFY(reader.open(HistoryDatabase::Mode::ExistingOnly));
    QVERIFY(!reader.machine().isValid());
}

// A damaged id file stays as it is, for someone to look at; the rows go on without a machine.
void tst_HistoryDatabase::unreadableMachineIdIsNotReplaced_data()
{
    // The bytes to put in the id file, and whether to make a folder in its place. In the folder
    // case the content is not used.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("folder");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not a UUID") << QByteArray("bay-2\n") << false;
    QTest::newRow("a folder") << QByteArray() << true;
}

void tst_HistoryDatabase::unreadableMachineIdIsNotReplaced()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);

    // The damaged id has to be in place before the database is opened, because a missing file
    // would simply be made anew.
    const QString idPath = QFileInfo(path()).dir().filePath(QStringLiteral("machine-id"));
    QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
    if (folder) {
        QVERIFY(QDir().mkpath(idPath));
    } else {
        QFile file(idPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    HistoryDatabase database(path());
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    QVERIFY(!database.machine().isValid());
    // The message has to name the file, so that the user can find what needs attention.
    QVERIFY2(database.machine().errorString().contains(idPath),
             qPrintable(database.machine().errorString()));
    UpdateHistory history(database);
    QVERIFY(history.insertEnded(row("SN-1", "2026-03-01T10:00:00Z", "busy")) > 0);
    const std::optional<HistoryRow> written = history.lastRow(QStringLiteral("SN-1"));
    QVERIFY(!QUuid(written->uuid).isNull());
    // Only the machine id is missing. The row still gets its own id and the host name, neither of
    // which depends on the file.
    QVERIFY(written->machineId.isEmpty());
    QCOMPARE(written->hostName, QSysInfo::machineHostName());
    // The bytes must be the same as before, even for the empty file, where writing a new id might
    // seem harmless. For a folder there is nothing to read back.
    if (!folder) {
        QFile file(idPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void tst_HistoryDatabase::rowsNewestFirst_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<UpdateHistory::Match>("match");
    QTest::addColumn<QStringList>("expected");

    // An empty serial selects all rows. The two of 1 May differ only in the hour, so 09:00 must
    // come before 08:00.
    QTest::newRow("all") << QString() << UpdateHistory::Match::Exact
                         << QStringList{"SN-10@2026-05-03T08:00:00Z", "SN-1@2026-05-02T08:00:00Z",
                                        "SN-2@2026-05-01T09:00:00Z",
                                        "SN-1@2026-05-01T08:00:00Z"};
    // SN-10 begins with the same characters but must not appear in an exact search.
    QTest::newRow("exact serial") << QStringLiteral("SN-1") << UpdateHistory::Match::Exact
                                  << QStringList{"SN-1@2026-05-02T08:00:00Z",
                                                 "SN-1@2026-05-01T08:00:00Z"};
    // The text N-1 occurs in SN-1 and in SN-10 but not in SN-2, so three of the four rows remain.
    QTest::newRow("contained text") << QStringLiteral("N-1") << UpdateHistory::Match::Contains
                                    << QStringList{"SN-10@2026-05-03T08:00:00Z",
                                                   "SN-1@2026-05-02T08:00:00Z",
                                                   "SN-1@2026-05-01T08:00:00Z"};
    // Text, not a pattern: SQL wildcards match only themselves.
    QTest::newRow("wildcard") << QStringLiteral("%") << UpdateHistory::Match::Contains
                              << QStringList();
    QTest::newRow("unknown serial") << QStringLiteral("SN-3") << UpdateHistory::Match::Exact
                                    << QStringList();
}

void tst_HistoryDatabase::rowsNewestFirst()
{
    QFETCH(QString, serial);
    QFETCH(UpdateHistory::Match, match);
    QFETCH(QStringList, expected);

    HistoryDatabase database(path());
    QVERIFY(database.open());
    UpdateHistory history(database);
    // Inserted out of order: the start time orders them.
    for (const HistoryRow &r : {row("SN-1", "2026-05-02T08:00:00Z", "installed"),
                                row("SN-1", "2026-05-01T08:00:00Z", "busy"),
                                row("SN-10", "2026-05-03T08:00:00Z", "installed"),
                                row("SN-2", "2026-05-01T09:00:00Z", "cancelled")})
        QVERIFY(history.insertEnded(r) > 0);
    QCOMPARE(serialsOf(history.rows(serial, match)), expected);
    // lastRow() looks for one exact serial, so it can be compared only in those cases. It must
    // agree with the first entry of rows(), and for SN-3 it must return no value instead of an
    // empty row.
    if (match == UpdateHistory::Match::Exact && !serial.isEmpty()) {
        const std::optional<HistoryRow> last = history.lastRow(serial);
        QCOMPARE(last.has_value(), !expected.isEmpty());
        if (last)
            QCOMPARE(serialsOf({*last}).first(), expected.first());
    }
}

// Follows one row through both of its states: open after insertStarted(), then closed by
// complete(), which works out the duration from the stored start and the given end.
void tst_HistoryDatabase::completedRowHasItsEndAndDuration()
{
    HistoryDatabase database(path());
    QVERIFY(database.open());
    UpdateHistory history(database);
    HistoryRow started = row("SN-1", "2026-06-01T12:00:00Z", "ignored");
    // A start at 12:00:00.250 shows that milliseconds survive storing. A column with whole seconds
    // would change both the start and the duration.
    started.startedUtc = started.startedUtc.addMSecs(250);
    const qint64 id = history.insertStarted(started);
    QVERIFY(id > 0);
    const HistoryRow before = *history.lastRow(QStringLiteral("SN-1"));
    QCOMPARE(before.outcome, QStringLiteral("started"));
    QVERIFY(!before.endedUtc.isValid());
    // Minus one marks a duration that is not known yet. Zero would not do, since it is a real
    // value for attempts that ended at once.
    QCOMPARE(before.durationMs, qint64(-1));

    // 61500 ms after 12:00:00.250 is 12:01:01.750, so the duration below must come out as 61500.
    const QDateTime end = started.startedUtc.addMSecs(61500);
    QVERIFY2(history.complete(id, QStringLiteral("installed"), end),
             qPrintable(history.errorString()));
    const HistoryRow after = *history.lastRow(QStringLiteral("SN-1"));
    QCOMPARE(after.outcome, QStringLiteral("installed"));
    QCOMPARE(after.startedUtc, started.startedUtc);
    QCOMPARE(after.endedUtc, end);
    QCOMPARE(after.durationMs, qint64(61500));

    // The file holds a single row, so no row has the next id. complete() has to report that
    // instead of passing over an update that changed nothing.
    QVERIFY(!history.complete(id + 1, QStringLiteral("installed"), end));
}

void tst_HistoryDatabase::interruptedRows_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("ownProcess");
    QTest::addColumn<bool>("lockHeld");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<bool>("didNotComplete");
    QTest::addColumn<QString>("shown");

    // A row that still says started counts as interrupted only if its process is gone and nobody
    // holds the dongle's lock. The next two rows each change one of these conditions, and each
    // alone is enough to show it as running.
    QTest::newRow("started, its process gone")
        << "started" << false << false << true << true << "interrupted";
    QTest::newRow("started, the dongle's lock held")
        << "started" << false << true << false << false << "running";
    QTest::newRow("started by this process")
        << "started" << true << false << false << false << "running";
    // This attempt has an end, so it is not interrupted and keeps its own outcome text. It still
    // counts as not completed, because the dongle was left in need of help.
    QTest::newRow("dongle needs attention")
        << "dongle needs attention" << false << false << false << true
        << "dongle needs attention";
    QTest::newRow("installed") << "installed" << false << false << false << false << "installed";
}

void tst_HistoryDatabase::interruptedRows()
{
    QFETCH(QString, outcome);
    QFETCH(bool, ownProcess);
    QFETCH(bool, lockHeld);
    QFETCH(bool, interrupted);
    QFETCH(bool, didNotComplete);
    QFETCH(QString, shown);

    HistoryRow r = row("SN-4711", "2026-07-01T00:00:00Z", outcome);
    // No process has this id: pids stay below 2^22 on Linux.
    r.pid = ownProcess ? QCoreApplication::applicationPid() : qint64(999999999);
    // Declared for each data row but locked only if lockHeld is set. It uses the serial number of
    // the row, which is how isInterrupted() can find the same lock.
    DongleUpdateLock lock;
    if (lockHeld)
        QVERIFY2(lock.tryLock(r.serialNumber), qPrintable(lock.errorString()));
    QCOMPARE(UpdateHistory::isInterrupted(r), interrupted);
    QCOMPARE(UpdateHistory::didNotComplete(r), didNotComplete);
    QCOMPARE(UpdateHistory::shownOutcome(r), shown);
    // The look at the lock leaves it as it was.
    QCOMPARE(lock.isLocked(), lockHeld);
    // isLocked() tells only what this object holds. Taking the lock now shows that the look at it
    // did not leave it held somewhere else.
    if (!lockHeld) {
        QVERIFY(lock.tryLock(r.serialNumber));
        lock.unlock();
    }
}

void tst_HistoryDatabase::csvQuotesWhatNeedsIt_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QStringLiteral("SN-1") << QByteArray("SN-1");
    // A comma would split the field in two, so the whole field is put in quotes.
    QTest::newRow("comma") << QStringLiteral("SN,1") << QByteArray("\"SN,1\"");
    // A quote inside a field is doubled and the field is put in quotes: SN"1 becomes "SN""1".
    QTest::newRow("quote") << QStringLiteral("SN\"1") << QByteArray("\"SN\"\"1\"");
    QTest::newRow("line break") << QStringLiteral("SN\n1") << QByteArray("\"SN\n1\"");
    // The export is UTF-8. The euro sign has no place in Latin-1 and would be lost there, while
    // here its three bytes come out unchanged and need no quotes.
    QTest::newRow("not Latin-1") << QString::fromUtf8("SN-\xc3\xa4\xe2\x82\xac")
                                 << QByteArray("SN-\xc3\xa4\xe2\x82\xac");
    // A spreadsheet would run these as formulas.
    QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"http://x.invalid\";\"SN\")")
                             << QByteArray("\"'=HYPERLINK(\"\"http://x.invalid\"\";\"\"SN\"\")\"");
    // An apostrophe in front makes a spreadsheet read the field as text. It does not bring quotes
    // with it; those depend only on the characters inside.
    QTest::newRow("plus") << QStringLiteral("+1") << QByteArray("'+1");
    QTest::newRow("minus") << QStringLiteral("-1+2") << QByteArray("'-1+2");
    QTest::newRow("at") << QStringLiteral("@SUM(1)") << QByteArray("'@SUM(1)");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("'\t=1");
    // Both rules apply to this one: the apostrophe because of the first character, and the quotes
    // because a carriage return is a line break.
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    // Only the first character decides about the apostrophe, so an equals sign further in changes
    // nothing.
    QTest::newRow("sign inside") << QStringLiteral("SN=1") << QByteArray("SN=1");
}

void tst_HistoryDatabase::csvQuotesWhatNeedsIt()
{
    QFETCH(QString, serial);
    QFETCH(QByteArray, field);
    HistoryRow r = row(serial, "2026-08-01T10:00:00Z", "installed");
    r.oldVersion = QStringLiteral("1.00");
    r.newVersion = QStringLiteral("1.05");
    r.firmwareSize = 400000;
    r.source = QStringLiteral("https://updates.example:8443");
    r.durationMs = 12345;
    // The same row twice shows that the header is written once and that each row, including the
    // last, ends in CR LF.
    const QByteArray csv = UpdateHistory::csv({r, r});
    QVERIFY(csv.endsWith("\r\n"));
    const QList<QByteArray> lines = csv.split('\n');
    // Splitting at LF leaves the CR at the end of the header. The columns stop at duration_ms:
    // pid, ids, host and user are stored but not exported.
    QCOMPARE(lines.first(),
             QByteArray("started_utc,ended_utc,program,program_version,serial_number,"
                        "article_number,old_version,new_version,firmware_sha256,firmware_size,"
                        "source,outcome,copy_path,duration_ms\r"));
    // Times are written with milliseconds. The hash and the copy path were never set, so they
    // leave two commas side by side.
    const QByteArray line = "2026-08-01T10:00:00.000Z,2026-08-01T10:00:00.000Z,"
                            "brvflashmate-cli,1.0.2.0," + field
                            + ",58012,1.00,1.05,,400000,https://updates.example:8443,"
                              "installed,,12345\r\n";
    // Compared as one text and not line by line, because the field with a line break spreads its
    // row over two lines.
    QCOMPARE(csv, lines.first() + '\n' + line + line);
}

void tst_HistoryDatabase::everyOutcomeHasItsOwnName()
{
    QSet<QString> names{UpdateHistory::startedOutcome()};
    // This list is kept by hand. A new InstallationOutcome has to be added here, or nothing checks
    // that it has a name.
    const QList<InstallationOutcome> outcomes{
        InstallationOutcome::Installed,       InstallationOutcome::RebootNotSeen,
        InstallationOutcome::DongleNotFound,  InstallationOutcome::NothingWritten,
        InstallationOutcome::OldFirmwareRestored, InstallationOutcome::DongleNeedsAttention,
        InstallationOutcome::Cancelled,       InstallationOutcome::DoesNotFit,
        InstallationOutcome::DongleBusy,      InstallationOutcome::NotWritable};
    for (InstallationOutcome outcome : outcomes) {
        const QString name = UpdateHistory::outcomeName(outcome);
        QVERIFY(!name.isEmpty() && name != QStringLiteral("unknown"));
        names.insert(name);
    }
    // The set drops duplicates, so two outcomes with the same name would make it too small. Ten
    // outcomes and the started text give 11.
    QCOMPARE(names.size(), outcomes.size() + 1);
    QCOMPARE(UpdateHistory::outcomeName(InstallationOutcome::DongleNeedsAttention),
             QStringLiteral("dongle needs attention"));
}

void tst_HistoryDatabase::recorderWritesAStartedRowAndItsEnd()
{
    const QByteArray oldFile = dataFile(1, 0, 3);
    const QByteArray image = dataFile(1, 5, 7);
    const DongleIdentity dongle(QStringLiteral("/media/RAREZERUVAZ"),
                                QStringLiteral("RAREZERUVAZ"), QStringLiteral("58012"),
                                QStringLiteral("SN-4711"));
    // The program, its version and the update source are given once and go into each row this
    // recorder writes.
    HistoryRecorder recorder({QStringLiteral("brvFlashmate"), QStringLiteral("9.8.7.6"),
                              QStringLiteral("https://127.0.0.1:8443")},
                             path());
    // The stored start must lie between this time, with a millisecond of slack, and the clock
    // after the row has been read.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    recorder.started({dongle, oldFile, image, QStringLiteral("/kept/SN-4711_58012.brv")});

    HistoryDatabase database(path());
    QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
    UpdateHistory history(database);
    HistoryRow r = *history.lastRow(QStringLiteral("SN-4711"));
    QCOMPARE(r.outcome, QStringLiteral("started"));
    QCOMPARE(r.program, QStringLiteral("brvFlashmate"));
    QCOMPARE(r.programVersion, QStringLiteral("9.8.7.6"));
    QCOMPARE(r.articleNumber, QStringLiteral("58012"));
    QCOMPARE(r.oldVersion, QStringLiteral("1.00"));
    QCOMPARE(r.newVersion, QStringLiteral("1.05"));
    // The hash is taken over the whole image that is to be installed, header included, and kept as
    // lower-case hex.
    QCOMPARE(r.firmwareSha256, QString::fromLatin1(
                                   QCryptographicHash::hash(image, QCryptographicHash::Sha256)
                                       .toHex()));
    QCOMPARE(r.firmwareSize, qint64(image.size()));
    QCOMPARE(r.source, QStringLiteral("https://127.0.0.1:8443"));
    QCOMPARE(r.copyPath, QStringLiteral("/kept/SN-4711_58012.brv"));
    QCOMPARE(r.pid, QCoreApplication::applicationPid());
    QVERIFY(r.startedUtc >= before && r.startedUtc <= QDateTime::currentDateTimeUtc());
    QVERIFY(!r.endedUtc.isValid());

    // The image may be empty here: the row from started() already describes it, and ended() only
    // completes that row. The count of 1 below shows that no second row is made.
    recorder.ended(dongle, QByteArray(), InstallationOutcome::DongleNeedsAttention);
    r = *history.lastRow(QStringLiteral("SN-4711"));
    QCOMPARE(r.outcome, QStringLiteral("dongle needs attention"));
    QVERIFY(r.endedUtc >= r.startedUtc);
    QVERIFY(r.durationMs >= 0);
    QCOMPARE(history.rows().size(), 1);

    // What the header holds besides the serial and article number stays out, byte for byte.
    database.close();
    // Recent writes may still be in the WAL file and not yet in the database, so both are
    // searched.
    QByteArray bytes = readFile(path()) + readFile(path() + QStringLiteral("-wal"));
    // Finding the serial number first shows that the search does look at stored content. Without
    // it, the checks below would also pass on an empty read.
    QVERIFY(bytes.contains("SN-4711"));
    for (const QByteArray &secret : {vin, partNumber1, partNumber2})
        QVERIFY2(!bytes.contains(secret), secret.constData());
}

void tst_HistoryDatabase::recorderWritesAttemptsThatChangedNothing_data()
{
    // With busy set, the test calls busy() and the outcome column is not used. The other rows go
    // through ended() without a started() before it.
    QTest::addColumn<bool>("busy");
    QTest::addColumn<InstallationOutcome>("outcome");
    QTest::addColumn<QString>("stored");
    QTest::newRow("busy") << true << InstallationOutcome::DongleBusy << "busy";
    QTest::newRow("not found") << false << InstallationOutcome::DongleNotFound
                               << "dongle not found";
    QTest::newRow("cancelled") << false << InstallationOutcome::Cancelled << "cancelled";
    QTest::newRow("does not fit") << false << InstallationOutcome::DoesNotFit << "does not fit";
    QTest::newRow("not writable") << false << InstallationOutcome::NotWritable << "not writable";
}

// An attempt that got as far as a downloaded image says which one, though the dongle was
// never touched.
void tst_HistoryDatabase::recorderNamesTheImageOfAnAttemptThatChangedNothing()
{
    const DongleIdentity dongle(QStringLiteral("/media/RAREZERUVAZ"),
                                QStringLiteral("RAREZERUVAZ"), QStringLiteral("58012"),
                                QStringLiteral("SN-4711"));
    // A header with only an article number and a version, followed by filler. The version is read
    // from the header, while size and hash cover the filler too.
    const QByteArray image = BrvHeaderBuilder().articleNumber("58012").version(1, 5).header()
                             + QByteArray(1000, 'i');
    HistoryRecorder recorder({QStringLiteral("brvflashmate-cli"), QStringLiteral("1.0.2.0"),
                              QString()},
                             path());
    // No started() came before, so ended() has no open row to complete and must insert a whole
    // one.
    recorder.ended(dongle, image, InstallationOutcome::DoesNotFit);

    HistoryDatabase database(path());
    QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
    const QVector<HistoryRow> rows = UpdateHistory(database).rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().newVersion, QStringLiteral("1.05"));
    QCOMPARE(rows.first().firmwareSize, qint64(image.size()));
    QCOMPARE(rows.first().firmwareSha256,
             QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256)
                                     .toHex()));
    // The file on the dongle was never handed over, so its version is not known and stays empty.
    QVERIFY(rows.first().oldVersion.isEmpty());
}

void tst_HistoryDatabase::recorderWritesAttemptsThatChangedNothing()
{
    QFETCH(bool, busy);
    QFETCH(InstallationOutcome, outcome);
    QFETCH(QString, stored);
    const DongleIdentity dongle(QStringLiteral("/media/RAREZERUVAZ"),
                                QStringLiteral("RAREZERUVAZ"), QStringLiteral("58012"),
                                QStringLiteral("SN-4711"));
    HistoryRecorder recorder({QStringLiteral("brvflashmate-cli"), QStringLiteral("1.0.2.0"),
                              QStringLiteral("https://127.0.0.1:8443")},
                             path());
    if (busy)
        recorder.busy(dongle);
    else
        recorder.ended(dongle, QByteArray(), outcome);

    HistoryDatabase database(path());
    QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
    const QVector<HistoryRow> rows = UpdateHistory(database).rows();
    QCOMPARE(rows.size(), 1);
    const HistoryRow &r = rows.first();
    QCOMPARE(r.outcome, stored);
    QCOMPARE(r.serialNumber, QStringLiteral("SN-4711"));
    // There was no separate start, so one time serves for both ends and the duration is 0, not the
    // -1 of an open row.
    QCOMPARE(r.endedUtc, r.startedUtc);
    QCOMPARE(r.durationMs, qint64(0));
    // No image was passed. The hash must be empty then, because the SHA-256 of zero bytes is a
    // valid-looking value that would point to an image that never existed.
    QVERIFY(r.newVersion.isEmpty() && r.firmwareSha256.isEmpty());
}

// A history folder that can't be made: a warning line, and each call returns as usual.
void tst_HistoryDatabase::unwritableHistoryOnlyWarns()
{
    // A plain file takes the name of the first folder in path(), so no folder can be made below
    // it. Unlike removed write rights, this also stops a user who may write anywhere.
    const QString blocker = dir->filePath(QStringLiteral("data"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the folder should be
    file.close();
    HistoryRecorder recorder({QStringLiteral("brvflashmate-cli"), QStringLiteral("1.0.2.0"),
                              QString()},
                             path());
    const DongleIdentity dongle(QString(), QStringLiteral("RAREZERUVAZ"),
                                QStringLiteral("58012"), QStringLiteral("SN-4711"));
    // Anchored at both ends, with at least one character between the parentheses, so a warning
    // that gives no reason does not match.
    const QRegularExpression warning(
        QStringLiteral("^The update history cannot be opened \\(.+\\); the update goes on\\.$"));
    // This has to come before the call. It covers one message only, and QTest fails the test if
    // that message does not appear.
    QTest::ignoreMessage(QtWarningMsg, warning);
    recorder.started({dongle, dataFile(1, 0, 3), dataFile(1, 5, 7), QString()});
    // Expected a second time, since the recorder tries to open the history again for each call and
    // warns each time.
    QTest::ignoreMessage(QtWarningMsg, warning);
    recorder.ended(dongle, QByteArray(), InstallationOutcome::Installed);
    QVERIFY(!QFileInfo::exists(path()));
}

// An update client on a folder standing in for the dongle: when the sequence tells the
// recorder, the old file is still there and the `started` row is readable from another
// connection; the end completes the same row.
void tst_HistoryDatabase::startedRowIsCommittedBeforeTheOldFileLeaves()
{
    const QString root = dir->filePath(QStringLiteral("dongle"));
    QVERIFY(QDir().mkpath(root));
    const QString dataFilePath = root + QStringLiteral("/firmware.brv");
    const QByteArray oldFile = dataFile(1, 0, 3);
    const QByteArray image = dataFile(1, 5, 7);
    QFile file(dataFilePath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(oldFile) == oldFile.size());
    file.close();

    FakeDeviceScanner scanner;
    // The scanner reports the plain folder as a volume, so the sequence finds its dongle without
    // any hardware.
    scanner.volumes = {FakeDeviceScanner::volume(root)};
    onlineupdate updater(scanner);
    updater.setFirmwareDataForTests(image);
    // With this off, the sequence takes the disappearance of the volume as the reboot, which the
    // test can bring about by emptying the scanner's list.
    updater.installationSequence().setDetectRebootBySerialPort(false);
    HistoryRecorder history({QStringLiteral("brvFlashmate"), QStringLiteral("1.0.2.0"),
                             QStringLiteral("https://127.0.0.1:8443")},
                            path());
    WatchingRecorder watcher(history, dataFilePath);
    // Must be set before startInstallation(), because the watcher opens this file as soon as the
    // sequence calls started().
    watcher.databasePath = path();
    updater.installationSequence().setRecorder(&watcher);

    QVERIFY(updater.bindDongle(DongleIdentity(root, QStringLiteral("RAREZERUVAZ"),
                                              QStringLiteral("58012"),
                                              QStringLiteral("SN-4711"))));
    updater.startInstallation();
    // Runs one step directly instead of waiting for a timer, so the test does not depend on time.
    // After this step the new image is on the dongle, and the watcher has seen the state just
    // before that.
    QVERIFY(QMetaObject::invokeMethod(&updater.installationSequence(), "tick"));
    QCOMPARE(readFile(dataFilePath), image);
    QCOMPARE(watcher.onDongleAtStart, oldFile);
    QCOMPARE(watcher.committedOutcome, UpdateHistory::startedOutcome());

    // The spy has to be connected before the second step, as it counts only signals sent after it
    // was made.
    QSignalSpy ended(&updater, &onlineupdate::installationEnded);
    scanner.volumes.clear(); // the dongle reboots
    QVERIFY(QMetaObject::invokeMethod(&updater.installationSequence(), "tick"));
    QCOMPARE(ended.count(), 1);
    HistoryDatabase database(path());
    QVERIFY(database.open(HistoryDatabase::Mode::ExistingOnly));
    const QVector<HistoryRow> rows = UpdateHistory(database).rows();
    // Still one row, so the end went into the row that was open when the old file was replaced.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().outcome, QStringLiteral("installed"));
    // The path came with the started() call, so the row tells where the copy of the old file was
    // put.
    QVERIFY(!rows.first().copyPath.isEmpty());
}

// Runs the tests with a QCoreApplication and no display. The include below is needed because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_HistoryDatabase)
#include "tst_historydatabase.moc"
