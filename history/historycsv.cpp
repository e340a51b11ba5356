/*
 * Turns history rows into CSV text in UTF-8. Both of() overloads end in write(), where a null
 * machines pointer means the 14 basic columns, and a set one adds two and takes the outcome from
 * the caller's function. Header and values are matched by position only, so a new column needs the
 * same place in both lists.
 */
#include "historycsv.h"

#include "startedrowliveness.h"
#include "updatehistory.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace {

QString utcText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A negative number stands for no value: -1 gives an empty field, 0 gives "0".
QString numberText(qint64 number)
{
    return number < 0 ? QString() : QString::number(number);
}

QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // A spreadsheet takes a cell starting like this as a formula (a serial number read from a
    // dongle could be "=HYPERLINK(…)"): the leading ' keeps it text.
    static const QByteArray formulaStarts("=+-@\t\r", 6);
    // The empty test comes first because front() needs at least one byte.
    if (!bytes.isEmpty() && formulaStarts.contains(bytes.front()))
        bytes.prepend('\'');
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n')
        || bytes.contains('\r')) {
        // Inner quotes are doubled before the outer ones go on, which must stay single. With the '
        // already in front, =A1,"x" ends up as "'=A1,""x""".
        bytes.replace('"', "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

} // namespace

QByteArray HistoryCsv::of(const QVector<HistoryRow> &rows)
{
    return write(rows, nullptr);
}

// Both functions must be set once there are rows, as calling an empty std::function throws.
QByteArray HistoryCsv::of(const QVector<HistoryRow> &rows, const Machines &machines)
{
    return write(rows, &machines);
}

QByteArray HistoryCsv::write(const QVector<HistoryRow> &rows, const Machines *machines)
{
    QStringList header{
        QStringLiteral("started_utc"),     QStringLiteral("ended_utc"),
        QStringLiteral("program"),         QStringLiteral("program_version"),
        QStringLiteral("serial_number"),   QStringLiteral("article_number"),
        QStringLiteral("old_version"),     QStringLiteral("new_version"),
        QStringLiteral("firmware_sha256"), QStringLiteral("firmware_size"),
        QStringLiteral("source"),          QStringLiteral("outcome"),
        QStringLiteral("copy_path"),       QStringLiteral("duration_ms")};
    if (machines)
        header << QStringLiteral("machine") << QStringLiteral("machine_id");
    // The fixed names need no quoting, so they skip csvField(). Without rows this line is the
    // whole result.
    QByteArray text = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const HistoryRow &row : rows) {
        QStringList fields{utcText(row.startedUtc),
                           utcText(row.endedUtc),
                           row.program,
                           row.programVersion,
                           row.serialNumber,
                           row.articleNumber,
                           row.oldVersion,
                           row.newVersion,
                           row.firmwareSha256,
                           numberText(row.firmwareSize),
                           row.source,
                           machines ? machines->outcome(row)
                                    : StartedRowLiveness::shownOutcome(row),
                           row.copyPath,
                           numberText(row.durationMs)};
        // Same condition and order as in the header, or the columns would shift.
        if (machines)
            fields << machines->machineName(row) << row.machineId;
        QList<QByteArray> line;
        for (const QString &field : fields)
            line.append(csvField(field));
        text += line.join(',') + "\r\n";
    }
    return text;
}
