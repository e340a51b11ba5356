#pragma once

#include <QLoggingCategory>

// The update history's support log lines: why a record could not be read or written. Never a
// VIN, a password or a part number.
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
