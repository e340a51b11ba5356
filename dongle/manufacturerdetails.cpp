/*
 * Fills the product line table on construction and keeps a cursor into it: findLabel moves the
 * cursor and firmwareFileName reads the row under it, so the lookup has to come first.
 */
#include "manufacturerdetails.h"

manufacturerDetails::manufacturerDetails(QObject *parent)
    : QObject(parent)
{
    entries.append({QStringLiteral("RAREZERUVAZ"), QStringLiteral("/firmware.brv")});
    entries.append({QStringLiteral("ZURURUZUDAR"), QStringLiteral("/firmware.cvl")});
    entries.append({QStringLiteral("DAVERIREDUV"), QStringLiteral("/firmware.bin")});
    currentIndex = 0;
}

manufacturerDetails::Entry manufacturerDetails::mainLine()
{
    return manufacturerDetails().entries.first();
}

bool manufacturerDetails::findLabel(const QString &label)
{
    for (int row = 0; row < entries.size(); ++row) {
        if (entries.at(row).volumeLabel == label) {
            currentIndex = row;
            return true;
        }
    }
    // A miss also drops the earlier match, so firmwareFileName then returns an empty name instead
    // of the previous label's file.
    currentIndex = noRow;
    return false;
}

QStringList manufacturerDetails::volumeLabels() const
{
    QStringList labels;
    labels.reserve(entries.size());
    for (const Entry &entry : entries)
        labels.append(entry.volumeLabel);
    return labels;
}

QString manufacturerDetails::firmwareFileName() const
{
    if (currentIndex == noRow)
        return QString();
    return entries.at(currentIndex).firmwareFile;
}
