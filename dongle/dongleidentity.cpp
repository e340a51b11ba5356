#include "dongleidentity.h"

#include "datafileheader.h"
#include "dongelbrvfile.h"
#include "dongledataview.h"

#include <QFile>
#include <QFileInfo>

DongleIdentity::DongleIdentity(const QString &rootPath, const QString &label,
                               const QString &articleNumber, const QString &serialNumber)
    : rootPath(rootPath)
    , label(label)
    , articleNumber(articleNumber)
    , serialNumber(serialNumber)
{
}

DongleIdentity DongleIdentity::of(const DongelBRVFile &file, const QString &rootPath,
                                  const QString &label)
{
    DongleIdentity identity(rootPath, label, file.articleNumberText(), file.serialNumberText());
    identity.softwareVersion =
        DongleDataView::softwareVersionText(file.headerBlock2.softwareVersion);
    return identity;
}

bool DongleIdentity::isNamedBy(const DongelBRVFile &file) const
{
    return !isNull() && file.articleNumberText() == articleNumber
           && file.serialNumberText() == serialNumber;
}

bool DongleIdentity::isNamedBy(const DataFileHeader &header) const
{
    return !isNull() && header.namesADongle() && header.articleNumber == articleNumber
           && header.serialNumber == serialNumber;
}

bool DongleIdentity::isNamedByDataFile(const QString &path) const
{
    DongelBRVFile file;
    // Asked on every poll of an installation: no support log line each time. The loader
    // reads a short file's missing header bytes as zero; only a whole header names a dongle.
    return file.loadFileQuietly(path) && QFileInfo(path).size() >= DongelBRVFile::headerSize
           && isNamedBy(file);
}

bool DongleIdentity::mayHoldDataFile(const QString &path, const QByteArray &image) const
{
    const QFileInfo info(path);
    if (!info.exists() || isNamedByDataFile(path))
        return true;
    // A piece of anything but the image being written tells nothing: every data file starts
    // alike, and an empty file is the start of all of them.
    if (!info.isFile() || image.isNull() || info.size() > image.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && image.startsWith(file.read(image.size()));
}
