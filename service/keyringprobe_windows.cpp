#include "keyringprobe.h"

// The Credential Manager is part of every Windows session.
QString KeyringProbe::unavailableReason()
{
    return QString();
}

QString KeyringProbe::keyringName()
{
    return QStringLiteral("Credential Manager");
}
