#include "historylogging.h"

// Info and above by default, as the support log's other categories.
Q_LOGGING_CATEGORY(lcHistory, "flashmate.history", QtInfoMsg)
