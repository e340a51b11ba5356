#include "dongleidentity.h"

#include "dongelbrvfile.h"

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
    return DongleIdentity(rootPath, label, file.articleNumberText(), file.serialNumberText());
}

bool DongleIdentity::isNamedBy(const DongelBRVFile &file) const
{
    return !isNull() && file.articleNumberText() == articleNumber
           && file.serialNumberText() == serialNumber;
}

bool DongleIdentity::isNamedByDataFile(const QString &path) const
{
    DongelBRVFile file;
    // Asked on every poll of an installation: no support log line each time.
    return file.loadFileQuietly(path) && isNamedBy(file);
}
