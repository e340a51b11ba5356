#pragma once

#include "historydatabase.h"

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class WorkshopHistoryModel;
class WorkshopHistoryReader;

// Tools > Update History: every installation attempt of both programs, newest first, in a
// table that a serial number filters, with an export of the rows shown to a CSV file. With a
// history server configured, a serial number also brings every machine's rows of it, read in
// the background, with the machine each was written on; this machine's rows stand meanwhile.
class HistoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryDialog(const QString &databasePath = HistoryDatabase::defaultPath(),
                           QWidget *parent = nullptr);
    ~HistoryDialog() override;

    // Writes the rows the filter shows to path as CSV; false with the reason in errorText.
    bool exportTo(const QString &path, QString *errorText);

    QLineEdit *serialFilter = nullptr;
    QTableView *table = nullptr;
    QPushButton *exportButton = nullptr;
    QLabel *status = nullptr;
    // Why the server's rows are missing, when it cannot be read; hidden otherwise.
    QLabel *serverStatus = nullptr;

private slots:
    void refresh();
    void exportCsv();

private:
    void showLocalRows(const QString &filter);
    void showWorkshopRows(const QString &serialNumber);

    // Declared before the model: the model's query runs on the database's connection, so the
    // model goes first.
    HistoryDatabase database;
    std::unique_ptr<QSqlQueryModel> model;
    std::unique_ptr<WorkshopHistoryModel> workshopModel;
    // Only with a history server configured.
    WorkshopHistoryReader *workshop = nullptr;
};
