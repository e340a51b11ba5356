#pragma once

#include <QString>

// An outcome's short name (installed, busy, up to date, …) as a technician reads it: in the
// history's table and the batch's results, in the user's language. The history, JSON and CSV
// keep the English name that scripts rely on; a name not known here is shown as it is.
class OutcomeTranslation
{
public:
    static QString shown(const QString &name);
};
