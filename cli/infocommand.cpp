#include "infocommand.h"

#include "companionsession.h"
#include "dongledataview.h"
#include "jsonvalues.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

// A field as the window labels and shows it, in the same words in either language.
QString shownLine(const DongleDataView::Field &field)
{
    QString caption =
        QCoreApplication::translate("MainWindow", field.caption.toUtf8().constData());
    if (!caption.endsWith(QLatin1Char(':')))
        caption += QLatin1Char(':');
    const QString text =
        field.key == QLatin1String("locked")
            ? QCoreApplication::translate("MainWindow", field.text.toUtf8().constData())
            : field.text;
    return caption + QLatin1Char(' ') + text;
}

} // namespace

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
    for (const DongleDataView::Field &field : fields)
        session.output.line(shownLine(field));
    return ExitCode::Done;
}
