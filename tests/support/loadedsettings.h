#pragma once

#include "updateservicesettings.h"

#include <QString>
#include <QTextStream>

// What the settings loader made of the settings, with the warnings it wrote.
struct LoadedSettings
{
    UpdateServiceSettings settings;
    QString warnings;
};

inline LoadedSettings loadSettings()
{
    LoadedSettings loaded;
    QTextStream warnings(&loaded.warnings);
    loaded.settings = UpdateServiceSettings::load(warnings);
    return loaded;
}
