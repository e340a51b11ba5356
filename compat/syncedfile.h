#pragma once

#include <QByteArray>
#include <QString>

// Writes a new private file that survives a power cut once write() returns true: its bytes are
// synced before it gets its name, and its folder is synced after. Any failed step, a sync
// included, fails the whole write and leaves no file of that name behind. An existing file of
// that name is never replaced.
class SyncedFile
{
public:
    static bool write(const QString &folder, const QString &name, const QByteArray &bytes,
                      QString *error);
};
