#pragma once

#include <QLoggingCategory>

// The dongle data's support log lines: which data file was loaded, or why it was refused.
Q_DECLARE_LOGGING_CATEGORY(lcDongle)
