#include "infocommand.h"

#include "companionsession.h"
#include "dongledataview.h"
#include "jsonvalues.h"

#include <QJsonObject>

ExitCode InfoCommand::run(CompanionSession &session, const QString &file)
{
    DongelBRVFile data;
    QString path = file;
    if (file.isEmpty()) {
        DongleDataFileLocation location;
        ExitCode failure = ExitCode::OtherError;
        if (!session.openDongle(data, &location, &failure))
            return failure;
        path = location.path;
    } else if (!session.loadDataFile(data, file)) {
        return ExitCode::OtherError;
    }

    if (session.output.isJson()) {
        QJsonObject fields = JsonValues::headerFields(data);
        fields.insert(QStringLiteral("source"),
                      file.isEmpty() ? QStringLiteral("dongle") : QStringLiteral("file"));
        fields.insert(QStringLiteral("path"), path);
        session.output.addResult(fields);
        return ExitCode::Done;
    }
    const QVector<DongleDataView::Field> fields = DongleDataView::fields(data);
    session.output.line(QStringLiteral("%1: %2").arg(
        file.isEmpty() ? QStringLiteral("Dongle") : QStringLiteral("File"), path));
    for (const DongleDataView::Field &field : fields) {
        QString caption = field.caption;
        if (!caption.endsWith(QLatin1Char(':')))
            caption += QLatin1Char(':');
        session.output.line(caption + QLatin1Char(' ') + field.text);
    }
    return ExitCode::Done;
}
