#include "supportcommand.h"

#include "companionoutput.h"
#include "qtcompat.h"
#include "supportinformation.h"
#include "terminal.h"

#include <QSaveFile>
#include <QStringList>

#include <cstdio>

ExitCode SupportCommand::run(CompanionOutput &output, const QString &file)
{
    const QString information = SupportInformation().text();
    if (file.isEmpty()) {
        // The log's lines quote data files' texts: on standard output, as every text of the
        // companion, without a raw control character. The file gets them as the clipboard does.
        QStringList lines = information.split(QLatin1Char('\n'));
        for (QString &line : lines)
            line = Terminal::printable(line);
        const QByteArray shown = QtCompat::toLocal8Bit(lines.join(QLatin1Char('\n')));
        std::fwrite(shown.constData(), 1, size_t(shown.size()), stdout);
        std::fflush(stdout);
        return ExitCode::Done;
    }
    const QByteArray text = information.toUtf8();
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(text) != text.size()
        || !saved.commit()) {
        output.error(QStringLiteral("cannot write %1 (%2)").arg(file, saved.errorString()));
        return ExitCode::OtherError;
    }
    output.line(QStringLiteral("Support information written to %1").arg(file));
    return ExitCode::Done;
}
