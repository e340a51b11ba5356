#pragma once

#include <QString>

// Writes the user's settings file of a companion whose XDG config folder is `configHome`: the
// test service's address and login, and the service's own certificate as the authority to
// trust. Readable by the owner only, as a file holding a password must be; a file already
// there is replaced.
bool writeCompanionSettings(const QString &configHome, const QString &baseUrl,
                            const QString &user, const QString &password);
