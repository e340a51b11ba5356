/*
 * Tells over D-Bus whether a Secret Service can be used, going from the bus connection to the
 * running services to those the bus can start, and returns at the first step that settles it.
 */
#include "keyringprobe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

} // namespace

// A Secret Service either runs already or is started by the bus on the first request.
QString KeyringProbe::unavailableReason()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString detail = bus.lastError().message();
        return detail.isEmpty() ? QStringLiteral("no D-Bus session bus")
                                : QStringLiteral("no D-Bus session bus (%1)").arg(detail);
    }
    QDBusConnectionInterface *daemon = bus.interface();
    if (daemon->isServiceRegistered(secretServiceName))
        return QString();
    // A running service was ruled out above, so the names the bus can start decide. A failed call
    // gives an invalid reply and counts as no service.
    const QDBusReply<QStringList> activatable =
        daemon->call(QStringLiteral("ListActivatableNames"));
    if (activatable.isValid() && activatable.value().contains(secretServiceName))
        return QString();
    return QStringLiteral("no Secret Service (%1) on the D-Bus session bus")
        .arg(secretServiceName);
}

QString KeyringProbe::keyringName()
{
    return QStringLiteral("Secret Service");
}
