#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The fixed table of dongle product lines: the label of a dongle's update volume and the name
// of the firmware file in its root. The lookup remembers the row it matched, so that the volume
// search can ask for the file name of the volume it has just found.
class manufacturerDetails : public QObject
{
    Q_OBJECT

public:
    static constexpr int noRow = 255;
    // A dongle in update mode shows a volume of exactly this size.
    static constexpr qint64 volumeBytes = 512000;

    struct Entry
    {
        QString volumeLabel;
        QString firmwareFile;
    };

    explicit manufacturerDetails(QObject *parent = nullptr);

    // The first row: the product line whose data file File → Open and the companion read.
    static Entry mainLine();

    bool findLabel(const QString &label);
    QString firmwareFileName() const;
    // The labels of all product lines, for the volume listing to examine.
    QStringList volumeLabels() const;

    QVector<Entry> entries;
    int currentIndex = 0;
};
