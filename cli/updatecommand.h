#pragma once

#include "exitcode.h"

#include <QJsonObject>
#include <QString>

class CompanionSession;
class DongelBRVFile;
class InterruptSignals;
struct DongleDataFileLocation;

// `update [--yes] [--reinstall]`: the whole update of the dongle, as the window's "Start
// Online-Update" runs it, with the same status lines. --reinstall also installs the offered
// firmware when the dongle reports the same version (never an older one), which together with
// `restore` repairs a torn dongle.
class UpdateCommand
{
public:
    struct Options
    {
        bool confirmed = false;
        bool reinstall = false;
    };

    // How one dongle's update ended.
    struct Result
    {
        ExitCode code = ExitCode::OtherError;
        // "installed", "busy", "download failed", … as the JSON result names it; "up to date"
        // or "no firmware" when there was nothing to install, "not confirmed" when the
        // technician said no.
        QString outcome;
        // The firmware's version: the one installed, or the dongle's own when up to date.
        QString version;
        // The update was bound to the dongle (and may have written it).
        bool started = false;
        // Why it ended otherwise than installed, in one line.
        QString reason;
        // "folder" for a download failed that an update folder caused, else empty.
        QString problem;
    };

    static ExitCode run(CompanionSession &session, const Options &options);

    // One dongle's end for the JSON: serialNumber, outcome and, when installed or up to date,
    // the version as {"major", "minor", "text"}; the problem of a folder's failed download.
    static QJsonObject fieldsOf(const QString &serialNumber, const Result &result);

    // One dongle's update from the version check to its end: the question (unless
    // confirmed), the binding and its lock, the download, the installation and the wait for
    // the reboot. The manifest must be fetched and the dongle's data file loaded from the
    // volume at `location`. Ctrl+C and SIGTERM come through `interrupts`, the caller's for
    // its whole run (the question included), or, when null, a handler of this update's own
    // from the binding on.
    static Result updateDongle(CompanionSession &session, const DongelBRVFile &dongle,
                               const DongleDataFileLocation &location, const Options &options,
                               InterruptSignals *interrupts);
};
