#include "infocommand.h"

#include "companionsession.h"
#include "dongledataview.h"
#include "jsonvalues.h"

#include <QCoreApplication>
#include <QFileInfo>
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
    DongleDataFileLocation location;
    if (file.isEmpty()) {
        ExitCode failure = ExitCode::OtherError;
        if (!session.openDongle(data, &location, &failure))
            return failure;
        path = location.path;
    } else if (!session.loadDataFile(data, file)) {
        return ExitCode::OtherError;
    }

    // The loader shows a file shorter than its header with the missing bytes as zeros: what
    // is shown then is not what a dongle wrote, most likely a write that was cut off.
    const qint64 size = QFileInfo(path).size();
    const bool wholeHeader = size >= DongelBRVFile::headerSize;
    if (session.output.isJson()) {
        QJsonObject fields = JsonValues::headerFields(data);
        fields.insert(QStringLiteral("source"),
                      file.isEmpty() ? QStringLiteral("dongle") : QStringLiteral("file"));
        fields.insert(QStringLiteral("path"), path);
        fields.insert(QStringLiteral("fileSize"), size);
        fields.insert(QStringLiteral("wholeHeader"), wholeHeader);
        session.output.addResult(fields);
        return ExitCode::Done;
    }
    const QVector<DongleDataView::Field> fields = DongleDataView::fields(data);
    session.output.line(QStringLiteral("%1: %2").arg(
        file.isEmpty() ? QStringLiteral("Dongle") : QStringLiteral("File"), path));
    if (!wholeHeader) {
        session.output.line(QStringLiteral("The data file holds %1 of the header's %2 bytes: "
                                           "possibly torn; see restore")
                                .arg(size)
                                .arg(DongelBRVFile::headerSize));
    }
    session.sayUpdateRefusal(location);
    for (const DongleDataView::Field &field : fields)
        session.output.line(shownLine(field));
    return ExitCode::Done;
}
