#pragma once

// What brvflashmate-cli tells its caller; scripts rely on these numbers.
enum class ExitCode : int {
    Done = 0,                // update installed, or information shown
    OtherError = 1,          // anything else, a usage error included
    NothingToDo = 2,         // no newer firmware
    NoDongle = 3,            // no dongle found
    ServiceError = 4,        // authentication, TLS, network, stall
    OldFirmwareRestored = 5, // installation failed, old firmware restored
    NeedsAttention = 6,      // installation failed, dongle needs attention
};
