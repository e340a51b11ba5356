#pragma once

#include "exitcode.h"

#include <chrono>

class CompanionSession;

// `update --each [--yes]`: serves dongles plugged in one after another, a workshop's queue.
// It waits for a dongle volume of the main product line holding a data file, updates that
// dongle as `update` does, prints one result for it and waits for the next, until Ctrl+C or
// SIGTERM ends the batch with a summary. A dongle whose volume stays mounted after its result
// is passed over until it has gone away and come back.
//
// The exit code is 0 when every dongle ended installed or up to date, otherwise the highest
// exit code of the single dongles; the interrupt that ends the batch between two dongles
// counts for nothing.
class BatchUpdate
{
public:
    // As often as the tool looks for a new dongle; there are no device notifications.
    static constexpr std::chrono::milliseconds pollInterval{250};

    static ExitCode run(CompanionSession &session, bool confirmed);
};
