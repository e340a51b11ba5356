#pragma once

#include "machineidentity.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The file of the update history: an SQLite database shared by the window and the companion,
// readable by its owner only, in WAL mode so that one program reads while the other writes.
// Its schema carries a version number (SQLite's user_version); opening a file of an older
// version brings it up to date step by step, within one transaction per step. Each object has a
// connection of its own, so that several can be open at once, in one process or in several.
class HistoryDatabase
{
public:
    // The current schema: 1 the installations table, 2 the process id and the serial index,
    // 3 the volume, 4 each row's UUID and the machine, host and user that wrote it, 5 what the
    // history server has of each row.
    static constexpr int schemaVersion = 5;

    enum class Mode {
        CreateIfMissing, // for writing: makes the folder and the file
        ExistingOnly,    // for reading: a missing file is no history yet
    };

    explicit HistoryDatabase(const QString &path = defaultPath());
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // <GenericDataLocation>/<organisation>/brvFlashmate/history.sqlite: the window's data
    // folder, beside the kept copies, whichever program asks.
    static QString defaultPath();
    // The statements of each step, from version `step - 1` to `step`.
    static QStringList migrationStep(int step);

    // Opens the file and brings its schema up to date. False with errorString() when the file
    // can't be made, opened or migrated, or was written by a newer version of the tool; with
    // ExistingOnly also when there is no file (isMissing() then tells so).
    bool open(Mode mode = Mode::CreateIfMissing);
    bool isOpen() const;
    bool isMissing() const { return missing; }
    void close();

    QString path() const { return filePath; }
    QString errorString() const { return error; }
    // The schema version the file has now; -1 when not open.
    int version() const;
    // The connection; valid while open.
    QSqlDatabase connection() const;
    // The machine whose rows this file holds, read when the file is opened for writing (its id
    // file beside the history, made then when missing); not valid when opened for reading.
    const MachineIdentity &machine() const { return identity; }

private:
    bool makePrivateFile();
    bool configure();
    bool migrate();
    QString migrationStepDone(bool *done);
    bool fail(const QString &text);

    QString filePath;
    QString connectionName;
    MachineIdentity identity;
    QString error;
    bool missing = false;
};
