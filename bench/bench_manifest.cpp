// Manifest lookup: onlineupdate::availableUpdateText on manifests of growing size, the wanted
// model last, against one plain QXmlStreamReader pass over the same bytes. The manifest is
// parsed once when it is taken (ParsedManifest); the parse and its lookup are held to that
// pass as well, the one as its floor, the other as a small share of it. The signature check of
// the largest manifest is held to a bare BLAKE2b-512 of its bytes, the hash it signs.

#include "benchcommon.h"
#include "manifestkeys.h"
#include "manifestserialstore.h"
#include "manifestsignaturecheck.h"
#include "onlineupdate.h"
#include "parsedmanifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>

#include <sodium.h>

namespace {

const QString wantedId = QStringLiteral("99999");
constexpr int repetitions = 21;
constexpr int targetEntries = 10000;
constexpr double targetRatio = 3.0;
constexpr double checkToHashRatio = 1.5;

// Entries as the service writes them: id, download address, version and checksum.
QByteArray manifest(int entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmware>\n";
    const QByteArray sha256(64, 'c');
    for (int i = 0; i < entries; ++i) {
        const bool last = i == entries - 1;
        const QByteArray id = last ? wantedId.toLatin1() : QByteArray::number(10000 + i);
        xml += "  <model id=\"" + id + "\" url=\"https://updates.example.com/files/" + id
               + "-1.05.brv\" version=\"1.05\" sha256=\"" + sha256 + "\"/>\n";
    }
    xml += "</firmware>\n";
    return xml;
}

void plainPass(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    bench::consume(reader.characterOffset());
}

void parsedRow(const QString &figure, double value, double baseline, double target)
{
    const double ratio = value / baseline;
    bench::printRow(figure, bench::formatNs(value),
                    QStringLiteral("QXmlStreamReader pass ") + bench::formatNs(baseline),
                    bench::formatRatio(ratio), QStringLiteral("<= ") + bench::formatRatio(target),
                    bench::verdict(ratio <= target));
}

// The parse when a manifest is taken (a signed one, so that every entry's checksum is looked
// at too) and one offer from the parsed manifest, each against the plain pass.
bool parsedManifestRows(const QByteArray &bytes)
{
    const ParsedManifest parsed(bytes, true);
    if (parsed.offerFor(wantedId).displayText != wantedId + QStringLiteral(" / 1.05")) {
        bench::note(QStringLiteral("the parsed manifest did not offer the last entry"));
        return false;
    }
    const QString size = QStringLiteral("%L1 entries (%2 KiB)")
                             .arg(targetEntries)
                             .arg(bytes.size() / 1024.0, 0, 'f', 1);
    const auto pass = [&] { plainPass(bytes); };

    const auto parse = [&] { bench::consume(ParsedManifest(bytes, true).entries().size()); };
    const auto [parseTime, parseBaseline] =
        bench::compare(parse, pass, repetitions, bench::Clock::ThreadCpu);
    const QString parseFigure = QStringLiteral("manifest parse, ") + size;
    bench::describe(parseFigure, parseTime, parseBaseline);
    parsedRow(parseFigure, parseTime.median(), parseBaseline.median(), 1.5);

    const auto offer = [&] { bench::consume(parsed.offerFor(wantedId).displayText.size()); };
    const auto [offerTime, offerBaseline] =
        bench::compare(offer, pass, repetitions, bench::Clock::ThreadCpu);
    const QString offerFigure = QStringLiteral("offerFor in the parsed manifest, ") + size;
    bench::describe(offerFigure, offerTime, offerBaseline);
    parsedRow(offerFigure, offerTime.median(), offerBaseline.median(), 0.01);
    return true;
}

bool runMinisign(const QStringList &arguments)
{
    QProcess minisign;
    minisign.setStandardInputFile(QProcess::nullDevice());
    minisign.start(QStringLiteral(FLASHMATE_MINISIGN), arguments);
    return minisign.waitForFinished(30000) && minisign.exitStatus() == QProcess::NormalExit
           && minisign.exitCode() == 0;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The prehash the signature covers, alone: the floor of any check of these bytes.
void bareHash(const QByteArray &bytes)
{
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash,
                       reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    bench::consume(hash[0]);
}

// What pinned keys add before a manifest is taken: the whole signature check (BLAKE2b-512 of
// the manifest, two Ed25519 verifications, the serial store read and what it asks for),
// against a bare BLAKE2b-512 of the same bytes. Once for a serial above the stored one (a
// newly published manifest), once for the serial already accepted with these very bytes (the
// same manifest fetched again). The key and the signature come from the real minisign.
void signatureCheckRows(const QByteArray &bytes)
{
    const QString figure = QStringLiteral("manifest signature check, %L1 entries (%2 KiB), ")
                               .arg(targetEntries)
                               .arg(bytes.size() / 1024.0, 0, 'f', 1);
    const QString newSerial = figure + QStringLiteral("new serial");
    const QString sameSerial = figure + QStringLiteral("serial already accepted");
    QTemporaryDir work;
    const QDir folder(work.path());
    QFile manifestFile(folder.filePath(QStringLiteral("manifest.xml")));
    if (QStringLiteral(FLASHMATE_MINISIGN).isEmpty() || !manifestFile.open(QIODevice::WriteOnly)
        || manifestFile.write(bytes) != bytes.size()) {
        bench::printSkip(newSerial, QStringLiteral("needs minisign (Debian: minisign)"));
        bench::printSkip(sameSerial, QStringLiteral("needs minisign (Debian: minisign)"));
        return;
    }
    manifestFile.close();
    const QString publicFile = folder.filePath(QStringLiteral("key.pub"));
    const QString secretFile = folder.filePath(QStringLiteral("key.sec"));
    if (!runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                      publicFile, QStringLiteral("-s"), secretFile})
        || !runMinisign({QStringLiteral("-S"), QStringLiteral("-s"), secretFile,
                         QStringLiteral("-m"), manifestFile.fileName(), QStringLiteral("-t"),
                         QStringLiteral("serial=2 expires=2099-01-01T00:00:00Z")})) {
        bench::printSkip(newSerial, QStringLiteral("minisign failed"));
        bench::printSkip(sameSerial, QStringLiteral("minisign failed"));
        return;
    }
    QFile publicKey(publicFile);
    QFile signatureFile(manifestFile.fileName() + QStringLiteral(".minisig"));
    publicKey.open(QIODevice::ReadOnly);
    signatureFile.open(QIODevice::ReadOnly);
    const QByteArray signature = signatureFile.readAll();
    QString warningText;
    QTextStream warnings(&warningText);
    ManifestKeys keys;
    keys.pin(QString::fromLatin1(publicKey.readAll().split('\n').value(1)), figure, warnings);

    const struct
    {
        QString figure;
        ManifestSerialStore::Accepted stored;
    } rows[] = {{newSerial, {1, sha256("an older manifest")}}, {sameSerial, {2, sha256(bytes)}}};
    int storeNumber = 0;
    for (const auto &row : rows) {
        ManifestSerialStore store(
            folder.filePath(QStringLiteral("serials-%1").arg(++storeNumber)));
        QString error;
        const ManifestSignatureCheck check(keys, store);
        if (!store.remember(row.stored, &error) || !check.check(bytes, signature).accepted) {
            bench::note(QStringLiteral("the signature check refused the manifest ") + error);
            bench::printSkip(row.figure, QStringLiteral("the check refused the manifest"));
            continue;
        }
        const auto checkOnce = [&] { bench::consume(check.check(bytes, signature).serial); };
        const auto hash = [&] { bareHash(bytes); };
        const auto [value, baseline] =
            bench::compare(checkOnce, hash, repetitions, bench::Clock::ThreadCpu);
        bench::describe(row.figure, value, baseline);
        const double ratio = value.median() / baseline.median();
        bench::printRow(row.figure, bench::formatNs(value.median()),
                        QStringLiteral("crypto_generichash (BLAKE2b-512) ")
                            + bench::formatNs(baseline.median()),
                        bench::formatRatio(ratio),
                        QStringLiteral("<= ") + bench::formatRatio(checkToHashRatio),
                        bench::verdict(ratio <= checkToHashRatio));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (sodium_init() < 0) {
        bench::note(QStringLiteral("libsodium did not start"));
        return 1;
    }
    onlineupdate updater;

    for (const int entries : {10, 1000, targetEntries}) {
        const QByteArray bytes = manifest(entries);
        updater.manifestSource().putForTest(bytes, true);

        const QString expected = wantedId + QStringLiteral(" / 1.05");
        if (updater.availableUpdateText(wantedId) != expected) {
            bench::note(QStringLiteral("lookup did not find the last entry of %1").arg(entries));
            return 1;
        }

        const auto lookup = [&] { bench::consume(updater.availableUpdateText(wantedId).size()); };
        const auto pass = [&] { plainPass(bytes); };
        const auto [figure, baseline] = bench::compare(lookup, pass, repetitions,
                                                       bench::Clock::ThreadCpu);
        const QString name = QStringLiteral("manifest lookup, %L1 entries (%2 KiB)")
                                 .arg(entries)
                                 .arg(bytes.size() / 1024.0, 0, 'f', 1);
        bench::describe(name, figure, baseline);

        const double ratio = figure.median() / baseline.median();
        const bool hasTarget = entries == targetEntries;
        bench::printRow(name, bench::formatNs(figure.median()),
                        QStringLiteral("QXmlStreamReader pass ")
                            + bench::formatNs(baseline.median()),
                        bench::formatRatio(ratio),
                        hasTarget ? QStringLiteral("<= 3x") : QStringLiteral("-"),
                        hasTarget ? bench::verdict(ratio <= targetRatio) : QStringLiteral("-"));
        if (entries == targetEntries) {
            if (!parsedManifestRows(bytes))
                return 1;
            signatureCheckRows(bytes);
        }
    }
    return 0;
}
