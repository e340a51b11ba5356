/*
 * Copies upper-case proxy variables to empty lower-case names in the process's own environment;
 * proxy lookups made before the call do not see them.
 */
#include "proxyenvironment.h"

#include <QByteArray>
#include <QtGlobal>

namespace ProxyEnvironment {

void adoptUpperCase()
{
    for (const char *name : {"https_proxy", "http_proxy", "no_proxy"}) {
        const QByteArray lower(name);
        const QByteArray upper = lower.toUpper();
        if (qEnvironmentVariableIsEmpty(lower.constData())
            && !qEnvironmentVariableIsEmpty(upper.constData()))
            qputenv(lower.constData(), qgetenv(upper.constData()));
    }
}

} // namespace ProxyEnvironment
