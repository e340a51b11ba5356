#pragma once

#include <QLoggingCategory>

// The window's own support log lines: the status lines it writes itself.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
