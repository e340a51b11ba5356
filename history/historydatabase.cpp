#include "historydatabase.h"

#include "sharedfolders.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace {

QAtomicInteger<quint64> connectionCount;

// How long a statement waits for the other program's write to finish before it fails.
constexpr int busyTimeoutMs = 5000;

} // namespace

HistoryDatabase::HistoryDatabase(const QString &path)
    : filePath(path)
    , connectionName(QStringLiteral("flashmate-history-%1")
                         .arg(connectionCount.fetchAndAddOrdered(1)))
{
}

HistoryDatabase::~HistoryDatabase()
{
    close();
}

QString HistoryDatabase::defaultPath()
{
    const QString shared = SharedFolders::windowFolder(QStandardPaths::GenericDataLocation);
    return shared.isEmpty() ? QString() : shared + QStringLiteral("/history.sqlite");
}

QStringList HistoryDatabase::migrationStep(int step)
{
    switch (step) {
    case 1:
        // Times are UTC in ISO 8601 with milliseconds ("2026-12-16T10:42:00.000Z"): sortable
        // as text, and read by SQLite's own date functions. No VIN, password or part number.
        return {QStringLiteral("CREATE TABLE installations ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                               "started_utc TEXT NOT NULL,"
                               "ended_utc TEXT,"
                               "program TEXT NOT NULL,"
                               "program_version TEXT NOT NULL,"
                               "serial_number TEXT NOT NULL,"
                               "article_number TEXT NOT NULL,"
                               "old_version TEXT,"
                               "new_version TEXT,"
                               "firmware_sha256 TEXT,"
                               "firmware_size INTEGER,"
                               "source TEXT,"
                               "outcome TEXT NOT NULL,"
                               "copy_path TEXT,"
                               "duration_ms INTEGER)")};
    case 2:
        // The process that wrote a row still `started`: only another process's row can have
        // been interrupted.
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN pid INTEGER"),
                QStringLiteral("CREATE INDEX installations_by_serial "
                               "ON installations (serial_number, started_utc)")};
    case 3:
        // Where the dongle's volume was mounted when an update changed it: a dongle whose file
        // was torn before the end of its header is found by it, not by its serial number.
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN volume TEXT")};
    case 4:
        // Rows are sent elsewhere and merged with other machines' rows: each gets a random
        // (version 4) UUID, the older ones too; which machine wrote it, its host and user are
        // known for new rows only.
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN uuid TEXT"),
                QStringLiteral("ALTER TABLE installations ADD COLUMN machine_id TEXT"),
                QStringLiteral("ALTER TABLE installations ADD COLUMN host_name TEXT"),
                QStringLiteral("ALTER TABLE installations ADD COLUMN os_user TEXT"),
                QStringLiteral("UPDATE installations SET uuid = lower(hex(randomblob(4))) || '-' "
                               "|| lower(hex(randomblob(2))) || '-4' "
                               "|| substr(lower(hex(randomblob(2))), 2) || '-' "
                               "|| substr('89ab', 1 + abs(random() % 4), 1) "
                               "|| substr(lower(hex(randomblob(2))), 2) || '-' "
                               "|| lower(hex(randomblob(6)))"),
                QStringLiteral("CREATE UNIQUE INDEX installations_by_uuid "
                               "ON installations (uuid)")};
    case 5:
        // The journal of what the history server has: every change of a row counts up its
        // revision (the trigger), the sender notes the revision the server confirmed. A row
        // changed while it was being sent stays waiting. The last send's failure is kept for
        // `history` and the support information, which run in other processes.
        return {QStringLiteral("ALTER TABLE installations "
                               "ADD COLUMN revision INTEGER NOT NULL DEFAULT 1"),
                QStringLiteral("ALTER TABLE installations "
                               "ADD COLUMN sent_revision INTEGER NOT NULL DEFAULT 0"),
                QStringLiteral("CREATE INDEX installations_waiting ON installations (id) "
                               "WHERE sent_revision < revision"),
                QStringLiteral("CREATE TRIGGER installations_changed AFTER UPDATE ON "
                               "installations WHEN NEW.revision = OLD.revision "
                               "AND NEW.sent_revision = OLD.sent_revision BEGIN "
                               "UPDATE installations SET revision = OLD.revision + 1 "
                               "WHERE id = NEW.id; END"),
                QStringLiteral("CREATE TABLE forwarding ("
                               "id INTEGER PRIMARY KEY CHECK (id = 1),"
                               "last_failure TEXT,"
                               "last_failure_utc TEXT,"
                               "last_success_utc TEXT)")};
    default:
        return {};
    }
}

bool HistoryDatabase::fail(const QString &text)
{
    error = text;
    close();
    return false;
}

bool HistoryDatabase::open(Mode mode)
{
    close();
    error.clear();
    missing = false;
    if (filePath.isEmpty())
        return fail(QStringLiteral("no folder for the update history"));
    if (!QFileInfo::exists(filePath)) {
        if (mode == Mode::ExistingOnly) {
            missing = true;
            return fail(QStringLiteral("no update history at %1").arg(filePath));
        }
        if (!makePrivateFile())
            return false;
    }

    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    if (!database.isValid())
        return fail(QStringLiteral("the SQLite driver of Qt is not installed"));
    database.setDatabaseName(filePath);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!database.open()) {
        return fail(QStringLiteral("cannot open the update history %1 (%2)")
                        .arg(filePath, database.lastError().text()));
    }
    if (!configure() || !migrate())
        return false;
    identity = mode == Mode::CreateIfMissing
                   ? MachineIdentity::ofFolder(QFileInfo(filePath).path())
                   : MachineIdentity();
    return true;
}

// Created empty before SQLite opens it: the database and the WAL files SQLite makes beside it
// take this file's mode.
bool HistoryDatabase::makePrivateFile()
{
    const QString folder = QFileInfo(filePath).path();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Made by the other program meanwhile: its mode is its own.
        if (QFileInfo::exists(filePath))
            return true;
        return fail(QStringLiteral("cannot create the update history %1 (%2)")
                        .arg(filePath, file.errorString()));
    }
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        file.remove();
        return fail(QStringLiteral("cannot make the update history %1 private").arg(filePath));
    }
    return true;
}

bool HistoryDatabase::configure()
{
    QString problem;
    {
        QSqlQuery query(connection());
        // WAL: a reader never waits for the writer. FULL: a committed row is on disk, so the
        // row of an update that a crash interrupted is there after the restart.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next()
            || query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive)
                   != 0) {
            problem = QStringLiteral("cannot put the update history %1 in WAL mode (%2)")
                          .arg(filePath, query.lastError().text());
        } else if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
            problem = QStringLiteral("cannot set up the update history %1 (%2)")
                          .arg(filePath, query.lastError().text());
        }
    }
    return problem.isEmpty() || fail(problem);
}

int HistoryDatabase::version() const
{
    if (!isOpen())
        return -1;
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool HistoryDatabase::migrate()
{
    for (;;) {
        bool done = false;
        const QString problem = migrationStepDone(&done);
        if (!problem.isEmpty())
            return fail(problem);
        if (done)
            return true;
    }
}

// One step up, or nothing when the schema is current (`done`); the problem, or empty.
QString HistoryDatabase::migrationStepDone(bool *done)
{
    QSqlQuery query(connection());
    // The version is read within the step's transaction: the other program may be migrating
    // the same file.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return QStringLiteral("cannot update the schema of %1 (%2)")
            .arg(filePath, query.lastError().text());
    }
    const int current = version();
    if (current < 0 || current > schemaVersion) {
        query.exec(QStringLiteral("ROLLBACK"));
        if (current < 0)
            return QStringLiteral("cannot read the schema version of %1").arg(filePath);
        return QStringLiteral("the update history %1 has schema version %2, newer than this "
                              "program's %3")
            .arg(filePath)
            .arg(current)
            .arg(schemaVersion);
    }
    if (current == schemaVersion) {
        query.exec(QStringLiteral("COMMIT"));
        *done = true;
        return QString();
    }
    const int step = current + 1;
    QStringList statements = migrationStep(step);
    statements.append(QStringLiteral("PRAGMA user_version=%1").arg(step));
    statements.append(QStringLiteral("COMMIT"));
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            const QString reason = query.lastError().text();
            query.exec(QStringLiteral("ROLLBACK"));
            return QStringLiteral("cannot update the schema of %1 to version %2 (%3)")
                .arg(filePath)
                .arg(step)
                .arg(reason);
        }
    }
    return QString();
}

bool HistoryDatabase::isOpen() const
{
    return QSqlDatabase::contains(connectionName) && connection().isOpen();
}

QSqlDatabase HistoryDatabase::connection() const
{
    return QSqlDatabase::database(connectionName, false);
}

void HistoryDatabase::close()
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}
