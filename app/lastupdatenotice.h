#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <optional>

struct HistoryRow;

// The notice the window shows under an opened dongle's data: an earlier update of this dongle
// (or, for a data file that names nobody, an update on this volume) that did not complete,
// whether a copy of its old data file is kept, and a data file shorter than its header.
class LastUpdateNotice
{
    Q_DECLARE_TR_FUNCTIONS(LastUpdateNotice)

public:
    // `path`: the data file opened on the volume at `volumeRoot`; `loaded`: whether its header
    // was read, naming the dongle `serialNumber`. Empty when there is nothing to say.
    static QString text(const QString &path, bool loaded, const QString &serialNumber,
                        const QString &volumeRoot);

    // Whether the data file at `path` names its dongle: its header was loaded, and whole.
    static bool namesTheDongle(const QString &path, bool loaded);

    // What the workshop's rows of the dongle (WorkshopHistory::forSerial(), newest first) say
    // when the newest is another machine's: the notice of that update when it did not
    // complete, else nothing, as a later update elsewhere leaves this machine's older rows
    // nothing to say. nullopt when the newest row is this machine's: text() stands.
    static std::optional<QString> elsewhereText(const QVector<HistoryRow> &rows,
                                                const QString &thisMachineId);
};
