#pragma once

#include <QString>

struct HistoryServerSettings;

// One line on the history server for `history` and the support information: where rows go,
// how many wait, and why the last send failed. Empty without a server.
class HistoryServerStatus
{
public:
    static QString line(const HistoryServerSettings &settings, const QString &historyPath);
};
