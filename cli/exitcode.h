#pragma once

// What brvflashmate-cli tells its caller; scripts rely on these numbers.
enum class ExitCode : int {
    Done = 0,                // update installed or data file restored, or information shown
    OtherError = 1,          // anything else, a usage error included
    NothingToDo = 2,         // no newer firmware
    NoDongle = 3,            // no dongle found
    ServiceError = 4,        // authentication, TLS, network, stall
    OldFirmwareRestored = 5, // installation failed, image too large or dongle read-only; old kept
    NeedsAttention = 6,      // installation failed, dongle needs attention
    Busy = 7,                // another Flashmate process is updating the dongle
    Interrupted = 130,       // SIGINT or SIGTERM before anything was written
};
