#include "companionoutput.h"

#include "qtcompat.h"
#include "terminal.h"

#include <QJsonDocument>

#include <cstdio>

namespace {

void print(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CompanionOutput::CompanionOutput(bool json)
    : json(json)
    , bar(!json && Terminal::outputIsTerminal())
{
}

void CompanionOutput::line(const QString &text)
{
    endProgress();
    if (json)
        object({{QStringLiteral("event"), QStringLiteral("status")},
                {QStringLiteral("text"), text}});
    else
        print(stdout, QtCompat::toLocal8Bit(text) + '\n');
}

void CompanionOutput::object(const QJsonObject &object)
{
    print(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void CompanionOutput::error(const QString &text)
{
    endProgress();
    print(stderr, "brvflashmate-cli: " + QtCompat::toLocal8Bit(text) + '\n');
    if (json)
        object({{QStringLiteral("event"), QStringLiteral("error")},
                {QStringLiteral("text"), text}});
}

void CompanionOutput::progress(qint64 received, qint64 total)
{
    if (total <= 0)
        return;
    const int percent = int(received * 100 / total);
    if (bar) {
        constexpr int width = 40;
        const int filled = percent * width / 100;
        const QByteArray text = "\r[" + QByteArray(filled, '#') + QByteArray(width - filled, ' ')
                                + "] " + QByteArray::number(percent).rightJustified(3) + " % ("
                                + QByteArray::number(received) + " of "
                                + QByteArray::number(total) + " bytes)";
        print(stdout, text);
        barShown = true;
        return;
    }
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

void CompanionOutput::endProgress()
{
    if (barShown) {
        print(stdout, "\n");
        barShown = false;
    }
}
