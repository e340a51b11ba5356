/*
 * Runs WorkshopHistory::forSerial() on a pool thread and brings the result back to the GUI thread.
 * read() notes the serial number, asks the keyring if the password is still needed, and
 * startNext() launches the worker; finished() stores the rows, emits rowsRead() and starts
 * whatever was asked meanwhile. The members are used on the GUI thread only, which is why they
 * need no lock.
 */
#include "workshophistoryreader.h"

#include "machineidentity.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

WorkshopHistoryReader::WorkshopHistoryReader(const HistoryServerSettings &settings,
                                             QObject *parent, const QString &historyPath)
    : QObject(parent)
    , settings(settings)
    , historyPath(historyPath)
{
}

void WorkshopHistoryReader::read(const QString &serialNumber)
{
    pending = serialNumber;
    hasPending = true;
    // Unusable settings skip the keyring, as no password would help; the local rows are still read
    // and the refusal comes back in serverProblem.
    if (passwordKnown || !settings.isUsable()) {
        startNext();
        return;
    }
    // The answer already awaited will start a read with the newest pending serial number.
    if (askingKeyring)
        return;
    askingKeyring = true;
    ServiceCredentials::readKeyringLater(
        HistoryServerSettings::keyringKey(settings.address), this,
        [this](const ServiceCredentials::KeyringEntry &entry) { passwordRead(entry); });
}

void WorkshopHistoryReader::passwordRead(const ServiceCredentials::KeyringEntry &entry)
{
    askingKeyring = false;
    // A password stored later (login --history) is found by the next read.
    passwordKnown = entry.state == ServiceCredentials::KeyringEntry::State::Found;
    settings.password = passwordKnown ? entry.password : QString();
    settings.keyringProblem = passwordKnown ? QString() : entry.problem;
    // Started without a password too, so that the local rows appear in any case.
    startNext();
}

void WorkshopHistoryReader::startNext()
{
    // If B and then C are asked for while A is being read, pending holds C when A ends, and B is
    // never read.
    if (running || !hasPending)
        return;
    running = true;
    hasPending = false;
    const QString serialNumber = pending;
    // The worker gets copies, since the members may change on the GUI thread while it runs.
    const HistoryServerSettings server = settings;
    const QString path = historyPath;
    // Checked on the GUI thread only: the answer is dropped once this reader is gone.
    const QPointer<WorkshopHistoryReader> self(this);
    // The global pool: the application waits for it when it ends, so no read outlives the
    // connections' registry.
    QThreadPool::globalInstance()->start([self, serialNumber, server, path] {
        WorkshopHistory::Rows rows = WorkshopHistory::forSerial(serialNumber, server, path);
        if (!rows.serverProblem.isEmpty() && server.password.isEmpty()
            && !server.keyringProblem.isEmpty()) {
            rows.serverProblem += QStringLiteral("; no password from the keyring: %1 "
                                                 "(brvflashmate-cli login --history)")
                                      .arg(server.keyringProblem);
        }
        const QString machineId =
            MachineIdentity::ofFolder(QFileInfo(path).path()).machineIdText();
        // Posted to the application object, which stands in for a reader that may be destroyed
        // before the worker ends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serialNumber, rows, machineId] {
                if (self)
                    self->finished(serialNumber, rows, machineId);
            },
            Qt::QueuedConnection);
    });
}

void WorkshopHistoryReader::finished(const QString &serialNumber,
                                     const WorkshopHistory::Rows &rows,
                                     const QString &machineId)
{
    // Reset before the signal, so a slot that calls read() can start the next one at once;
    // startNext() below then finds nothing left to do.
    running = false;
    lastRows = rows;
    lastMachineId = machineId;
    emit rowsRead(serialNumber);
    startNext();
}
