#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// A minisign public key: the base64 line of a key file (or a setting), "Ed", the key id and
// the 32-byte Ed25519 key.
struct MinisignPublicKey
{
    quint64 id = 0;
    QByteArray key;

    // Empty unless `base64Line` is strict base64 of exactly an "Ed" key.
    static std::optional<MinisignPublicKey> parse(const QByteArray &base64Line);

    // As minisign prints it: 16 upper-case hex digits.
    QString idText() const { return idText(id); }
    static QString idText(quint64 id);
};

// A minisign signature file (four lines: untrusted comment, signature, trusted comment, global
// signature), parsed, and verified with libsodium. Only the prehashed format ("ED": the
// signature covers BLAKE2b-512 of the file) is ever verified; the legacy one is recognised so
// that it can be refused by name.
class MinisignSignature
{
public:
    // The fetch cuts the body off here too; a larger input is no signature file of ours.
    static constexpr int maxFileSize = 4096;

    enum class Format {
        Missing,   // empty input
        Malformed, // not a minisign signature file, or larger than maxFileSize
        Legacy,    // well formed, "Ed"
        Prehashed, // well formed, "ED"
    };

    static MinisignSignature parse(const QByteArray &file);

    Format format() const { return kind; }
    // The key id and the trusted comment (without its prefix); only for a well-formed file.
    quint64 keyId() const { return signerId; }
    QByteArray trustedComment() const { return comment; }

    // Whether the signature is the key's over `data`. Always false unless Prehashed. The key
    // id is not compared: the caller picked the key by it.
    bool verifies(const QByteArray &data, const MinisignPublicKey &key) const;
    // Whether the global signature is the key's over the signature and the trusted comment.
    bool verifiesTrustedComment(const MinisignPublicKey &key) const;

private:
    Format kind = Format::Missing;
    quint64 signerId = 0;
    QByteArray signature;       // 64 bytes once well formed
    QByteArray comment;
    QByteArray globalSignature; // 64 bytes once well formed
};
