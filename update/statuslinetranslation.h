#pragma once

#include <QString>

// The status lines of an update (and the companion's plain lines) are made in English: the
// support log keeps them so, for support. Where a person reads them, in the progress window,
// the status bar or the companion's text output, this gives the line in the user's language.
// A line made from a known template is translated, its inserted parts as well when they are
// known lines themselves (a reason, an advice); any other line stays as it is.
class StatusLineTranslation
{
public:
    static QString shown(const QString &line);
};
