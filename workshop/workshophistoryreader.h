#pragma once

#include "historydatabase.h"
#include "historyserversettings.h"
#include "servicecredentials.h"
#include "workshophistory.h"

#include <QObject>
#include <QString>

// Reads one dongle's rows of the workshop's history (WorkshopHistory::forSerial) for a window
// that must not wait for the network: the password is asked of the keyring without waiting
// for it, and the history and the server are read on a thread of the global pool (a
// dead server takes its connect time-out there). One read runs at a time; asked again while
// it runs, only the latest serial number is read next, so typing never queues up the server.
//
//     auto *reader = new WorkshopHistoryReader(HistoryServerSettings::load(), this);
//     connect(reader, &WorkshopHistoryReader::rowsRead, this, [=](const QString &serial) {
//         ... reader->rows() ...
//     });
//     reader->read(serial);
class WorkshopHistoryReader : public QObject
{
    Q_OBJECT

public:
    explicit WorkshopHistoryReader(const HistoryServerSettings &settings,
                                   QObject *parent = nullptr,
                                   const QString &historyPath = HistoryDatabase::defaultPath());

    void read(const QString &serialNumber);

    // The rows of the last read that ended, and this machine's id as the history's data
    // folder keeps it (empty when it cannot be read).
    const WorkshopHistory::Rows &rows() const { return lastRows; }
    QString machineId() const { return lastMachineId; }

signals:
    // A read of serialNumber ended; rows() holds its rows.
    void rowsRead(const QString &serialNumber);

private:
    void passwordRead(const ServiceCredentials::KeyringEntry &entry);
    void startNext();
    void finished(const QString &serialNumber, const WorkshopHistory::Rows &rows,
                  const QString &machineId);

    HistoryServerSettings settings;
    const QString historyPath;
    WorkshopHistory::Rows lastRows;
    QString lastMachineId;
    QString pending;
    bool hasPending = false;
    bool running = false;
    bool askingKeyring = false;
    // The keyring gave the password; asked again at each read until it does.
    bool passwordKnown = false;
};
