#pragma once

#include "datafileheader.h"
#include "devicescanner.h"
#include "firmwarebackups.h"
#include "updatehistory.h"

#include <QString>
#include <QVector>

#include <optional>

// What may be restored on the dongle present: its volume (the first with a label of the
// table, the dongle's size and ready; no full-volume test, as a volume without its data file
// has room), what its data file tells, and the kept copies that may go back, newest first.
// A file with a whole header offers the copies of its serial and article number. A missing
// or shorter file names no dongle: every copy is offered, and one is pre-selected only when
// this machine's history names the update that did not complete at this volume.
struct RestoreOffer
{
    std::optional<MountedVolume> volume;
    bool present = false;       // the volume holds a data file
    DataFileHeader held;        // what that file tells; empty when it holds none
    QString unreadable;         // why the file could not be read; then nothing is offered
    std::optional<HistoryRow> unfinished; // the update that did not complete there
    QVector<FirmwareBackups::Copy> copies;
    int preselected = -1;       // the index in copies of the unfinished update's copy

    bool identified() const { return present && held.namesADongle(); }

    // Looks at the dongle present; historyPath is the history asked about a dongle whose file
    // names none, the shared one unless a test says otherwise.
    static RestoreOffer lookAt(const DeviceScanner &devices, const FirmwareBackups &backups,
                               const QString &historyPath = QString());
};
