/*
 * Tests the path that decides whether a signed manifest is accepted. Public keys are pinned
 * through the system settings or built in, a minisign signature is checked against them, and its
 * trusted comment supplies a serial and an expiry time. ManifestSignatureCheck joins these with a
 * store of the highest serial accepted for each key: check judges without writing, and remember
 * then records an accepted result. The other tests take the parts singly: the parsing of the
 * comment, the loading of keys from the settings files, and the store's file. The key pairs are
 * made once in initTestCase and shared by the tables and the tests.
 */
#include "isolatedsettings.h"
#include "manifestkeys.h"
#include "manifestserialstore.h"
#include "manifestsignaturecheck.h"
#include "minisignsignature.h"
#include "minisigner.h"
#include "trustedcomment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

// Keys and signatures come from the real minisign, made afresh for each run.
class ManifestSignatureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void check_data();
    void check();
    void trustedComment_data();
    void trustedComment();
    void keys_data();
    void keys();
    void serialStore();

private:
    // Filled by initTestCase, which runs before the data functions that read key ids and public
    // lines from it. Pairs 0 and 1 get pinned in some rows, pair 2 in none.
    Minisigner minisign;
};

namespace {

const QByteArray manifest =
    QByteArrayLiteral("<manifest>\n  <model id=\"58012\" version=\"1.05\" "
                      "sha256=\"5a1e\"/>\n</manifest>\n");
// Stands for the contents accepted earlier, wherever a row needs a stored hash that differs from
// that of the manifest under test.
const QByteArray otherManifest = QByteArrayLiteral("<manifest/>\n");
const QString validComment = QStringLiteral("serial=5 expires=2099-01-01T00:00:00Z");
// A fixed time in UTC, handed to the check as its clock, so no row depends on the day or time zone
// of the run.
const QDateTime checkTime(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);
// The same group and key that iniWithKeys writes out by hand.
const QString keysKey = QStringLiteral("UpdateService/manifestKeys");

// Gives the raw 32 bytes, not hex text; this is the form the store takes and returns.
QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// A file that cannot be opened reads as empty, just like an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the missing directories first and replaces earlier contents. Empty data still creates the
// file and counts as success.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Grows the untrusted comment, which no signature covers, to make the file `size` bytes.
QByteArray paddedTo(const QByteArray &signatureFile, int size)
{
    // The extra bytes go in front of the first line break, at the end of the untrusted comment. A
    // file of 300 bytes padded to 4096 gets 3796 of them. The size must not be below the file's
    // own.
    QByteArray padded = signatureFile;
    padded.insert(padded.indexOf('\n'), QByteArray(size - signatureFile.size(), 'x'));
    return padded;
}

// Null stands for a key without an accepted serial, so the tables can write "none" and a serial in
// one text column; a stored 0 would still read as "0".
QString storedSerial(const ManifestSerialStore &store, const QString &keyId)
{
    const std::optional<ManifestSerialStore::Accepted> accepted = store.accepted(keyId);
    return accepted ? QString::number(accepted->serial) : QString();
}

// An administrator's settings file, as written by hand.
QByteArray iniWithKeys(const QString &value)
{
    // The value goes in as it is, without quoting or escaping. That lets rows test how the
    // settings format itself treats a bare comma and a quoted one. A null value gives an empty
    // file.
    return value.isNull() ? QByteArray()
                          : "[UpdateService]\nmanifestKeys=" + value.toUtf8() + '\n';
}

} // namespace

void ManifestSignatureTest::initTestCase()
{
    // Without the tool no keys can be made. Skipping here skips the whole run instead of letting
    // each test fail.
    const QString missing = Minisigner::unavailableReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    // Two keys to pin, and one that never is.
    QVERIFY2(minisign.makeKeys(3), qPrintable(minisign.errorString()));
}

void ManifestSignatureTest::check_data()
{
    // Signer and pinned are indexes into the key pairs made in initTestCase.
    QTest::addColumn<int>("signer");
    QTest::addColumn<QList<int>>("pinned");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("change"); // what happens to the signed manifest or signature
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("storedBefore"); // the signer's accepted serial, empty for none
    QTest::addColumn<QByteArray>("storedFor");  // the manifest accepted with it
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason");
    // What the store holds for the signer after remember: 5 in accepted rows, and the earlier
    // value in refused ones.
    QTest::addColumn<QString>("storedAfter");

    const QList<int> first{0};
    const QString none;
    // The same moment as checkTime, for the two rows at the edge of expiry.
    const QString expiry = QStringLiteral("serial=5 expires=2030-06-01T12:00:00Z");
    // clang-format off
    QTest::newRow("valid")
        << 0 << first << false << validComment << none << checkTime << none << manifest
        << true << none << "5";
    QTest::newRow("higher serial than accepted")
        << 0 << first << false << validComment << none << checkTime << "4" << otherManifest
        << true << none << "5";
    QTest::newRow("one byte of the manifest changed")
        << 0 << first << false << validComment << "manifest byte" << checkTime << "4"
        << otherManifest << false << "bad signature" << "4";
    // The reason names the key id. It is taken from the generated pair, since the ids change with
    // each run.
    QTest::newRow("signed by an unpinned key")
        << 2 << first << false << validComment << none << checkTime << none << manifest
        << false << "unknown key " + minisign.keys().at(2).id << none;
    // The signature is genuine and from a pinned key, so the format alone must be enough to refuse
    // it.
    QTest::newRow("legacy format")
        << 0 << first << true << validComment << none << checkTime << "4" << otherManifest
        << false << "legacy signature format" << "4";
    // The altered comment claims serial 9, which would pass against the stored 4. Only the
    // signature over the trusted comment stands in the way.
    QTest::newRow("trusted comment changed")
        << 0 << first << false << validComment << "comment" << checkTime << "4" << otherManifest
        << false << "bad trusted comment signature" << "4";
    // Serial and expiry are both required; this row and the next each leave one out and get the
    // same reason.
    QTest::newRow("expiry without serial")
        << 0 << first << false << "expires=2099-01-01T00:00:00Z" << none << checkTime << "4"
        << otherManifest << false << "no serial or expiry in the trusted comment" << "4";
    QTest::newRow("serial without expiry")
        << 0 << first << false << "serial=5" << none << checkTime << none << manifest
        << false << "no serial or expiry in the trusted comment" << none;
    // The expiry moment itself counts as expired. The next row, one second earlier, is still
    // accepted.
    QTest::newRow("expired")
        << 0 << first << false << expiry << none << checkTime << "4" << otherManifest
        << false << "expired on 2030-06-01T12:00:00Z" << "4";
    QTest::newRow("one second before expiry")
        << 0 << first << false << expiry << none << checkTime.addSecs(-1) << "4"
        << otherManifest << true << none << "5";
    // Serial 5 comes after 7 has been accepted, so an older manifest cannot return, although its
    // signature is good and it has not expired.
    QTest::newRow("serial lower than accepted")
        << 0 << first << false << validComment << none << checkTime << "7" << otherManifest
        << false << "serial 5 is older than 7 already accepted" << "7";
    // An equal serial is judged by the stored hash: other contents are refused here, while the
    // same contents pass in the next row. That lets an unchanged manifest be fetched again and
    // again.
    QTest::newRow("equal serial, other bytes")
        << 0 << first << false << validComment << none << checkTime << "5" << otherManifest
        << false << "serial 5 reused for other contents" << "5";
    QTest::newRow("equal serial, same bytes")
        << 0 << first << false << validComment << none << checkTime << "5" << manifest
        << true << none << "5";
    QTest::newRow("missing signature")
        << 0 << first << false << validComment << "missing" << checkTime << "4"
        << otherManifest << false << "no signature" << "4";
    // 4096 bytes is the largest size read as a signature. The padding lies outside what is signed,
    // so this file is refused for its size alone and the one a byte shorter is accepted.
    QTest::newRow("signature of 4097 bytes")
        << 0 << first << false << validComment << "4097 bytes" << checkTime << "4"
        << otherManifest << false << "not a minisign signature" << "4";
    QTest::newRow("signature of 4096 bytes")
        << 0 << first << false << validComment << "4096 bytes" << checkTime << "4"
        << otherManifest << true << none << "5";
    QTest::newRow("not a minisign file")
        << 0 << first << false << validComment << "error page" << checkTime << "4"
        << otherManifest << false << "not a minisign signature" << "4";
    // One good signature from any of the pinned keys is enough, and it need not be the first.
    QTest::newRow("two pinned keys, signed by the second")
        << 1 << QList<int>{0, 1} << false << validComment << none << checkTime << "4"
        << otherManifest << true << none << "5";
    // clang-format on
}

void ManifestSignatureTest::check()
{
    QFETCH(int, signer);
    QFETCH(QList<int>, pinned);
    QFETCH(bool, legacy);
    QFETCH(QString, comment);
    QFETCH(QString, change);
    QFETCH(QDateTime, now);
    QFETCH(QString, storedBefore);
    QFETCH(QByteArray, storedFor);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    QFETCH(QString, storedAfter);

    // Must be in place before ManifestKeys::load reads the settings, so that the keys come from
    // the row and not from the machine.
    IsolatedSettings settings;
    QStringList pinnedLines;
    for (const int pair : pinned)
        pinnedLines << minisign.keys().at(pair).publicLine;
    // More than one key is stored as a single text joined by commas, which the loader takes apart
    // again.
    settings.setSystem(keysKey, pinnedLines.join(QLatin1Char(',')));
    QString warnings;
    QTextStream warningStream(&warnings);
    const ManifestKeys keys = ManifestKeys::load(warningStream, QString());
    // No warning and a matching count show that the keys were really pinned, so a refusal further
    // down cannot stem from a key that failed to load.
    QCOMPARE(warnings, QString());
    QCOMPARE(keys.keys().size(), pinned.size());

    // The signature is made over the unchanged manifest; the row's change comes afterwards, as
    // damage on the way would.
    QByteArray signature = minisign.sign(manifest, signer, comment, legacy);
    QVERIFY(!signature.isEmpty());
    QByteArray presented = manifest;
    // Byte 10 is the line break after <manifest>, and flipping its lowest bit turns 0x0A into
    // 0x0B, so the length stays the same. A change name that no branch knows fails the row at the
    // end instead of testing nothing.
    if (change == QLatin1String("manifest byte"))
        presented[10] = char(presented.at(10) ^ 0x01);
    else if (change == QLatin1String("comment"))
        signature.replace("serial=5", "serial=9");
    else if (change == QLatin1String("missing"))
        signature.clear();
    else if (change == QLatin1String("4097 bytes"))
        signature = paddedTo(signature, 4097);
    else if (change == QLatin1String("4096 bytes"))
        signature = paddedTo(signature, 4096);
    else if (change == QLatin1String("error page"))
        signature = "<html><body>502 Bad Gateway</body></html>\n";
    else
        QVERIFY2(change.isEmpty(), qPrintable(change));

    // Serials count per key: another key's high one stands in no row's way.
    QTemporaryDir storeDir;
    ManifestSerialStore store(storeDir.filePath(QStringLiteral("serials")));
    QString error;
    const QString signerId = minisign.keys().at(signer).id;
    // Pair 1 for signer 0, and pair 0 for signers 1 and 2, so it is never the signer itself.
    const QString otherId = minisign.keys().at(signer == 0 ? 1 : 0).id;
    // If serials were compared across keys, 99 would make each manifest with serial 5 look
    // outdated.
    QVERIFY(store.remember(otherId, {99, sha256(otherManifest)}, &error));
    if (!storedBefore.isEmpty())
        QVERIFY(store.remember(signerId, {storedBefore.toULongLong(), sha256(storedFor)}, &error));
    // The bytes of the whole file, so that any write is noticed, even one that leaves the signer's
    // serial as it was.
    const QByteArray storeBefore = readFile(store.path());

    int clockReadings = 0;
    // The clock is passed in as a function and must be read exactly once per check, in refused
    // rows too. The lambda refers to locals, which outlive the check.
    const ManifestSignatureCheck signatureCheck(keys, store, [&] {
        ++clockReadings;
        return now;
    });
    const ManifestSignatureResult result = signatureCheck.check(presented, signature);
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.accepted, accepted);
    QCOMPARE(clockReadings, 1);
    // check itself must not write, whatever its verdict. A serial is recorded only by the separate
    // call to remember.
    QCOMPARE(readFile(store.path()), storeBefore);

    // A refused result must not be recorded and gives false. An accepted one gives true, also when
    // serial and contents are already stored.
    const bool remembered = signatureCheck.remember(result, &error);
    QCOMPARE(remembered, accepted);
    if (accepted) {
        QCOMPARE(result.keyId, signerId);
        // The stored hash is what later tells a repeated manifest from a serial used again for
        // other contents.
        QCOMPARE(store.accepted(signerId)->manifestSha256, sha256(manifest));
    } else {
        QCOMPARE(readFile(store.path()), storeBefore);
    }
    QCOMPARE(storedSerial(store, signerId), storedAfter);
    // Recording the signer's serial must leave the other key's entry in the file.
    QCOMPARE(storedSerial(store, otherId), QStringLiteral("99"));
}

// Serial and expiry are parsed independently: a fault in one leaves 0 or an invalid time for it,
// while the other keeps its value. hasPolicy is true only when both were read.
void ManifestSignatureTest::trustedComment_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<bool>("hasPolicy");
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<QString>("expires");

    const quint64 maximum = std::numeric_limits<quint64>::max();
    const QString end = QStringLiteral("2099-01-01T00:00:00Z");
    QTest::newRow("spaces") << QByteArray("serial=5 expires=2099-01-01T00:00:00Z") << true
                            << quint64(5) << end;
    // Tokens are split at tabs as well as spaces and may come in any order; unknown ones, with or
    // without an equals sign, are passed over.
    QTest::newRow("tabs and other tokens")
        << QByteArray("signer=ci\texpires=2099-01-01T00:00:00Z\tserial=5 build=77 note")
        << true << quint64(5) << end;
    // This is 2^64 - 1, the largest value of the type, and it must not be mistaken for an
    // overflow.
    QTest::newRow("largest serial")
        << QByteArray("serial=18446744073709551615 expires=2099-01-01T00:00:00Z") << true
        << maximum << end;
    QTest::newRow("leading zeros")
        << QByteArray("serial=007 expires=2099-01-01T00:00:00Z") << true << quint64(7) << end;
    // One more than the largest value. It counts as no serial, instead of wrapping round to 0 and
    // passing as valid.
    QTest::newRow("serial overflows")
        << QByteArray("serial=18446744073709551616 expires=2099-01-01T00:00:00Z") << false
        << quint64(0) << end;
    QTest::newRow("negative serial") << QByteArray("serial=-1 expires=2099-01-01T00:00:00Z")
                                     << false << quint64(0) << end;
    // Only digits are taken: a plus sign is refused just like the minus sign above.
    QTest::newRow("signed serial") << QByteArray("serial=+5 expires=2099-01-01T00:00:00Z")
                                   << false << quint64(0) << end;
    QTest::newRow("empty serial") << QByteArray("serial= expires=2099-01-01T00:00:00Z")
                                  << false << quint64(0) << end;
    // A repeated key is ambiguous, so neither value is used, not even the first. The expiry is
    // still read.
    QTest::newRow("serial twice")
        << QByteArray("serial=5 serial=6 expires=2099-01-01T00:00:00Z") << false << quint64(0)
        << end;
    QTest::newRow("expiry twice")
        << QByteArray("serial=5 expires=2099-01-01T00:00:00Z expires=2098-01-01T00:00:00Z")
        << false << quint64(5) << QString();
    // Keys are matched by case, so Serial is just an unknown token.
    QTest::newRow("key in other case")
        << QByteArray("Serial=5 expires=2099-01-01T00:00:00Z") << false << quint64(0) << end;
    // Only the form with seconds and a final Z is read. An offset is refused, not converted, and a
    // date alone is not completed with a time.
    QTest::newRow("offset instead of Z")
        << QByteArray("serial=5 expires=2099-01-01T00:00:00+01:00") << false << quint64(5)
        << QString();
    QTest::newRow("date only") << QByteArray("serial=5 expires=2099-01-01") << false
                               << quint64(5) << QString();
    // The form is right, but February 2099 has no 30th day; the date must not roll over into
    // March.
    QTest::newRow("no such day") << QByteArray("serial=5 expires=2099-02-30T00:00:00Z")
                                 << false << quint64(5) << QString();
    QTest::newRow("leap second") << QByteArray("serial=5 expires=2099-12-31T23:59:60Z")
                                 << false << quint64(5) << QString();
    QTest::newRow("empty") << QByteArray() << false << quint64(0) << QString();
}

void ManifestSignatureTest::trustedComment()
{
    QFETCH(QByteArray, comment);
    QFETCH(bool, hasPolicy);
    QFETCH(quint64, serial);
    QFETCH(QString, expires);

    const TrustedComment parsed = TrustedComment::parse(comment);
    QCOMPARE(parsed.hasPolicy(), hasPolicy);
    QCOMPARE(parsed.serial(), serial);
    // An invalid time is compared as an empty text. A valid one must turn back into exactly the
    // text it was read from.
    QCOMPARE(parsed.expires().isValid() ? TrustedComment::timeText(parsed.expires()) : QString(),
             expires);
}

void ManifestSignatureTest::keys_data()
{
    QTest::addColumn<QString>("system");             // the system-wide application file's value
    QTest::addColumn<QString>("systemOrganisation"); // Brevant.conf's, beside it
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("builtIn");
    // Whether manifests must be signed. It can be true with no ids at all, as the last row shows.
    QTest::addColumn<bool>("required");
    // The order matters: keys from the system settings come before the built-in one.
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("warning"); // with the files' names for <user> and <system>

    const QString none;
    const QString key0 = minisign.keys().at(0).publicLine;
    const QString key1 = minisign.keys().at(1).publicLine;
    const QString id0 = minisign.keys().at(0).id;
    const QString id1 = minisign.keys().at(1).id;
    // The placeholders are filled in by the test, because the paths exist only once its own
    // settings have been set up.
    const QString userIgnored = QStringLiteral(
        "Flashmate: ignoring UpdateService/manifestKeys in <user>: manifest keys are only taken "
        "from the system-wide settings\n");
    // clang-format off
    QTest::newRow("none")
        << none << none << none << none << false << QStringList() << none;
    QTest::newRow("system application file")
        << key0 << none << none << none << true << QStringList{id0} << none;
    QTest::newRow("system organisation-wide file")
        << none << key0 << none << none << true << QStringList{id0} << none;
    // The application's file wins outright; the two values are not merged.
    QTest::newRow("application file over organisation-wide")
        << key0 << key1 << none << none << true << QStringList{id0} << none;
    // A bare comma makes the settings format return a list, while the quoted form in the next row
    // returns one text with a comma in it. Both must give the same two keys.
    QTest::newRow("two keys, unquoted list")
        << key0 + ", " + key1 << none << none << none << true << QStringList{id0, id1} << none;
    QTest::newRow("two keys, quoted")
        << "\"" + key0 + "," + key1 + "\"" << none << none << none << true
        << QStringList{id0, id1} << none;
    QTest::newRow("built in")
        << none << none << none << key1 << true << QStringList{id1} << none;
    QTest::newRow("system and built in")
        << key0 << none << none << key1 << true << QStringList{id0, id1} << none;
    // A key both pinned and built in is kept once.
    QTest::newRow("same key twice")
        << key0 << none << none << key0 << true << QStringList{id0} << none;
    // A key in the user's own settings neither pins anything nor makes signatures required; it
    // only causes a warning.
    QTest::newRow("user settings only")
        << none << none << key0 << none << false << QStringList() << userIgnored;
    QTest::newRow("user beside system")
        << key0 << none << key1 << none << true << QStringList{id0} << userIgnored;
    // A value that is no key still makes signatures required. A slip in the settings file
    // therefore leads to no manifest being accepted, and not to the check being switched off.
    QTest::newRow("not a public key")
        << "RWQ=" << none << none << none << true << QStringList()
        << QStringLiteral("Flashmate: the manifest key \"RWQ=\" in <system> is not a minisign "
                          "public key; no manifest is accepted with it\n");
    // clang-format on
}

void ManifestSignatureTest::keys()
{
    QFETCH(QString, system);
    QFETCH(QString, systemOrganisation);
    QFETCH(QString, user);
    QFETCH(QString, builtIn);
    QFETCH(bool, required);
    QFETCH(QStringList, ids);
    QFETCH(QString, warning);

    IsolatedSettings settings;
    // The three files are written directly, not through the settings class, so that quotes and
    // commas reach the loader as an administrator would type them. A null column gives an empty
    // file.
    QVERIFY(writeFile(settings.systemFile(), iniWithKeys(system)));
    QVERIFY(writeFile(settings.systemOrganisationFile(), iniWithKeys(systemOrganisation)));
    QVERIFY(writeFile(settings.userFile(), iniWithKeys(user)));
    const QString expectedWarning =
        QString(warning)
            .replace(QLatin1String("<user>"), settings.userFile())
            .replace(QLatin1String("<system>"), settings.systemFile());
    // Each warning is also a line of the update log.
    if (!user.isEmpty()) {
        // ignoreMessage also demands the message: the test fails if it never comes. It has to be
        // set up before load, which writes the line.
        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable(QStringLiteral("Manifest keys in %1 ignored: only the "
                                                       "system-wide settings pin them")
                                            .arg(settings.userFile())));
    } else if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^Manifest key \".*\" in %1 is "
                                                               "not a minisign public key$")
                                                    .arg(settings.systemFile())));
    }

    QString warnings;
    QTextStream warningStream(&warnings);
    const ManifestKeys keys = ManifestKeys::load(warningStream, builtIn);
    // Compared as a whole, so an unexpected extra warning fails the row as well.
    QCOMPARE(warnings, expectedWarning);
    QCOMPARE(keys.required(), required);
    QStringList found;
    for (const MinisignPublicKey &key : keys.keys())
        found << key.idText();
    // Comparing lists checks the order and the absence of duplicates along with the ids.
    QCOMPARE(found, ids);

    if (!required)
        QCOMPARE(keys.description(),
                 QStringLiteral("Manifest signatures not checked: no key pinned"));
    else if (ids.size() == 2)
        QCOMPARE(keys.description(),
                 QStringLiteral("Manifest signatures required: 2 pinned keys: %1, %2")
                     .arg(ids.at(0), ids.at(1)));
}

void ManifestSignatureTest::serialStore()
{
    QTemporaryDir dir;
    // The file is made where nothing was yet, and the owner's alone whatever the umask.
    const QString path = dir.filePath(QStringLiteral("not/yet/serials"));
    ManifestSerialStore store(path);
    // Asking before the file or its directories exist is no error; it just finds nothing.
    QCOMPARE(storedSerial(store, QStringLiteral("0123456789ABCDEF")), QString());
    QString error;
    // With a mask of 0 the system takes no permission bits away, so 0600 can only come from the
    // store. The mask belongs to the whole process and is put back before the next check, which
    // could leave the function early.
    const mode_t previousMask = ::umask(0);
    const bool remembered =
        store.remember(QStringLiteral("0123456789ABCDEF"), {5, sha256(manifest)}, &error);
    ::umask(previousMask);
    QVERIFY2(remembered, qPrintable(error));
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits and keeps the permissions with the three special bits, so
    // none of those may be set either.
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    // Each key keeps its own, and a serial never goes down.
    QVERIFY(store.remember(QStringLiteral("FEDCBA9876543210"), {3, sha256(otherManifest)},
                           &error));
    // Serial 4 after 5 is reported as success but changes nothing: serial and hash both stay those
    // of 5. The hash must not be swapped alone, or the manifest with serial 5 would seem to have
    // other contents.
    QVERIFY(store.remember(QStringLiteral("0123456789ABCDEF"), {4, sha256(otherManifest)},
                           &error));
    QCOMPARE(storedSerial(store, QStringLiteral("0123456789ABCDEF")), QStringLiteral("5"));
    QCOMPARE(store.accepted(QStringLiteral("0123456789ABCDEF"))->manifestSha256,
             sha256(manifest));
    QCOMPARE(storedSerial(store, QStringLiteral("FEDCBA9876543210")), QStringLiteral("3"));
    // Looked at again because the later writes must not loosen the permissions of the file.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    // A damaged line costs that line only.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    // The first line has a key id and a serial but no valid hash, the second has no fields at all.
    // They are appended directly, past the store's own writing.
    file.write("0011223344556677 12 not-hex\ngarbage\n");
    // Closing flushes the lines to the file before the store reads it.
    file.close();
    QCOMPARE(storedSerial(store, QStringLiteral("0011223344556677")), QString());
    QCOMPARE(storedSerial(store, QStringLiteral("0123456789ABCDEF")), QStringLiteral("5"));
    // A key whose line was damaged can be recorded afresh, and writing it must carry the intact
    // entries of the other keys along.
    QVERIFY(store.remember(QStringLiteral("0011223344556677"), {12, sha256(manifest)}, &error));
    QCOMPARE(storedSerial(store, QStringLiteral("0011223344556677")), QStringLiteral("12"));
    QCOMPARE(storedSerial(store, QStringLiteral("FEDCBA9876543210")), QStringLiteral("3"));
}

// A core application without a GUI is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(ManifestSignatureTest)
#include "tst_manifestsignature.moc"
