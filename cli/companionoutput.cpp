/*
 * Turns a command's status lines, errors, progress and result into output for a terminal or a
 * script, with the mode fixed at construction. JSON objects pass through object(), which strips
 * the login from every string value and escapes leftover control characters; plain text is cleaned
 * where it is printed. Errors are remembered as they are said, so that finish(), called last, can
 * pick a reason and avoid saying it twice. Progress keeps its own state, which endProgress()
 * resets before other lines are written.
 */
#include "companionoutput.h"

#include "qtcompat.h"
#include "serviceaddress.h"
#include "statuslinetranslation.h"
#include "terminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cstdio>

namespace {

void print(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // The progress bar has no line end, so without the flush it could sit in the buffer, and
    // standard output and standard error could appear out of order.
    std::fflush(stream);
}

// QJsonDocument escapes C0 controls but writes DEL and the C1 range (UTF-8 C2 80 to C2 9F) as
// they are. As \u escapes a script still reads the same text, and a terminal shows it harmlessly.
QByteArray withRemainingControlsEscaped(const QByteArray &document)
{
    QByteArray escaped;
    escaped.reserve(document.size());
    for (qsizetype i = 0; i < document.size(); ++i) {
        const uchar byte = uchar(document.at(i));
        const uchar next = i + 1 < document.size() ? uchar(document.at(i + 1)) : 0;
        if (byte == 0x7F) {
            escaped += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped += "\\u00" + QByteArray::number(next, 16);
            ++i;
        } else {
            escaped += char(byte);
        }
    }
    return escaped;
}

} // namespace

CompanionOutput::CompanionOutput(bool json)
    : json(json)
    , bar(!json && Terminal::outputIsTerminal())
{
}

void CompanionOutput::setServiceAddress(const QUrl &address)
{
    serviceAddress = address;
}

QString CompanionOutput::withoutLogin(const QString &text) const
{
    return ServiceAddress::withoutUserInfo(text, serviceAddress);
}

// Walks nested arrays and objects and rebuilds them, so a login deep inside a value is caught too.
// Member names are kept unchanged.
QJsonValue CompanionOutput::withoutLogin(const QJsonValue &value) const
{
    switch (value.type()) {
    case QJsonValue::String:
        return withoutLogin(value.toString());
    case QJsonValue::Array: {
        QJsonArray items;
        for (const QJsonValue &item : value.toArray())
            items.append(withoutLogin(item));
        return items;
    }
    case QJsonValue::Object: {
        const QJsonObject members = value.toObject();
        QJsonObject shown;
        for (auto member = members.begin(); member != members.end(); ++member)
            shown.insert(member.key(), withoutLogin(member.value()));
        return shown;
    }
    default:
        return value;
    }
}

void CompanionOutput::line(const QString &text)
{
    endProgress();
    if (json)
        object({{QStringLiteral("event"), QStringLiteral("status")},
                {QStringLiteral("text"), text}});
    else // for people: in their language; JSON keeps the English line for scripts
        print(stdout, QtCompat::toLocal8Bit(Terminal::printable(
                          withoutLogin(StatusLineTranslation::shown(text))))
                          + '\n');
}

// Does not call endProgress(): progress() reports through here, and a reset of lastTenth would
// make it report on each call.
void CompanionOutput::object(const QJsonObject &object)
{
    const QJsonDocument document(withoutLogin(QJsonValue(object)).toObject());
    print(stdout,
          withRemainingControlsEscaped(document.toJson(QJsonDocument::Compact)) + '\n');
}

void CompanionOutput::sayError(const QString &text)
{
    endProgress();
    // Kept as given, login included, because finish() compares it with the equally raw reason. The
    // login is removed on the way out.
    errorsSaid.append(text);
    // A text that runs over lines keeps its breaks; each line is shown harmlessly.
    QStringList lines = withoutLogin(text).split(QLatin1Char('\n'));
    for (QString &part : lines)
        part = Terminal::printable(part);
    print(stderr,
          "brvflashmate-cli: " + QtCompat::toLocal8Bit(lines.join(QLatin1Char('\n'))) + '\n');
}

void CompanionOutput::error(const QString &text)
{
    sayError(text);
    if (json)
        object({{QStringLiteral("event"), QStringLiteral("error")},
                {QStringLiteral("text"), text}});
}

void CompanionOutput::addResult(const QJsonObject &fields)
{
    // A field added again under the same name replaces the earlier value.
    for (auto field = fields.begin(); field != fields.end(); ++field)
        resultFields.insert(field.key(), field.value());
}

void CompanionOutput::setReason(const QString &text)
{
    reason = text;
}

ExitCode CompanionOutput::finish(const QString &command, ExitCode code)
{
    QString why;
    if (code != ExitCode::Done) {
        // The reason set explicitly wins, then the last error said, then a text made from the
        // code, so a result other than Done always carries a reason.
        why = reason;
        if (why.isEmpty() && !errorsSaid.isEmpty())
            why = errorsSaid.constLast();
        if (why.isEmpty())
            why = QStringLiteral("ended with exit code %1").arg(int(code));
        // Nothing to do is no failure: standard error stays quiet for a script's cron job.
        if (code != ExitCode::NothingToDo && !errorsSaid.contains(why))
            sayError(why);
    }
    endProgress();
    if (json) {
        QJsonObject result = resultFields;
        // Inserted after the added fields, so these names override any field of the same name.
        result.insert(QStringLiteral("event"), QStringLiteral("result"));
        result.insert(QStringLiteral("command"), command);
        result.insert(QStringLiteral("exitCode"), int(code));
        if (!why.isEmpty())
            result.insert(QStringLiteral("reason"), why);
        object(result);
    }
    return code;
}

void CompanionOutput::progress(qint64 received, qint64 total)
{
    // With an unknown or empty size there is no percentage, and the division below would fail.
    if (total <= 0)
        return;
    const int percent = int(received * 100 / total);
    if (bar) {
        constexpr int width = 40;
        // Rounds down: 37 percent gives 14 marks and 26 blanks.
        const int filled = percent * width / 100;
        const QByteArray text = "\r[" + QByteArray(filled, '#') + QByteArray(width - filled, ' ')
                                + "] " + QByteArray::number(percent).rightJustified(3) + " % ("
                                + QByteArray::number(received) + " of "
                                + QByteArray::number(total) + " bytes)";
        print(stdout, text);
        barShown = true;
        return;
    }
    // 37 and 39 percent both give 3, so only the first is reported; 40 starts the next tenth. As
    // lastTenth starts at -1, the first call reports even at 0 percent.
    const int tenth = percent / 10;
    if (tenth == lastTenth)
        return;
    lastTenth = tenth;
    if (json) {
        object({{QStringLiteral("event"), QStringLiteral("progress")},
                {QStringLiteral("received"), received},
                {QStringLiteral("total"), total}});
    } else {
        print(stdout, QStringLiteral("downloaded %1 of %2 bytes\n")
                          .arg(received)
                          .arg(total)
                          .toLocal8Bit());
    }
}

// Any other line ends the download's report: the next one (the batch's next dongle, say)
// starts its tenths afresh.
void CompanionOutput::endProgress()
{
    lastTenth = -1;
    // The bar leaves the cursor on its own line; the flag keeps repeated calls from printing blank
    // lines.
    if (barShown) {
        print(stdout, "\n");
        barShown = false;
    }
}
