#pragma once

#include "dongelbrvfile.h"

#include <QString>
#include <QVector>

// The dongle's header as the technician reads it: every field with its caption and its text,
// in the formats of the main window's data view, for every program that shows it.
namespace DongleDataView {

struct Field
{
    QString key;     // stable name for machine-readable output
    QString caption; // as the window labels it
    QString text;
};

// "%d.%02d" of the version word's high and low byte.
QString softwareVersionText(quint16 versionWord);
// "%u[%X] / %u[%X]" of a part number's two software numbers.
QString softwareNumbersText(const le16 (&words)[2]);
// "%08X:%08X:%08X" of the three state-flag words.
QString stateFlagsText(const le32 (&flags)[3]);
// "Yes" or "No": whether the dongle is coded and locked.
QString lockedText(const BrvHeaderBlock1 &block1);

// Every field in the order the window shows them.
QVector<Field> fields(const DongelBRVFile &file);

} // namespace DongleDataView
