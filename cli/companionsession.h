#pragma once

#include "companionoutput.h"
#include "dongelbrvfile.h"
#include "exitcode.h"
#include "donglevolumesearch.h"
#include "historyrecorder.h"
#include "onlineupdate.h"
#include "updateservicesettings.h"

#include <QString>

class InterruptSignals;

// What every command of the companion works with: the update client, set up from the same
// settings as the window's, the dongle found as File > Open finds it, and the manifest.
class CompanionSession
{
public:
    explicit CompanionSession(CompanionOutput &output);
    // With settings already loaded (and so the keyring already asked).
    CompanionSession(CompanionOutput &output, const UpdateServiceSettings &settings);

    // Why the service could not be asked, in the terms a technician can act on.
    struct ServiceProblem
    {
        // NetworkFault::category(): "address", "proxy", "authentication", "tls",
        // "unreachable", "stalled", "service"; "signature" for a manifest whose signature
        // check failed, "folder" for an update folder that cannot be read
        // check's "interrupted" for Ctrl+C or SIGTERM during the wait
        QString kind;
        QString reason;
        bool isNull() const { return kind.isEmpty(); }
        bool isInterrupted() const { return kind == QLatin1String("interrupted"); }
        // A folder is the technician's own input; everything else is the service's fault.
        ExitCode exitCode() const
        {
            if (isInterrupted())
                return ExitCode::Interrupted;
            return kind == QLatin1String("folder") ? ExitCode::OtherError
                                                   : ExitCode::ServiceError;
        }
    };

    // Loads the dongle's data file into `file`. When no dongle volume is there (with the reason
    // of each volume passed over) or its file is refused, says why and returns false with the
    // command's exit code in `failure`. The result's "reasons" get why volumes were passed
    // over, or why an update would not take the dongle's.
    bool openDongle(DongelBRVFile &file, DongleDataFileLocation *where, ExitCode *failure);
    // In plain text: why an update would not take the dongle at `where`, when it would not.
    void sayUpdateRefusal(const DongleDataFileLocation &where);
    // Loads the data file at path; on refusal says why, as the window's warning box does.
    bool loadDataFile(DongelBRVFile &file, const QString &path);
    // Fetches the manifest and waits for it; every wait ends (the service's stall time-out, or
    // an interrupt when `interrupts` is set). An address that is not https is not asked at all.
    ServiceProblem fetchManifest();
    // Manifest and firmware from this update folder instead of the service. Says why not and
    // returns false when no manifest key is pinned.
    bool useUpdateFolder(const QString &path);

    CompanionOutput &output;
    // Every installation attempt goes into the update history; it outlives the client.
    HistoryRecorder history;
    onlineupdate updater;
    // The command's handler of SIGINT and SIGTERM, set before its first request; null where
    // an interrupt still ends the program at once.
    InterruptSignals *interrupts = nullptr;
};
