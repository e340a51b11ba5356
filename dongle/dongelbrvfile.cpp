#include "dongelbrvfile.h"

#include "donglelogging.h"

#include <QFile>
#include <QFileInfo>

DongelBRVFile::DongelBRVFile(QObject *parent)
    : QObject(parent)
{
    clear();
}

void DongelBRVFile::setFromDongleDrive(bool fromDongle)
{
    fromDongleDrive = fromDongle;
}

void DongelBRVFile::clear()
{
    std::memset(&headerBlock1, 0, sizeof headerBlock1);
    std::memset(&headerBlock2, 0, sizeof headerBlock2);
    versionNumber = 0;
    fromDongleDrive = false;
    emit BRVFileProcessed();
}

namespace {

// Which dongle support looks at, without the car: the VIN and part numbers stay out of the log.
void logLoaded(const QString &path, const DongelBRVFile &file)
{
    const quint16 version = file.headerBlock2.softwareVersion;
    const QString source = file.fromDongleDrive ? QStringLiteral("from the dongle")
                                                : QStringLiteral("not from the dongle");
    qCInfo(lcDongle).noquote()
        << QStringLiteral("Data file loaded: %1, article number %2, serial number %3, "
                          "software version %4, %5")
               .arg(path, file.articleNumberText(), file.serialNumberText(),
                    QString::asprintf("%d.%02d", version >> 8, version & 0xFF), source);
}

} // namespace

bool DongelBRVFile::loadFile(const QString &path)
{
    if (!readHeader(path)) {
        qCInfo(lcDongle).noquote() << "Data file" << path << "refused:" << errorString;
        return false;
    }
    logLoaded(path, *this);
    emit BRVFileProcessed();
    return true;
}

bool DongelBRVFile::loadFileQuietly(const QString &path)
{
    if (!readHeader(path))
        return false;
    emit BRVFileProcessed();
    return true;
}

bool DongelBRVFile::readHeader(const QString &path)
{
    // Opening a FIFO for reading would block the window until a writer comes along, and a
    // device node is no data file; neither is opened at all.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        errorString = tr("Not a regular file");
        return false;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        errorString = file.errorString();
        return false;
    }

    // Read into zeroed copies first: a refused or unreadable file must not leave its bytes in
    // the header that the window still shows (and that a later update would use), and header
    // bytes a short file lacks must read as zero, not as leftovers of the previous file.
    BrvHeaderBlock1 block1;
    BrvHeaderBlock2 block2;
    std::memset(&block1, 0, sizeof block1);
    std::memset(&block2, 0, sizeof block2);

    const qint64 read1 = file.read(reinterpret_cast<char *>(&block1), sizeof block1);
    const bool skipped = read1 >= 0 && file.seek(file.pos() + 1); // offset 19 is not kept
    const qint64 read2 = skipped ? file.read(reinterpret_cast<char *>(&block2), sizeof block2) : -1;
    if (read1 < 0 || read2 < 0) {
        errorString = file.errorString();
        return false;
    }
    file.close();

    if (block2.softwareVersion == foreignFileVersionWord) {
        errorString = tr("Es handelt sich um Kein OBD-Dongel!!");
        return false;
    }

    headerBlock1 = block1;
    headerBlock2 = block2;
    const quint16 version = block2.softwareVersion;
    versionNumber = quint32(version & 0xFF) + quint32(version >> 8) * 100;
    return true;
}
