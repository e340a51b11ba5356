#include "dongleupdatelock.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {

// A file name or a mutex name stays well below the systems' limits (255 bytes, 260 characters).
constexpr int longestEncodedName = 160;

} // namespace

QString DongleUpdateLock::nameOf(const QString &serialNumber)
{
    // The serial number comes from the dongle's header: encoded, it can name no other folder.
    const QByteArray encoded = QUrl::toPercentEncoding(serialNumber, QByteArray(), "._~");
    if (encoded.size() <= longestEncodedName)
        return QStringLiteral("brvflashmate-dongle-") + QString::fromLatin1(encoded);
    // A long serial would make a name the system refuses, and that dongle could never be
    // updated: its digest names it instead.
    const QByteArray digest =
        QCryptographicHash::hash(serialNumber.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("brvflashmate-dongle-sha256-") + QString::fromLatin1(digest);
}

QString DongleUpdateLock::busyLine(const QString &serialNumber)
{
    return QStringLiteral("Dongle with serial number %1 is being updated by another Flashmate "
                          "process. Nothing was written.")
        .arg(serialNumber);
}
