#include "updatelogging.h"

// Info and above by default: the support log is made of info lines; debug stays off.
Q_LOGGING_CATEGORY(lcUpdate, "flashmate.update", QtInfoMsg)
