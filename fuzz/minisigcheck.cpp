/*
 * Feeds the same bytes to the manifest signature check as a signature file and to the trusted
 * comment parser as a comment, and collects a line of text for each property that doesn't hold.
 * The constructor sets up what the runs share: the pinned key, a serial store in a scratch folder,
 * the check built on both, and a copy of the store's file to compare with later. A run needs a
 * constructor that got to its end, because signatureCheck is still null after an early return.
 */
#include "minisigcheck.h"

#include "minisignsignature.h"
#include "trustedcomment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The public key of the pair the seeds in fuzz/corpus/minisig were signed with; the secret key
// was not kept.
const QString seedKey = QStringLiteral("RWS6UIm+8nrjWaFL6xJHePM3boBmU2tW5vy45SVA9XJLihDoxn8BjBcM");
// Must be the id of seedKey: the constructor looks it up right after pinning and gives up when it
// isn't found.
const quint64 seedKeyId = Q_UINT64_C(0x59E37AF2BE8950BA);
// Serial 3 of the seed key was accepted for other bytes.
const quint64 acceptedSerial = 3;
// A fixed clock gives an input the same expiry outcome on every run, so a kept reproducer doesn't
// change with the date.
const QDateTime checkTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);

// Every reason the check may give, and nothing else.
const QRegularExpression knownReason(QStringLiteral(
    "^(no signature|not a minisign signature|legacy signature format|unknown key [0-9A-F]{16}"
    "|bad signature|bad trusted comment signature"
    "|no serial or expiry in the trusted comment|expired on \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
    "\\d\\dZ|serial \\d+ is older than \\d+ already accepted|serial \\d+ reused for other "
    "contents)$"));

// The reason counts too: two refusals for different causes are different results.
bool sameResult(const ManifestSignatureResult &a, const ManifestSignatureResult &b)
{
    return a.accepted == b.accepted && a.reason == b.reason && a.keyId == b.keyId
           && a.serial == b.serial && a.expires == b.expires;
}

bool samePolicy(const TrustedComment &a, const TrustedComment &b)
{
    return a.hasPolicy() == b.hasPolicy() && a.serial() == b.serial()
           && a.expires() == b.expires();
}

// An unreadable file gives empty bytes, so a store file that vanished differs from a filled
// storedBytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

const QByteArray MinisigCheck::manifest =
    QByteArrayLiteral("<manifest><model id=\"58012\" version=\"1.05\"/></manifest>\n");

MinisigCheck::MinisigCheck()
{
    QString warnings;
    QTextStream warningStream(&warnings);
    keys.pin(seedKey, QStringLiteral("the fuzzer"), warningStream);
    if (!keys.find(seedKeyId)) {
        problem = QStringLiteral("the seed key does not parse: ") + warnings;
        return;
    }
    if (!scratch.isValid()) {
        problem = QStringLiteral("no scratch folder: ") + scratch.errorString();
        return;
    }
    store = std::make_unique<ManifestSerialStore>(scratch.filePath(QStringLiteral("serials")));
    // The hash is not that of manifest, so a signature with serial 3 meets an accepted serial of
    // different contents, while 2 lies below it and 4 above.
    const ManifestSerialStore::Accepted accepted{
        acceptedSerial, QCryptographicHash::hash("other bytes", QCryptographicHash::Sha256)};
    if (!store->remember(accepted, &problem))
        return;
    // Read after remember(), so that the accepted serial is part of the reference; read earlier,
    // every run would report a change.
    storedBytes = fileBytes(store->path());
    signatureCheck =
        std::make_unique<ManifestSignatureCheck>(keys, *store, [] { return checkTime; });
}

QStringList MinisigCheck::check(const QByteArray &input)
{
    return checkSignatureFile(input) + checkTrustedComment(input);
}

QStringList MinisigCheck::checkSignatureFile(const QByteArray &input)
{
    QStringList problems;
    const MinisignSignature signature = MinisignSignature::parse(input);
    const bool wellFormed = signature.format() == MinisignSignature::Format::Prehashed
                            || signature.format() == MinisignSignature::Format::Legacy;
    // The two conditions must agree: an empty input has to count as missing, and a single byte is
    // enough not to.
    if ((signature.format() == MinisignSignature::Format::Missing) != input.isEmpty())
        problems << QStringLiteral("an input of %1 bytes was taken as missing").arg(input.size());
    if (input.size() > MinisignSignature::maxFileSize && wellFormed)
        problems << QStringLiteral("%1 bytes were parsed as a signature").arg(input.size());
    if (wellFormed && signature.trustedComment().contains('\n'))
        problems << QStringLiteral("the trusted comment runs over a line end");
    // Not null here, since the constructor stops before it builds signatureCheck when this lookup
    // fails.
    const MinisignPublicKey *key = keys.find(seedKeyId);
    if (signature.format() == MinisignSignature::Format::Legacy
        && (signature.verifies(manifest, *key) || signature.verifiesTrustedComment(*key)))
        problems << QStringLiteral("a legacy signature was verified");

    const ManifestSignatureResult result = signatureCheck->check(manifest, input);
    problems << checkResult(result);
    // A first call that left something behind, such as a noted serial, would show as a different
    // second answer.
    if (!sameResult(signatureCheck->check(manifest, input), result))
        problems << QStringLiteral("the check answered differently the second time");
    // A changed file would judge later inputs against another serial, and their outcome would
    // depend on the order of the runs.
    if (fileBytes(store->path()) != storedBytes)
        problems << QStringLiteral("the check changed the accepted serials");

    // Windows line ends read like Unix ones.
    if (!input.contains('\r')) {
        // Inputs with a carriage return are left out because their "\r\n" would become "\r\r\n".
        QByteArray crlf = input;
        crlf.replace("\n", "\r\n");
        // Each line end adds a byte: 300 bytes with 4 of them become 304. Past the limit the size
        // alone may change the outcome, so that case is not compared.
        if (crlf.size() <= MinisignSignature::maxFileSize
            && !sameResult(signatureCheck->check(manifest, crlf), result))
            problems << QStringLiteral("\\r\\n line ends changed the outcome");
    }
    return problems;
}

QStringList MinisigCheck::checkResult(const ManifestSignatureResult &result)
{
    QStringList problems;
    if (result.accepted != result.reason.isEmpty())
        problems << QStringLiteral("accepted is %1 with the reason \"%2\"")
                        .arg(result.accepted)
                        .arg(result.reason);
    // A reason added to the check has to be added to knownReason as well, or each input that gets
    // it is reported.
    if (!result.accepted && !knownReason.match(result.reason).hasMatch())
        problems << QStringLiteral("unknown reason \"%1\"").arg(result.reason);
    if (!result.accepted)
        return problems;
    if (result.keyId != MinisignPublicKey::idText(seedKeyId))
        problems << QStringLiteral("accepted from the key %1").arg(result.keyId);
    if (result.serial < acceptedSerial)
        problems << QStringLiteral("accepted the old serial %1").arg(result.serial);
    // Strictly later: an expiry equal to checkTime is reported too.
    if (!(checkTime < result.expires))
        problems << QStringLiteral("accepted a manifest that expired on %1")
                        .arg(TrustedComment::timeText(result.expires));
    return problems;
}

QStringList MinisigCheck::checkTrustedComment(const QByteArray &input)
{
    QStringList problems;
    // The reference for the comparisons below. The texts put around the input meet it with a
    // space, so they can't become part of its first or last token.
    const TrustedComment comment = TrustedComment::parse(input);
    // Other tokens are ignored wherever they stand.
    if (!samePolicy(TrustedComment::parse(input + " note=x\tkind"), comment)
        || !samePolicy(TrustedComment::parse("signer=ci " + input), comment))
        problems << QStringLiteral("another token changed the policy");
    if (!comment.hasPolicy())
        return problems;

    // The expiry must stand in the input just as it is written back. Were 2031-02-30 read as 2
    // March, the token would name 2031-03-02, which the input doesn't hold.
    const QByteArray expiresToken =
        "expires=" + TrustedComment::timeText(comment.expires()).toLatin1();
    // split() takes one separator, so tabs become spaces first; the search is then for a whole
    // token, not a part of one.
    QByteArray tokens = input;
    tokens.replace('\t', ' ');
    if (!tokens.split(' ').contains(expiresToken))
        problems << QStringLiteral("the expiry %1 is not in the comment")
                        .arg(QString::fromLatin1(expiresToken));
    // Built from the parsed values alone. The serial is tested by this round trip only, as its
    // text is not looked up in the input.
    const QByteArray written =
        "serial=" + QByteArray::number(comment.serial()) + ' ' + expiresToken;
    if (!samePolicy(TrustedComment::parse(written), comment))
        problems << QStringLiteral("\"%1\" does not read back as itself")
                        .arg(QString::fromLatin1(written));
    return problems;
}
