#pragma once

#include <QLoggingCategory>

// The update client's support log lines: the service it talks to, the manifest, the password's
// source, every status line and how each installation ended. Never a password or user name.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
