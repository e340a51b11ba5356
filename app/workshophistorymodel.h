#pragma once

#include "updatehistory.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

// The history window's table when the workshop's server answered: the rows of every machine,
// each with the machine it was written on, in the order a technician reads them.
class WorkshopHistoryModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `rows` newest first; `thisMachineId` tells this machine's rows from the others'.
    void setRows(const QVector<HistoryRow> &rows, const QString &thisMachineId);
    const QVector<HistoryRow> &rows() const { return shown; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<HistoryRow> shown;
    QString machineId;
};
