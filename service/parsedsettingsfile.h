#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSettings;
class QTemporaryFile;

// The bytes of a settings file, parsed from a private copy. QSettings keeps a file it has
// parsed once in a cache shared by the process, and a second read of a broken file reports no
// error: a copy of its own is parsed afresh, so that a broken file is always told.
class ParsedSettingsFile
{
public:
    explicit ParsedSettingsFile(const QByteArray &bytes);
    ~ParsedSettingsFile();
    ParsedSettingsFile(const ParsedSettingsFile &) = delete;
    ParsedSettingsFile &operator=(const ParsedSettingsFile &) = delete;

    // Empty when the bytes are a settings file, otherwise why not.
    QString problem() const { return why; }
    // What the file holds; only while this object lives and problem() is empty.
    const QSettings &settings() const { return *parsed; }

private:
    std::unique_ptr<QTemporaryFile> copy;
    std::unique_ptr<QSettings> parsed;
    QString why;
};
