#pragma once

#include "dongleidentity.h"
#include "installationoutcome.h"

#include <QByteArray>
#include <QString>

// What an installation tells whoever keeps a record of it (the update history). Calls arrive
// on the sequence's thread, within the sequence's own steps.
class InstallationRecorder
{
public:
    struct Start
    {
        DongleIdentity dongle;
        QByteArray oldDataFile; // null when the volume held none
        QByteArray image;
        QString copyPath;       // the kept copy of the old data file, or empty
    };

    virtual ~InstallationRecorder() = default;

    // The installation begins on the dongle: its old data file is about to be read for its
    // copy, then removed (or the image written where there was none). The record must be on
    // disk when this returns: a crash from here on leaves it as the trace of an interrupted
    // update. Called once more, before the dongle's first change, with the old data file read
    // and its copy kept: the same record then names them.
    virtual void started(const Start &start) = 0;
    // The sequence ended, whether or not started() came first; `image` is the one it was to
    // install.
    virtual void ended(const DongleIdentity &dongle, const QByteArray &image,
                       InstallationOutcome outcome) = 0;
    // Another process holds the dongle's lock: nothing was written.
    virtual void busy(const DongleIdentity &dongle) = 0;
    // The update was cancelled while its firmware was on its way, before any installation:
    // nothing was written. `offeredVersion` is what the manifest offered ("%d.%02d"), or empty.
    virtual void downloadCancelled(const DongleIdentity &dongle,
                                   const QString &offeredVersion) = 0;
};
