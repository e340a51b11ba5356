#include "companionlogging.h"

// Info and above by default, as the support log's other categories.
Q_LOGGING_CATEGORY(lcCompanion, "flashmate.companion", QtInfoMsg)
