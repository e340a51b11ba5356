#pragma once

#include <QLoggingCategory>

// The companion's support log lines: each command line (never a password, nor the value of
// --user), its exit code and the firmware version each update installed.
Q_DECLARE_LOGGING_CATEGORY(lcCompanion)
