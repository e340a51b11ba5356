/*
 * Turns the text of a trusted comment into a serial number and an expiry time, and converts such
 * times to and from text. The parser walks the tokens once and hands each value to a strict
 * reader, which refuses the whole value rather than take a part of it. A refused value leaves its
 * field unset and raises no error, so hasPolicy() is what tells a usable result.
 */
#include "trustedcomment.h"

#include <QDate>
#include <QList>
#include <QTime>

namespace {

bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// An unsigned 64-bit decimal; no sign, no spaces, no overflow.
bool parseSerial(const QByteArray &text, quint64 *serial)
{
    // toULongLong() alone would also take leading spaces or a sign. Digits can still overflow:
    // 18446744073709551615 is read, 18446744073709551616 makes ok false.
    if (!allDigits(text))
        return false;
    bool ok = false;
    *serial = text.toULongLong(&ok, 10);
    return ok;
}

// A number of fixed width at `position` of `text`, or -1.
int fixedNumber(const QByteArray &text, int position, int width)
{
    const QByteArray part = text.mid(position, width);
    // mid() returns fewer bytes when the text ends early, so the size is tested too.
    return allDigits(part) && part.size() == width ? part.toInt() : -1;
}

} // namespace

TrustedComment TrustedComment::parse(const QByteArray &comment)
{
    TrustedComment result;
    int serialCount = 0;
    int expiresCount = 0;
    QByteArray tokens = comment;
    tokens.replace('\t', ' ');
    for (const QByteArray &token : tokens.split(' ')) {
        const int equals = token.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = token.left(equals);
        const QByteArray value = token.mid(equals + 1);
        // The counter rises for a malformed value as well: "serial=x serial=5" counts two, and the
        // serial ends as missing instead of becoming 5.
        if (key == "serial" && ++serialCount == 1)
            result.serialFound = parseSerial(value, &result.serialNumber);
        else if (key == "expires" && ++expiresCount == 1)
            result.expiresAt = parseTime(value);
    }
    if (serialCount != 1) {
        result.serialFound = false;
        result.serialNumber = 0;
    }
    if (expiresCount != 1)
        result.expiresAt = QDateTime();
    return result;
}

QString TrustedComment::timeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime TrustedComment::parseTime(const QByteArray &text)
{
    // Read by hand: Qt's format parsing differs between versions in what else it accepts.
    if (text.size() != 20 || text.at(4) != '-' || text.at(7) != '-' || text.at(10) != 'T'
        || text.at(13) != ':' || text.at(16) != ':' || text.at(19) != 'Z')
        return QDateTime();
    const int fields[] = {fixedNumber(text, 0, 4),  fixedNumber(text, 5, 2),
                          fixedNumber(text, 8, 2),  fixedNumber(text, 11, 2),
                          fixedNumber(text, 14, 2), fixedNumber(text, 17, 2)};
    for (const int field : fields) {
        if (field < 0)
            return QDateTime();
    }
    // Digits in the right places can still name no real day or time: 2099-02-30 is refused here.
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}
