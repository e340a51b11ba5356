/*
 * Writes the bytes to a temporary file and lets QSettings parse that copy; a failure on the way
 * ends as text in why.
 */
#include "parsedsettingsfile.h"

#include "qtcompat.h"

#include <QSettings>
#include <QTemporaryFile>

ParsedSettingsFile::ParsedSettingsFile(const QByteArray &bytes)
    : copy(std::make_unique<QTemporaryFile>())
{
    // QSettings opens the copy by name, so bytes still buffered would be missing without flush().
    if (!copy->open() || copy->write(bytes) != bytes.size() || !copy->flush()) {
        why = QStringLiteral("no copy to parse: %1").arg(copy->errorString());
        return;
    }
    parsed = std::make_unique<QSettings>(copy->fileName(), QSettings::IniFormat);
    QtCompat::useUtf8(*parsed);
    // Sections are parsed when first asked for: only then does the status tell.
    parsed->allKeys();
    if (parsed->status() != QSettings::NoError)
        why = QStringLiteral("it is not in the settings file format");
}

// Defined here because unique_ptr needs both complete types to delete them.
ParsedSettingsFile::~ParsedSettingsFile() = default;
