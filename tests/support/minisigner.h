#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// Key pairs and signatures made by the real minisign tool, in a temporary folder of its own:
// what the maker's signing side does, with no stand-in.
//
//     Minisigner signer;
//     QVERIFY2(signer.makeKeys(2), qPrintable(signer.errorString()));
//     const QByteArray signature =
//         signer.sign(manifest, 0, QStringLiteral("serial=5 expires=2099-01-01T00:00:00Z"));
class Minisigner
{
public:
    struct KeyPair
    {
        QString publicLine; // the base64 line of the public key file, as a setting holds it
        QString id;         // 16 upper-case hex digits
        QString secretFile;
    };

    // The minisign found at build time, or empty.
    static QString program();
    // Empty when minisign is there, otherwise what is missing (for QSKIP).
    static QString unavailableReason();

    // Makes `count` more key pairs without a password.
    bool makeKeys(int count);
    const QList<KeyPair> &keys() const { return pairs; }
    // The signature file of data by key `signer`, with this trusted comment; empty on failure.
    QByteArray sign(const QByteArray &data, int signer, const QString &trustedComment,
                    bool legacy = false);
    QString errorString() const { return error; }

private:
    bool run(const QStringList &arguments);

    QTemporaryDir work;
    QList<KeyPair> pairs;
    int signatures = 0;
    QString error;
};
