#pragma once

#include "dongelbrvfile.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Typed values for the companion's JSON, beside the display texts of the window's formats:
// a script compares numbers instead of parsing "1.05" or "258[102] / 772[304]".
namespace JsonValues {

// {"major": 1, "minor": 5, "text": "1.05"}
QJsonObject version(int major, int minor);
// The data file's version word: high byte major, low byte minor.
QJsonObject versionOfWord(quint16 versionWord);
// A version as the manifest's offer shows it ("1.05"); null when the offer names none.
QJsonValue versionOfText(const QString &text);
// The firmware part of an offer "58012 / 1.05" (see onlineupdate::availableUpdateText()).
QJsonValue versionOfOffer(const QString &offer);
// The article part of such an offer; null without an offer.
QJsonValue articleOfOffer(const QString &offer);

// The header's fields as `info --json` shows them: every DongleDataView text under its key,
// but `locked` as a boolean (its text as `lockedText`), and the typed `version`,
// `pn1SoftwareNumbers`, `pn2SoftwareNumbers` and `stateFlagWords`.
QJsonObject headerFields(const DongelBRVFile &file);

} // namespace JsonValues
