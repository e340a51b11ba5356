#include "historyrecorder.h"

#include "dongelbrvfile.h"
#include "dongledataview.h"
#include "historylogging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QtEndian>

#include <cstddef>

HistoryRecorder::HistoryRecorder(const Program &program, const QString &databasePath)
    : program(program)
    , database(databasePath)
{
}

HistoryRecorder::~HistoryRecorder() = default;

QString HistoryRecorder::softwareVersionOf(const QByteArray &dataFile)
{
    if (dataFile.size() < DongelBRVFile::headerSize)
        return QString();
    // Read where the header keeps it, without taking the rest of the header (VIN, part
    // numbers) anywhere.
    constexpr int offset = 20 + int(offsetof(BrvHeaderBlock2, softwareVersion));
    const quint16 word = qFromLittleEndian<quint16>(dataFile.constData() + offset);
    return DongleDataView::softwareVersionText(word);
}

bool HistoryRecorder::ensureOpen()
{
    if (database.isOpen())
        return true;
    if (database.open(HistoryDatabase::Mode::CreateIfMissing))
        return true;
    warn(QStringLiteral("opened"), database.errorString());
    return false;
}

void HistoryRecorder::warn(const QString &what, const QString &reason) const
{
    qCWarning(lcHistory).noquote()
        << QStringLiteral("The update history cannot be %1 (%2); the update goes on.")
               .arg(what, reason);
}

HistoryRow HistoryRecorder::rowFor(const DongleIdentity &dongle) const
{
    HistoryRow row;
    row.startedUtc = QDateTime::currentDateTimeUtc();
    row.program = program.name;
    row.programVersion = program.version;
    row.serialNumber = dongle.serialNumber;
    row.articleNumber = dongle.articleNumber;
    // As the header said when the dongle was opened; a row that reads the data file again
    // names what it read.
    row.oldVersion = dongle.softwareVersion;
    row.source = program.source;
    row.pid = QCoreApplication::applicationPid();
    return row;
}

void HistoryRecorder::describeImage(HistoryRow &row, const QByteArray &image)
{
    if (image.isEmpty())
        return;
    row.newVersion = softwareVersionOf(image);
    row.firmwareSha256 =
        QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    row.firmwareSize = image.size();
}

void HistoryRecorder::started(const Start &start)
{
    if (openRow >= 0) {
        // The same installation, its old data file now read and kept.
        UpdateHistory history(database);
        if (!history.nameOldDataFile(openRow, softwareVersionOf(start.oldDataFile),
                                     start.copyPath))
            warn(QStringLiteral("written"), history.errorString());
        else
            written();
        return;
    }
    if (!ensureOpen())
        return;
    HistoryRow row = rowFor(start.dongle);
    row.oldVersion = softwareVersionOf(start.oldDataFile);
    describeImage(row, start.image);
    row.copyPath = start.copyPath;
    // Only a row that changed the dongle tells what its volume was left holding.
    row.volume = start.dongle.rootPath;
    UpdateHistory history(database);
    openRow = history.insertStarted(row);
    if (openRow < 0)
        warn(QStringLiteral("written"), history.errorString());
    else
        written();
}

void HistoryRecorder::ended(const DongleIdentity &dongle, const QByteArray &image,
                            InstallationOutcome outcome)
{
    const QString name = UpdateHistory::outcomeName(outcome);
    if (openRow < 0) {
        insertEnded(dongle, image, name);
        return;
    }
    const qint64 row = openRow;
    openRow = -1;
    if (!ensureOpen())
        return;
    UpdateHistory history(database);
    if (!history.complete(row, name, QDateTime::currentDateTimeUtc()))
        warn(QStringLiteral("written"), history.errorString());
    else
        written();
}

void HistoryRecorder::busy(const DongleIdentity &dongle)
{
    insertEnded(dongle, QByteArray(), UpdateHistory::outcomeName(InstallationOutcome::DongleBusy));
}

void HistoryRecorder::downloadCancelled(const DongleIdentity &dongle,
                                        const QString &offeredVersion)
{
    insertEnded(dongle, QByteArray(),
                UpdateHistory::outcomeName(InstallationOutcome::Cancelled), offeredVersion);
}

// An attempt that never changed the dongle: its start is its end. What it was to install is
// known when it got as far as a downloaded image, or from the manifest's offer.
void HistoryRecorder::insertEnded(const DongleIdentity &dongle, const QByteArray &image,
                                  const QString &outcome, const QString &offeredVersion)
{
    if (!ensureOpen())
        return;
    HistoryRow row = rowFor(dongle);
    describeImage(row, image);
    if (row.newVersion.isEmpty())
        row.newVersion = offeredVersion;
    row.endedUtc = row.startedUtc;
    row.durationMs = 0;
    row.outcome = outcome;
    UpdateHistory history(database);
    if (history.insertEnded(row) < 0)
        warn(QStringLiteral("written"), history.errorString());
    else
        written();
}

void HistoryRecorder::written() const
{
    if (rowWritten)
        rowWritten();
}
