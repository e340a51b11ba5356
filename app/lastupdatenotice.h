#pragma once

#include <QCoreApplication>
#include <QString>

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
};
