/*
 * Builds the offer in one pass: pick a volume, read its data file's header, then choose the
 * copies. A header that names a dongle narrows them by serial and article number; otherwise every
 * restorable copy is listed and the update history may preselect one. Finding no volume, or
 * failing to read the file, returns early with no copies.
 */
#include "restoreoffer.h"

#include "donglevolumes.h"
#include "firmwarefilewriter.h"
#include "historydatabase.h"
#include "manufacturerdetails.h"

#include <QFileInfo>

RestoreOffer RestoreOffer::lookAt(const DeviceScanner &devices, const FirmwareBackups &backups,
                                  const QString &historyPath)
{
    RestoreOffer offer;
    manufacturerDetails table;
    for (const DongleVolumes::Candidate &candidate :
         DongleVolumes::list(devices, table.volumeLabels())) {
        if (candidate.holdsDataFile()) {
            offer.volume = candidate.volume;
            break;
        }
    }
    if (!offer.volume)
        return offer;

    const QString dataFile = offer.volume->rootPath + table.firmwareFileName();
    // exists() follows links, so without the second test a dangling link would pass for a missing
    // file.
    offer.present = QFileInfo::exists(dataFile) || QFileInfo(dataFile).isSymLink();
    if (offer.present) {
        FirmwareFileWriter reader;
        const QByteArray held = reader.readFromDevice(*offer.volume, table.firmwareFileName());
        if (held.isNull()) {
            offer.unreadable = reader.errorString();
            return offer;
        }
        offer.held = DataFileHeader::of(held);
    }
    if (offer.identified()) {
        for (const FirmwareBackups::Copy &copy : backups.restorable(offer.held.serialNumber)) {
            if (copy.articleNumber == offer.held.articleNumber)
                offer.copies.append(copy);
        }
        return offer;
    }
    // The file can't say whose it is: only this machine's history can.
    offer.copies = backups.restorable();
    HistoryDatabase database(historyPath.isEmpty() ? HistoryDatabase::defaultPath()
                                                   : historyPath);
    // If the database does not open, the copies are still offered, with none preselected.
    if (database.open(HistoryDatabase::Mode::ExistingOnly))
        offer.unfinished = UpdateHistory(database).unfinishedAt(offer.volume->rootPath);
    if (offer.unfinished && !offer.unfinished->copyPath.isEmpty()) {
        // Canonical paths let two spellings of one file, or a link to it, compare equal.
        const QString kept = QFileInfo(offer.unfinished->copyPath).canonicalFilePath();
        for (int i = 0; i < offer.copies.size(); ++i) {
            if (QFileInfo(offer.copies.at(i).path).canonicalFilePath() == kept)
                offer.preselected = i;
        }
    }
    return offer;
}
