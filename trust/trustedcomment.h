#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The policy in a manifest signature's trusted comment: "serial=N expires=YYYY-MM-DDTHH:MM:SSZ",
// key=value tokens separated by spaces or tabs, in any order; other tokens are ignored. A
// serial or an expiry that is malformed, or given twice, counts as missing: the signer meant
// something the tool cannot tell.
class TrustedComment
{
public:
    static TrustedComment parse(const QByteArray &comment);

    // Both a serial and an expiry, each well formed and once.
    bool hasPolicy() const { return serialFound && expiresAt.isValid(); }
    quint64 serial() const { return serialNumber; }
    // UTC; invalid when missing.
    QDateTime expires() const { return expiresAt; }

    // "2099-01-01T00:00:00Z": the form the comment gives the expiry in.
    static QString timeText(const QDateTime &time);
    // That form read back, as UTC; invalid for anything else.
    static QDateTime parseTime(const QByteArray &text);

private:
    bool serialFound = false;
    quint64 serialNumber = 0;
    QDateTime expiresAt;
};
