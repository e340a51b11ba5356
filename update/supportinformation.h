#pragma once

#include "historydatabase.h"
#include "supportlog.h"

#include <QString>
#include <QStringList>

// What a technician hands to support in one piece (the window's Help menu, the companion's
// `support` command): the versions of the program, Qt and the TLS library, where each setting
// of the update service comes from, the support log's last lines and the update history's
// last rows. It never holds a password, nor the login or query of the service address.
class SupportInformation
{
public:
    static constexpr int logLines = 200;
    static constexpr int historyRows = 10;

    explicit SupportInformation(const QString &logDirectory = SupportLog::windowDirectory(),
                                const QString &historyPath = HistoryDatabase::defaultPath());

    // All sections, as plain text with a heading each.
    QString text() const;

    QString versions() const;
    QString settingsOrigins() const;
    // The last `count` lines over the log's day files, the newest file last.
    QStringList lastLogLines(int count = logLines) const;
    QString historySection() const;

private:
    QString localHistory() const;

    QString logDirectory;
    QString historyPath;
};
