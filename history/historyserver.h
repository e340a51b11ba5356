#pragma once

#include "historyserveraddress.h"
#include "updatehistory.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// A connection to the workshop's history server (PostgreSQL through Qt SQL's QPSQL driver):
// the rows of every machine in one table, each machine adding and completing its own. Every
// wait on the server is bounded (connect, keep-alive and statement time-outs): a dead or
// stalled server ends each call with a reason instead of holding its caller. One object is
// one connection, used from the thread that opened it.
class HistoryServer
{
public:
    // The newest schema this program knows (docs/history-server.sql).
    static constexpr int knownSchemaVersion = 1;
    // Rows per INSERT: one statement carries many rows, within PostgreSQL's parameter limit.
    static constexpr int rowsPerStatement = 500;

    HistoryServer(const HistoryServerAddress &address, const QString &password);
    ~HistoryServer();
    HistoryServer(const HistoryServer &) = delete;
    HistoryServer &operator=(const HistoryServer &) = delete;

    static bool isDriverAvailable();

    // Logs in and checks the schema's version: a server without the schema, or with one newer
    // than this program knows, is refused. False with errorString().
    bool open();
    // Logs in without looking for the schema, for setUp().
    bool openForSetUp();
    void close();

    // Sends rows of the machine `machineId` in one transaction; a row the server has (same
    // uuid) is replaced, so a row sent twice stays one row. Rows without a machine id are
    // this machine's own (written before it kept one); the others go under the id they were
    // written with.
    bool send(const QVector<HistoryRow> &rows, const QString &machineId);

    // Every machine's rows of one dongle, newest first; hostName tells where each was written.
    QVector<HistoryRow> rows(const QString &serialNumber);
    // Every row started at or after `since` (every row when invalid), newest first.
    QVector<HistoryRow> rowsSince(const QDateTime &since);

    // Runs the schema's statements (the administrator's connection).
    bool setUp(const QString &statements);
    // The server's schema version after open(); 0 when there is none.
    int schemaVersion() const { return serverSchemaVersion; }

    QString errorString() const { return error; }
    // The bundled schema, docs/history-server.sql.
    static QString schemaStatements();

private:
    bool connect();
    bool checkSchema();
    QVector<HistoryRow> select(const QString &where, const QVariant &value);
    bool fail(const QString &what, const QString &reason);

    HistoryServerAddress address;
    QString password;
    QString connectionName;
    QString error;
    int serverSchemaVersion = 0;
};
