/*
 * Folds the verdicts for one label into a single location; a read-only or partly empty volume
 * still counts as found, but carries its refusal text.
 */
#include "donglevolumesearch.h"

#include "donglevolumes.h"

DongleDataFileLocation locateDongleDataFile(const DeviceScanner &devices, const QString &label,
                                          const QString &fileName)
{
    DongleDataFileLocation location;
    QStringList passedOver;
    for (const DongleVolumes::Candidate &candidate :
         DongleVolumes::list(devices, QStringList{label})) {
        if (!candidate.holdsDataFile()) {
            passedOver.append(candidate.reason());
            continue;
        }
        // Every qualifying volume overwrites the result: the last one listed wins.
        location.volume = candidate.volume;
        // No separator is added, so fileName must bring its own slash, as "/firmware.brv" does.
        location.path = candidate.volume.rootPath + fileName;
        location.updateRefusal = candidate.reason();
    }
    if (!location.isFound())
        location.passedOver = passedOver;
    return location;
}
