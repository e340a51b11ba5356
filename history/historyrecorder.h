#pragma once

#include "historydatabase.h"
#include "installationrecorder.h"
#include "updatehistory.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

// Keeps the update history of one program: a `started` row committed before the dongle's first
// change, completed when the sequence ends; a whole row for an attempt that never changed the
// dongle, or found it busy, or was cancelled before it reached the dongle. Recording never
// stops an update: a history that can't be written costs a warning in the support log
// (flashmate.history), and the update goes on.
class HistoryRecorder : public InstallationRecorder
{
public:
    struct Program
    {
        QString name;    // "brvFlashmate" or "brvflashmate-cli"
        QString version;
        QString source;  // the service origin without its login, or the update folder
    };

    explicit HistoryRecorder(const Program &program,
                             const QString &databasePath = HistoryDatabase::defaultPath());
    ~HistoryRecorder() override;

    void setSource(const QString &source) { program.source = source; }
    // Called after each row this recorder writes or changes, once it is committed: the
    // programs start the sender of the workshop's history server from it.
    void setRowWritten(std::function<void()> written) { rowWritten = std::move(written); }

    void started(const Start &start) override;
    void ended(const DongleIdentity &dongle, const QByteArray &image,
               InstallationOutcome outcome) override;
    void busy(const DongleIdentity &dongle) override;
    void downloadCancelled(const DongleIdentity &dongle, const QString &offeredVersion) override;

    // The "%d.%02d" software version in a data file's header; empty for a file too short.
    static QString softwareVersionOf(const QByteArray &dataFile);

private:
    // Opened on the first record, not before: a program that never updates makes no file.
    bool ensureOpen();
    HistoryRow rowFor(const DongleIdentity &dongle) const;
    static void describeImage(HistoryRow &row, const QByteArray &image);
    void insertEnded(const DongleIdentity &dongle, const QByteArray &image,
                     const QString &outcome, const QString &offeredVersion = QString());
    void warn(const QString &what, const QString &reason) const;
    void written() const;

    Program program;
    HistoryDatabase database;
    qint64 openRow = -1; // the row started() inserted, until ended()
    std::function<void()> rowWritten;
};
