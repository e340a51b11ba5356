#pragma once

#include <QByteArray>
#include <QVector>

struct HistoryRow;

// The update history as a spreadsheet reads it. RFC 4180: a header line, then one line per
// row, CRLF line ends, fields quoted where they hold a comma, a quote or a line break; a field
// a spreadsheet would take as a formula (starting with =, +, -, @, a tab or a carriage return)
// gets a leading '.
class HistoryCsv
{
public:
    static QByteArray of(const QVector<HistoryRow> &rows);
};
