/*
 * Shows the recorded installation attempts in one table that switches between two models: a query
 * model on the local database, and a list model holding local rows merged with a server's. A
 * change of the filter text runs refresh(), which puts the local rows up at once and then, with a
 * history server configured and text in the filter, starts a read. When that read reports back,
 * showWorkshopRows() merges its rows with the local ones and switches the table over. The export
 * asks the table which model it holds, so that switch also decides which rows are written.
 */
#include "historydialog.h"

#include "outcometranslation.h"
#include "statuslinetranslation.h"
#include "updatehistory.h"
#include "workshophistorymodel.h"
#include "workshophistoryreader.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The columns of UpdateHistory::selectStatement() as the table shows them; empty: hidden.
const char *const headings[] = {
    "",
    QT_TRANSLATE_NOOP("HistoryDialog", "Started"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Ended"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Program"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Version"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Serial number"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Article"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Old version"),
    QT_TRANSLATE_NOOP("HistoryDialog", "New version"),
    QT_TRANSLATE_NOOP("HistoryDialog", "SHA-256"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Size (bytes)"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Source"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Outcome"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Kept copy"),
    QT_TRANSLATE_NOOP("HistoryDialog", "Duration (s)"),
    ""};

// Positions in the select statement's column list. They index headings, and shownOrder holds the
// same positions, so a column inserted into the statement shifts all three together.
enum Column { Id = 0, Started = 1, Ended = 2, Outcome = 12, Duration = 14, Pid = 15 };

// What a technician looks for first: when, which dongle, from which version to which, and how
// it ended; then the details.
const int shownOrder[] = {Started, 5, 6, 7, 8, Outcome, Ended, Duration, 3, 4, 11, 10, 9, 13};

// Times in the technician's local time, durations in seconds, a row still `started` as
// "interrupted" or "running", and every outcome in the technician's language (the export keeps
// the recorded names).
class HistoryTableModel : public QSqlQueryModel
{
public:
    using QSqlQueryModel::QSqlQueryModel;

    // Changes the display text only; other roles keep what the base class returns. The values in
    // the database stay as recorded.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant value = QSqlQueryModel::data(index, role);
        // A null field is passed on as it is and shows as an empty cell, not as a duration of 0.0.
        if (role != Qt::DisplayRole || value.isNull())
            return value;
        switch (index.column()) {
        case Started:
        case Ended: {
            // Text that does not parse gives an invalid time, whose toString() is empty, so the
            // cell stays blank.
            const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
            return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case Duration:
            // Recorded in milliseconds: 12345 becomes 12.345 and shows as 12.3. Dividing by 1000.0
            // rather than 1000 keeps the fraction.
            return QString::number(value.toLongLong() / 1000.0, 'f', 1);
        case Outcome: {
            if (value.toString() != UpdateHistory::startedOutcome())
                return OutcomeTranslation::shown(value.toString());
            // Only outcome, serial number and pid are filled in; the other fields keep their
            // defaults. If shownOutcome() comes to need another field, it has to be copied here
            // too, and the statement has to select it under the name used.
            HistoryRow row;
            row.outcome = value.toString();
            const QSqlRecord fields = record(index.row());
            row.serialNumber = fields.value(QStringLiteral("serial_number")).toString();
            row.pid = fields.value(QStringLiteral("pid")).toLongLong();
            return OutcomeTranslation::shown(UpdateHistory::shownOutcome(row));
        }
        default:
            return value;
        }
    }
};

} // namespace

HistoryDialog::HistoryDialog(const QString &databasePath, QWidget *parent)
    : QDialog(parent)
    , database(databasePath)
    , model(std::make_unique<HistoryTableModel>())
    , workshopModel(std::make_unique<WorkshopHistoryModel>())
{
    setWindowTitle(tr("Update History"));
    resize(900, 400);

    serialFilter = new QLineEdit(this);
    serialFilter->setObjectName(QStringLiteral("lineEdit_SerialFilter"));
    serialFilter->setPlaceholderText(tr("Serial number"));
    serialFilter->setClearButtonEnabled(true);
    serialFilter->setAccessibleName(tr("Serial number filter"));
    serialFilter->setAccessibleDescription(
        tr("Shows only the updates of dongles whose serial number contains this text"));
    auto *filterLabel = new QLabel(tr("Serial number:"), this);
    filterLabel->setBuddy(serialFilter);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("tableView_History"));
    table->setModel(model.get());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAccessibleName(tr("Update history"));
    table->setAccessibleDescription(tr("Every installation attempt, newest first"));

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("lbl_HistoryStatus"));
    // The text can be a database error, which must appear literally and not be read as markup.
    status->setTextFormat(Qt::PlainText);
    status->setAccessibleDescription(tr("How many updates are shown, or why none are"));

    serverStatus = new QLabel(this);
    serverStatus->setObjectName(QStringLiteral("lbl_HistoryServerStatus"));
    serverStatus->setTextFormat(Qt::PlainText);
    serverStatus->setWordWrap(true);
    serverStatus->setAccessibleDescription(tr("Why other machines' updates are not shown"));
    serverStatus->hide();

    exportButton = new QPushButton(tr("Export CSV…"), this);
    exportButton->setObjectName(QStringLiteral("button_ExportCsv"));
    exportButton->setAccessibleName(tr("Export CSV"));
    exportButton->setAccessibleDescription(tr("Writes the rows shown to a CSV file"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(exportButton, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close"));

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(serialFilter);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(table);
    layout->addWidget(status);
    layout->addWidget(serverStatus);
    layout->addWidget(buttons);

    connect(serialFilter, &QLineEdit::textChanged, this, &HistoryDialog::refresh);
    connect(exportButton, &QPushButton::clicked, this, &HistoryDialog::exportCsv);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Set up before the database is opened: the failure branch below asks whether there is a
    // server, and refresh() needs the reader in place.
    const HistoryServerSettings server = HistoryServerSettings::load();
    if (server.isConfigured()) {
        workshop = new WorkshopHistoryReader(server, this, databasePath);
        connect(workshop, &WorkshopHistoryReader::rowsRead, this,
                &HistoryDialog::showWorkshopRows);
    }

    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        status->setText(database.isMissing()
                            ? tr("No updates recorded.")
                            : StatusLineTranslation::shown(database.errorString()));
        // Other machines may have updated the dongle sought.
        serialFilter->setEnabled(workshop != nullptr);
        // There is nothing to export yet; showWorkshopRows() enables the button again once it has
        // rows from the server.
        exportButton->setEnabled(false);
        return;
    }
    refresh();
}

// The model's query ends before the connection it runs on.
HistoryDialog::~HistoryDialog()
{
    // The table still points at this model, but a Qt item view lets go of a model that is
    // destroyed.
    model.reset();
}

void HistoryDialog::refresh()
{
    // Spaces alone count as no filter. showWorkshopRows() trims the same way, so its comparison
    // with the serial number asked for holds.
    const QString filter = serialFilter->text().trimmed();
    // A problem reported for the previous text says nothing about this one; a new read that fails
    // shows the label again.
    serverStatus->hide();
    showLocalRows(filter);
    // The server is asked for one dongle, never for the whole workshop's history.
    if (workshop && !filter.isEmpty())
        workshop->read(filter);
}

void HistoryDialog::showLocalRows(const QString &filter)
{
    // Comes before the check for an open database, so that merged rows found for an earlier text
    // leave the table even when there are no local rows to replace them.
    if (table->model() != model.get())
        table->setModel(model.get());
    if (!database.isOpen())
        return;
    QSqlQuery query(database.connection());
    query.prepare(UpdateHistory::selectStatement(!filter.isEmpty(),
                                                 UpdateHistory::Match::Contains));
    // Must follow the same condition as the statement above, which is asked for a serial number
    // match only when there is a filter.
    if (!filter.isEmpty())
        query.bindValue(QStringLiteral(":serial"), filter);
    // The result is not tested here: a failed query carries its error into the model, where
    // lastError() reports it below.
    query.exec();
    model->setQuery(std::move(query));
    // All rows now: the count below and the export see what the table shows.
    while (model->canFetchMore())
        model->fetchMore();
    if (model->lastError().isValid()) {
        status->setText(model->lastError().text());
        return;
    }
    // Columns with an empty heading, or beyond the headings, are hidden but stay in the model:
    // data() still reads the pid from there to tell what a started row shows.
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString heading = column < int(std::size(headings))
                                    ? tr(headings[column])
                                    : QString();
        model->setHeaderData(column, Qt::Horizontal, heading);
        table->setColumnHidden(column, heading.isEmpty());
    }
    QHeaderView *header = table->horizontalHeader();
    // moveSection() takes visual positions, and each move shifts the sections between, so the
    // column's current place is looked up every time. From the natural order, column 1 moves from
    // place 1 to 0, then column 5 from place 5 to 1. Places already filled lie to the left and are
    // not disturbed, so a repeated run changes nothing. The hidden columns 0 and 15 end up last.
    for (int place = 0; place < int(std::size(shownOrder)); ++place) {
        if (shownOrder[place] < model->columnCount())
            header->moveSection(header->visualIndex(shownOrder[place]), place);
    }
    table->resizeColumnsToContents();
    status->setText(tr("Updates shown: %1").arg(model->rowCount()));
}

void HistoryDialog::showWorkshopRows(const QString &serialNumber)
{
    // Typed on since: the read of the text now in the filter follows.
    if (serialNumber != serialFilter->text().trimmed())
        return;
    // On failure the method returns before touching the table, so the local rows put up by
    // refresh() remain.
    const WorkshopHistory::Rows &read = workshop->rows();
    if (!read.fromServer) {
        serverStatus->setText(tr("The history server cannot be read (%1); only this machine's "
                                 "rows are shown.")
                                  .arg(StatusLineTranslation::shown(read.serverProblem)));
        serverStatus->show();
        return;
    }
    // This machine's rows as the filter finds them, each as this machine holds it, and the
    // other machines' rows of the serial number.
    QVector<HistoryRow> rows;
    // Read afresh as whole rows, because the query model holds only the selected columns. Without
    // a local database the list starts empty and the server's rows stand alone.
    if (database.isOpen()) {
        UpdateHistory history(database);
        rows = history.rows(serialNumber, UpdateHistory::Match::Contains);
    }
    // The ids held locally keep a row that also comes back from the server from appearing twice,
    // and the local one wins. Local ids A and B with B and C from the server give A, B and C.
    QSet<QString> held;
    for (const HistoryRow &row : std::as_const(rows))
        held.insert(row.uuid);
    for (const HistoryRow &row : read.rows) {
        // A row without an id is one of this machine's, written before ids were kept.
        if (!row.uuid.isEmpty() && !held.contains(row.uuid))
            rows.append(row);
    }
    // The server's rows were appended at the end, so the newest-first order has to be made again.
    // Being stable, the sort leaves local rows ahead of server rows with the same start time.
    std::stable_sort(rows.begin(), rows.end(), [](const HistoryRow &a, const HistoryRow &b) {
        return a.startedUtc > b.startedUtc;
    });
    workshopModel->setRows(rows, workshop->machineId());
    table->setModel(workshopModel.get());
    // showLocalRows() hides columns of this same header, column 0 among them; that must not carry
    // over to the merged model.
    for (int column = 0; column < workshopModel->columnCount(); ++column)
        table->setColumnHidden(column, false);
    table->resizeColumnsToContents();
    exportButton->setEnabled(true);
    status->setText(tr("Updates shown: %1").arg(workshopModel->rowCount()));
}

// errorText is written only on failure and must not be null.
bool HistoryDialog::exportTo(const QString &path, QString *errorText)
{
    QVector<HistoryRow> rows;
    // Merged rows exist only in their model and are taken from it. Local rows are read again with
    // the filter's text, since the query model would give display texts instead of recorded
    // values.
    if (table->model() == workshopModel.get()) {
        rows = workshopModel->rows();
    } else {
        UpdateHistory history(database);
        rows = history.rows(serialFilter->text().trimmed(), UpdateHistory::Match::Contains);
        if (!history.errorString().isEmpty()) {
            *errorText = history.errorString();
            return false;
        }
    }
    const QByteArray csv = UpdateHistory::csv(rows);
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), which is reached only after every byte was
    // accepted. If a step before it fails, a file already at this path keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        *errorText = file.errorString();
        return false;
    }
    return true;
}

void HistoryDialog::exportCsv()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export CSV"), QStringLiteral("update-history.csv"), tr("CSV files (*.csv)"));
    // The file dialog was cancelled.
    if (path.isEmpty())
        return;
    QString reason;
    // Both markers are filled in one call, so a "%2" inside the path is not taken for the reason's
    // place.
    if (!exportTo(path, &reason))
        QMessageBox::warning(this, tr("Export CSV"),
                             tr("Cannot write %1:\n%2").arg(path, reason));
}
