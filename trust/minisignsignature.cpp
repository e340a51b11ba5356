/*
 * Decodes minisign key lines and signature files into raw bytes and checks Ed25519 signatures with
 * libsodium. Parsing settles the format, key id and sizes but proves nothing: the caller finds the
 * key by the id, then verifies the data and the trusted comment in two separate calls. Both end in
 * one helper that checks the lengths again, and both return false for anything but the prehashed
 * format.
 */
#include "minisignsignature.h"

#include <QList>
#include <QtEndian>

#include <sodium.h>

namespace {

constexpr int algorithmSize = 2;
constexpr int keyIdSize = 8;
// 2 + 8 + 32 = 42 bytes for a key and 2 + 8 + 64 = 74 for a signature, which is 56 and 100 base64
// characters.
constexpr int publicKeyLineSize = algorithmSize + keyIdSize + crypto_sign_PUBLICKEYBYTES;
constexpr int signatureLineSize = algorithmSize + keyIdSize + crypto_sign_BYTES;
constexpr int prehashSize = crypto_generichash_BYTES_MAX; // BLAKE2b-512

const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");
const QByteArray legacyAlgorithm = QByteArrayLiteral("Ed");
const QByteArray prehashedAlgorithm = QByteArrayLiteral("ED");

// sodium_init() is safe to call more than once, but the tool calls it once.
bool sodiumReady()
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative value
    // is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray &text, int expectedSize)
{
    // By default Qt skips illegal base64 characters; with this option a stray space or '\r' fails
    // the decoding.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedSize)
        return std::nullopt;
    return decoded.decoded;
}

quint64 keyIdAt(const QByteArray &decoded)
{
    // The id is stored low byte first: E0 7B FE DD 07 BC 66 6E reads as 6E66BC07DDFE7BE0. Callers
    // pass bytes whose size strictBase64() has checked, so eight bytes are there to read.
    return qFromLittleEndian<quint64>(decoded.constData() + algorithmSize);
}

bool verifyDetached(const QByteArray &signature, const QByteArray &message,
                    const QByteArray &publicKey)
{
    // libsodium takes the signature and key as bare pointers and would read past a shorter array,
    // such as the empty key of a default MinisignPublicKey.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

// The file's lines without their line ends; a last line end is optional, and "\r\n" counts
// as one.
QList<QByteArray> linesOf(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    // "a\nb\n" splits into "a", "b" and "". Just one empty piece is dropped, so a further blank
    // line still counts and makes parse() reject the file.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

std::optional<MinisignPublicKey> MinisignPublicKey::parse(const QByteArray &base64Line)
{
    const std::optional<QByteArray> decoded = strictBase64(base64Line, publicKeyLineSize);
    // Keys carry the "Ed" tag even when the signatures they verify are tagged "ED".
    if (!decoded || !decoded->startsWith(legacyAlgorithm))
        return std::nullopt;
    MinisignPublicKey key;
    key.id = keyIdAt(*decoded);
    key.key = decoded->mid(algorithmSize + keyIdSize);
    return key;
}

QString MinisignPublicKey::idText(quint64 id)
{
    // Padded with zeros to full width: 0x1A gives 000000000000001A.
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

MinisignSignature MinisignSignature::parse(const QByteArray &file)
{
    MinisignSignature result;
    if (file.isEmpty())
        return result;
    // From here each early return reports Malformed; the kind changes only once all four lines
    // have passed.
    result.kind = Format::Malformed;
    if (file.size() > maxFileSize)
        return result;

    const QList<QByteArray> lines = linesOf(file);
    if (lines.size() != 4 || !lines.at(0).startsWith(untrustedPrefix)
        || !lines.at(2).startsWith(trustedPrefix))
        return result;
    const std::optional<QByteArray> signatureLine = strictBase64(lines.at(1), signatureLineSize);
    const std::optional<QByteArray> global = strictBase64(lines.at(3), crypto_sign_BYTES);
    if (!signatureLine || !global)
        return result;

    const QByteArray algorithm = signatureLine->left(algorithmSize);
    // The two tags differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (algorithm == prehashedAlgorithm)
        result.kind = Format::Prehashed;
    else if (algorithm == legacyAlgorithm)
        result.kind = Format::Legacy;
    else
        return result;
    result.signerId = keyIdAt(*signatureLine);
    result.signature = signatureLine->mid(algorithmSize + keyIdSize);
    // Kept byte for byte without the prefix, because the global signature covers exactly these
    // bytes.
    result.comment = lines.at(2).mid(trustedPrefix.size());
    result.globalSignature = *global;
    return result;
}

bool MinisignSignature::verifies(const QByteArray &data, const MinisignPublicKey &key) const
{
    if (kind != Format::Prehashed || !sodiumReady())
        return false;
    // The signature covers this 64-byte unkeyed hash, not the data itself.
    QByteArray hash(prehashSize, Qt::Uninitialized);
    if (crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), prehashSize,
                           reinterpret_cast<const unsigned char *>(data.constData()),
                           static_cast<unsigned long long>(data.size()), nullptr, 0)
        != 0)
        return false;
    return verifyDetached(signature, hash, key.key);
}

bool MinisignSignature::verifiesTrustedComment(const MinisignPublicKey &key) const
{
    if (kind != Format::Prehashed)
        return false;
    // The signed message is the 64 raw signature bytes followed by the comment, which ties a
    // comment to its own signature: moved to another file, it fails here.
    return verifyDetached(globalSignature, signature + comment, key.key);
}
