#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

struct HistoryRow;

// The update history as a spreadsheet reads it. RFC 4180: a header line, then one line per
// row, CRLF line ends, fields quoted where they hold a comma, a quote or a line break; a field
// a spreadsheet would take as a formula (starting with =, +, -, @, a tab or a carriage return)
// gets a leading '.
class HistoryCsv
{
public:
    static QByteArray of(const QVector<HistoryRow> &rows);

    // Rows of several machines: each row's outcome as `outcome` shows it, and two more
    // columns at the end, `machine` (its name as `machineName` gives it) and `machine_id`.
    struct Machines
    {
        std::function<QString(const HistoryRow &)> machineName;
        std::function<QString(const HistoryRow &)> outcome;
    };
    static QByteArray of(const QVector<HistoryRow> &rows, const Machines &machines);

private:
    static QByteArray write(const QVector<HistoryRow> &rows, const Machines *machines);
};
