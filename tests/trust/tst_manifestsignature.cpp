/*
 * Drives the manifest signature check from end to end: settings files pin keys and set a floor, a
 * signed manifest is judged, and the accepted serial goes into a store on disk. The table-driven
 * tests write their files first, then load ManifestKeys, then call check() and lastly remember(),
 * because the loaded keys and the store's content decide the verdict. Reasons and warnings are
 * compared as whole texts, so rewording a message means changing the rows too. Paths known only at
 * run time stand in the rows as placeholders such as <store>. Smaller tests cover the trusted
 * comment's parser, key collection and the store alone.
 */
#include "environmentoverride.h"
#include "isolatedsettings.h"
#include "manifestkeys.h"
#include "manifestserialstore.h"
#include "manifestsignaturecheck.h"
#include "minisignsignature.h"
#include "minisigner.h"
#include "systemwidesettings.h"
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
    // QtTest runs this slot before the others, and runs a slot named x_data to fill the table for
    // x. The data functions can therefore already use the keys made here.
    void initTestCase();
    void check_data();
    void check();
    void trustedComment_data();
    void trustedComment();
    void keys_data();
    void keys();
    void keysFromEveryFolder_data();
    void keysFromEveryFolder();
    void serialFloor_data();
    void serialFloor();
    void unreadableSystemFile_data();
    void unreadableSystemFile();
    void serialStore();
    void checkKeepsTheCallersBytes();

private:
    // Shared by all the tests. Rows name a key by its index in keys(), so the order in which the
    // keys were made has to stay fixed during a run.
    Minisigner minisign;
};

namespace {

// The "manifest byte" change in check() flips a bit at index 10, which is the first line break
// here. A manifest shorter than 11 bytes would break that row.
const QByteArray manifest =
    QByteArrayLiteral("<manifest>\n  <model id=\"58012\" version=\"1.05\" "
                      "sha256=\"5a1e\"/>\n</manifest>\n");
// Stands for whatever was accepted earlier. It only has to differ from manifest, so that the two
// SHA-256 values differ.
const QByteArray otherManifest = QByteArrayLiteral("<manifest/>\n");
// Serial 5 is the number the rows are built around: stored serials and floors of 4, 5, 6 or 7 lie
// just below, at or above it.
const QString validComment = QStringLiteral("serial=5 expires=2099-01-01T00:00:00Z");
// The same instant as the expiry used in check_data(), which puts the "expired" row exactly on the
// boundary.
const QDateTime checkTime(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);
const QString keysKey = QStringLiteral("UpdateService/manifestKeys");

// Gives the 32 raw bytes, the form that remember() takes. The store's file holds them as 64 hex
// digits, hence the toHex() where a test writes or compares that file.
QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// A file that cannot be opened reads as empty. Comparisons before and after a call thus also work
// while the store does not exist yet.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders as needed. Empty data succeeds as well, since 0 bytes written equals
// size 0, and leaves an empty file: the "empty" store and the unset settings files in keys()
// depend on that.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Grows the untrusted comment, which no signature covers, to make the file `size` bytes.
QByteArray paddedTo(const QByteArray &signatureFile, int size)
{
    // Works on a copy; the signature passed in stays as minisign wrote it.
    QByteArray padded = signatureFile;
    // The filler goes in front of the first line break, so the line count stays the same. A file
    // of 300 bytes grown to 4096 gets 3796 letters; `size` must not be below the present size.
    padded.insert(padded.indexOf('\n'), QByteArray(size - signatureFile.size(), 'x'));
    return padded;
}

// The serial the store holds, "none" before any, or its problem.
QString storedSerial(const ManifestSerialStore &store)
{
    // Reads once, so that the problem and the serial belong to the same state of the file.
    const ManifestSerialStore::Reading reading = store.read();
    if (!reading.problem.isEmpty())
        return reading.problem;
    // A store that reads well but holds no serial is no problem, just "none".
    return reading.accepted ? QString::number(reading.accepted->serial) : QStringLiteral("none");
}

// An administrator's settings file, as written by hand.
QByteArray iniWithKeys(const QString &value)
{
    // A null value gives no text at all, not an empty key. The value is written without quoting or
    // escaping, so a row decides for itself whether a comma stands inside quotes.
    return value.isNull() ? QByteArray()
                          : "[UpdateService]\nmanifestKeys=" + value.toUtf8() + '\n';
}

} // namespace

void ManifestSignatureTest::initTestCase()
{
    // A skip here also skips every test after it, including the data functions that would ask for
    // keys that were not made.
    const QString missing = Minisigner::unavailableReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    // Two keys to pin, and one that never is.
    QVERIFY2(minisign.makeKeys(3), qPrintable(minisign.errorString()));
}

// Each row gives the signing key, the pinned keys, the clock and the store's earlier state, then
// the expected verdict, reason and stored serial. Many refusal rows start from serial 4, which
// serial 5 would replace, so a store still at 4 shows that the refusal recorded nothing.
void ManifestSignatureTest::check_data()
{
    QTest::addColumn<int>("signer");
    // Indexes into minisign.keys(), like "signer", not key ids.
    QTest::addColumn<QList<int>>("pinned");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("change"); // what happens to the signed manifest or signature
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("storedBefore"); // the accepted serial, empty for none
    QTest::addColumn<QByteArray>("storedFor");  // the manifest accepted with it
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("storedAfter"); // "none" for no serial

    const QList<int> first{0};
    // A null string, which reads as "no change", "nothing stored" or "no reason" depending on the
    // column.
    const QString none;
    // Equal to checkTime to the second.
    const QString expiry = QStringLiteral("serial=5 expires=2030-06-01T12:00:00Z");
    // clang-format off
    QTest::newRow("valid")
        << 0 << first << false << validComment << none << checkTime << none << manifest
        << true << none << "5";
    // Serial 5 is above the stored 4, so other contents are fine, and the store moves on to 5.
    QTest::newRow("higher serial than accepted")
        << 0 << first << false << validComment << none << checkTime << "4" << otherManifest
        << true << none << "5";
    // The serial would have passed, 5 being above 4, so the changed byte alone causes the refusal.
    QTest::newRow("one byte of the manifest changed")
        << 0 << first << false << validComment << "manifest byte" << checkTime << "4"
        << otherManifest << false << "bad signature" << "4";
    // The signature itself is good. The reason carries the id of the signing key, which is why the
    // row asks minisign for it.
    QTest::newRow("signed by an unpinned key")
        << 2 << first << false << validComment << none << checkTime << none << manifest
        << false << "unknown key " + minisign.keys().at(2).id << "none";
    // The key is pinned and the serial is high enough; the format by itself is enough to refuse.
    QTest::newRow("legacy format")
        << 0 << first << true << validComment << none << checkTime << "4" << otherManifest
        << false << "legacy signature format" << "4";
    // The serial in the comment is altered after signing. The signature over the manifest still
    // fits, so only the second signature, which covers the trusted comment, can catch it.
    QTest::newRow("trusted comment changed")
        << 0 << first << false << validComment << "comment" << checkTime << "4" << otherManifest
        << false << "bad trusted comment signature" << "4";
    QTest::newRow("expiry without serial")
        << 0 << first << false << "expires=2099-01-01T00:00:00Z" << none << checkTime << "4"
        << otherManifest << false << "no serial or expiry in the trusted comment" << "4";
    QTest::newRow("serial without expiry")
        << 0 << first << false << "serial=5" << none << checkTime << none << manifest
        << false << "no serial or expiry in the trusted comment" << "none";
    // The clock stands exactly at the expiry, and that already counts as expired.
    QTest::newRow("expired")
        << 0 << first << false << expiry << none << checkTime << "4" << otherManifest
        << false << "expired on 2030-06-01T12:00:00Z" << "4";
    // At 11:59:59 the same comment is still good, which fixes the boundary from the other side.
    QTest::newRow("one second before expiry")
        << 0 << first << false << expiry << none << checkTime.addSecs(-1) << "4"
        << otherManifest << true << none << "5";
    QTest::newRow("serial lower than accepted")
        << 0 << first << false << validComment << none << checkTime << "7" << otherManifest
        << false << "serial 5 is older than 7 already accepted" << "7";
    // With equal serials the SHA-256 decides. The store has 5 with the hash of otherManifest, so
    // manifest may not use 5 again.
    QTest::newRow("equal serial, other bytes")
        << 0 << first << false << validComment << none << checkTime << "5" << otherManifest
        << false << "serial 5 reused for other contents" << "5";
    // Fetching the very same manifest again has to stay possible, so an equal serial with an equal
    // hash passes.
    QTest::newRow("equal serial, same bytes")
        << 0 << first << false << validComment << none << checkTime << "5" << manifest
        << true << none << "5";
    // Empty signature bytes have a reason of their own, apart from that for bytes in the wrong
    // format.
    QTest::newRow("missing signature")
        << 0 << first << false << validComment << "missing" << checkTime << "4"
        << otherManifest << false << "no signature" << "4";
    // The padding sits in the untrusted comment and breaks no signature. Only the size refuses
    // this file, one byte over the limit.
    QTest::newRow("signature of 4097 bytes")
        << 0 << first << false << validComment << "4097 bytes" << checkTime << "4"
        << otherManifest << false << "not a minisign signature" << "4";
    // The limit is inclusive: 4096 bytes still pass.
    QTest::newRow("signature of 4096 bytes")
        << 0 << first << false << validComment << "4096 bytes" << checkTime << "4"
        << otherManifest << true << none << "5";
    QTest::newRow("not a minisign file")
        << 0 << first << false << validComment << "error page" << checkTime << "4"
        << otherManifest << false << "not a minisign signature" << "4";
    // The signer is the second in the list, so a check that looked only at the first pinned key
    // would fail here.
    QTest::newRow("two pinned keys, signed by the second")
        << 1 << QList<int>{0, 1} << false << validComment << none << checkTime << "4"
        << otherManifest << true << none << "5";
    // One floor for every pinned key: during a rotation the old key's older manifest is
    // refused after the new key's (the store does not tell which key signed).
    QTest::newRow("older serial than one accepted with the other key")
        << 0 << QList<int>{0, 1} << false << validComment << none << checkTime << "10"
        << otherManifest << false << "serial 5 is older than 10 already accepted" << "10";
    // clang-format on
}

// The store and the system-wide floor on their own: what stands in the serial's way.
void ManifestSignatureTest::serialFloor_data()
{
    QTest::addColumn<QString>("store");     // how the store is found
    // The first entry goes into the application file, the second into the organisation file; an
    // empty list sets no floor.
    QTest::addColumn<QStringList>("minima"); // minimumManifestSerial in the system-wide files
    QTest::addColumn<QString>("userMinimum");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // <store>: the store's path
    QTest::addColumn<QString>("storedAfter");

    const QString none;
    // Used both as the expected reason and as the expected text from storedSerial(), which returns
    // the store's problem when it has one. serialFloor() fills in the path.
    const QString cannotRead = QStringLiteral("the store of accepted serials <store> cannot be "
                                              "read: ");
    // clang-format off
    QTest::newRow("missing store, no floor")
        << "missing" << QStringList() << none << true << none << "5";
    // The floor is inclusive: 5 is not below 5.
    QTest::newRow("missing store, floor at the serial")
        << "missing" << QStringList{"5"} << none << true << none << "5";
    // With 6 as the floor, 5 is refused although the store holds nothing that speaks against it.
    QTest::newRow("missing store, floor above the serial")
        << "missing" << QStringList{"6"} << none << false
        << "serial 5 is below the minimum 6 of the system-wide settings" << "none";
    // The files give 6 and 2, and 6 counts. If the file read last won, the floor would be 2 and
    // serial 5 would pass.
    QTest::newRow("the highest floor of two files counts")
        << "missing" << QStringList{"6", "2"} << none << false
        << "serial 5 is below the minimum 6 of the system-wide settings" << "none";
    // Were the user's 0 taken in place of the 6, serial 5 would be accepted.
    QTest::newRow("a user's floor lowers nothing")
        << "missing" << QStringList{"6"} << "0" << false
        << "serial 5 is below the minimum 6 of the system-wide settings" << "none";
    // Were the user's 9 counted, serial 5 would be refused.
    QTest::newRow("a user's floor raises nothing")
        << "missing" << QStringList() << "9" << true << none << "5";
    // Serial 5 clears the floor of 3 and then fails against the stored 7, so the reason comes from
    // the store.
    QTest::newRow("floor below the store's serial")
        << "serial 7" << QStringList{"3"} << none << false
        << "serial 5 is older than 7 already accepted" << "7";
    QTest::newRow("store is a folder")
        << "folder" << QStringList() << none << false
        << cannotRead + "file to open is a directory"
        << cannotRead + "file to open is a directory";
    QTest::newRow("store is damaged")
        << "damaged" << QStringList() << none << false << cannotRead + "it is damaged"
        << cannotRead + "it is damaged";
    // Unlike a missing store, which is an ordinary first use, an empty file counts as unreadable
    // and refuses everything.
    QTest::newRow("store is empty")
        << "empty" << QStringList() << none << false << cannotRead + "it is empty"
        << cannotRead + "it is empty";
    // Opening the link fails as it would for a missing file, yet this must not pass for a first
    // use: something does stand at that path.
    QTest::newRow("store is a link to nowhere")
        << "dangling link" << QStringList() << none << false
        << cannotRead + "No such file or directory" << cannotRead + "No such file or directory";
    // What earlier versions kept per key: the highest serial of any key counts.
    QTest::newRow("per-key lines of an earlier version")
        << "per-key lines 3 7" << QStringList() << none << false
        << "serial 5 is older than 7 already accepted" << "7";
    // The higher of 3 and 4 is still below 5, so the manifest passes, and the old lines do not
    // hinder storing the new serial.
    QTest::newRow("per-key lines below the serial")
        << "per-key lines 3 4" << QStringList() << none << true << none << "5";
    // clang-format on
}

// Sets up one state of the floor and the store, then judges the same well-signed manifest with
// serial 5. The signature, key and expiry are good in every row, so the outcome depends on the
// serial alone.
void ManifestSignatureTest::serialFloor()
{
    QFETCH(QString, store);
    QFETCH(QStringList, minima);
    QFETCH(QString, userMinimum);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    QFETCH(QString, storedAfter);

    // While this lives, its own folder takes the place of /etc/xdg, as keysFromEveryFolder()
    // checks. It has to exist before anything is set or loaded.
    IsolatedSettings settings;
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    const QString minimumKey = QLatin1String(ManifestKeys::minimumSerialKey);
    if (!minima.isEmpty())
        settings.setSystem(minimumKey, minima.at(0));
    if (minima.size() > 1)
        settings.setSystemOrganisation(minimumKey, minima.at(1));
    if (!userMinimum.isEmpty())
        settings.setUser(minimumKey, userMinimum);
    QString warnings;
    QTextStream warningStream(&warnings);
    // The second argument is the built-in key list, left empty here, so the pinned key comes from
    // the settings alone.
    const ManifestKeys keys = ManifestKeys::load(warningStream, QString());
    // This holds for the rows with a user's floor too: it is ignored without a word, while a
    // user's keys bring a warning in keys().
    QCOMPARE(warnings, QString());

    QTemporaryDir storeDir;
    const QString path = storeDir.filePath(QStringLiteral("serials"));
    const QByteArray otherSha = sha256(otherManifest).toHex();
    if (store == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (store == QLatin1String("damaged")) {
        // The first line alone would be a good store with serial 7. One bad line makes the whole
        // file unreadable; the good line is not used on its own.
        QVERIFY(writeFile(path, "7 " + otherSha + "\ngarbage\n"));
    } else if (store == QLatin1String("empty")) {
        QVERIFY(writeFile(path, QByteArray()));
    } else if (store == QLatin1String("dangling link")) {
        // The link's target is never made, so the link exists while opening it fails.
        QVERIFY(QFile::link(storeDir.filePath(QStringLiteral("gone")), path));
    } else if (store.startsWith(QLatin1String("serial "))) {
        // Drops the seven characters of "serial ", so "serial 7" writes a line with 7 and the hash
        // of otherManifest.
        QVERIFY(writeFile(path, store.mid(7).toLatin1() + ' ' + otherSha + '\n'));
    } else if (store.startsWith(QLatin1String("per-key lines "))) {
        // Drops the fourteen characters of "per-key lines "; "3 7" then gives one serial for each
        // of the two lines.
        const QStringList serials = store.mid(14).split(QLatin1Char(' '));
        // The older layout puts a key id of 16 hex digits in front of the serial and the hash.
        QVERIFY(writeFile(path, "0123456789ABCDEF " + serials.at(0).toLatin1() + ' ' + otherSha
                                    + "\nFEDCBA9876543210 " + serials.at(1).toLatin1() + ' '
                                    + otherSha + '\n'));
    } else {
        // A misspelt store name in a row fails here and does not pass quietly as a missing store.
        QCOMPARE(store, QStringLiteral("missing"));
    }
    ManifestSerialStore serials(path);
    reason.replace(QLatin1String("<store>"), path);
    storedAfter.replace(QLatin1String("<store>"), path);

    // The clock is passed in as a function, so the verdict does not depend on the day the test
    // runs.
    const ManifestSignatureCheck signatureCheck(keys, serials, [] { return checkTime; });
    const ManifestSignatureResult result =
        signatureCheck.check(manifest, minisign.sign(manifest, 0, validComment));
    // Compared before the verdict: the first mismatch ends the test, and the text says more than
    // true or false.
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.accepted, accepted);
    QString error;
    // remember() returns false for a refused result, so one comparison serves both kinds of row.
    QCOMPARE(signatureCheck.remember(result, &error), accepted);
    QCOMPARE(storedSerial(serials), storedAfter);
}

// A system-wide file that cannot be read may pin a key or a floor: nothing is taken then,
// whatever the signature, and the line says which file and why.
void ManifestSignatureTest::unreadableSystemFile_data()
{
    // Chooses the folder that gets both the readable key file and the damaged file.
    QTest::addColumn<QString>("where");  // the fixed folder or a folder of XDG_CONFIG_DIRS
    QTest::addColumn<QString>("file");   // "application" or "organisation"
    QTest::addColumn<QString>("damage"); // what the file is
    QTest::addColumn<QString>("problem");

    const QString directory = QStringLiteral("file to open is a directory");
    const QString format = QStringLiteral("it is not in the settings file format");
    // clang-format off
    QTest::newRow("/etc/xdg: application file is a folder")
        << "fixed" << "application" << "folder" << directory;
    QTest::newRow("/etc/xdg: organisation file is a folder")
        << "fixed" << "organisation" << "folder" << directory;
    // The file opens and reads well; it is the content that counts as unreadable.
    QTest::newRow("/etc/xdg: organisation file is no settings file")
        << "fixed" << "organisation" << "garbage" << format;
    QTest::newRow("/etc/xdg: application file is a link to nowhere")
        << "fixed" << "application" << "dangling link" << "No such file or directory";
    QTest::newRow("listed folder: application file is a folder")
        << "listed" << "application" << "folder" << directory;
    QTest::newRow("listed folder: organisation file is no settings file")
        << "listed" << "organisation" << "garbage" << format;
    // The file is in good format, but a floor that cannot be understood is handled like an
    // unreadable file. Ignoring it would quietly drop the administrator's minimum.
    QTest::newRow("/etc/xdg: a floor that is no number")
        << "fixed" << "organisation" << "floor"
        << "UpdateService/minimumManifestSerial is not a number";
    // clang-format on
}

void ManifestSignatureTest::unreadableSystemFile()
{
    QFETCH(QString, where);
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(QString, problem);

    IsolatedSettings settings;
    QTemporaryDir listed;
    EnvironmentOverride environment;
    // Set in every row. In the "fixed" rows the listed folder is simply empty and adds neither
    // keys nor problems.
    environment.set("XDG_CONFIG_DIRS", QFile::encodeName(listed.path()));
    // The key itself is readable, in /etc/xdg's application file or beside the damaged one.
    const QString folder = where == QLatin1String("fixed") ? settings.systemFolder()
                                                           : listed.path();
    // The key goes into whichever of the two files is not damaged: with "application" damaged it
    // is in Brevant.conf, otherwise in Brevant/Flashmate.conf.
    const QString keyFile = QDir(folder).filePath(
        file == QLatin1String("application") ? QStringLiteral("Brevant.conf")
                                             : QStringLiteral("Brevant/Flashmate.conf"));
    // The mirror image of keyFile. The application file lies one folder deeper, so that folder
    // must be made before a link can be placed there.
    const QString damaged = QDir(folder).filePath(
        file == QLatin1String("application") ? QStringLiteral("Brevant/Flashmate.conf")
                                             : QStringLiteral("Brevant.conf"));
    // With this key readable, the manifest below would be accepted if the damaged file were merely
    // passed over.
    QVERIFY(writeFile(keyFile, iniWithKeys(minisign.keys().at(0).publicLine)));
    if (damage == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(damaged));
    else if (damage == QLatin1String("garbage"))
        QVERIFY(writeFile(damaged, "\x01\x02 no [settings\n\"key=1\n"));
    else if (damage == QLatin1String("dangling link"))
        QVERIFY(QDir().mkpath(QFileInfo(damaged).path())
                && QFile::link(QDir(folder).filePath(QStringLiteral("gone")), damaged));
    else
        QVERIFY(writeFile(damaged, "[UpdateService]\nminimumManifestSerial=five\n"));
    // Both values go in with a single arg() call, so a percent sign in the path cannot be taken
    // for a place marker.
    const QString reason =
        QStringLiteral("the system-wide settings file %1 cannot be read: %2")
            .arg(damaged, problem);

    QString warnings;
    QTextStream warningStream(&warnings);
    const ManifestKeys keys = ManifestKeys::load(warningStream, QString());
    QCOMPARE(warnings,
             QStringLiteral("Flashmate: %1; every manifest is refused\n").arg(reason));
    // If this were false, the state would be the one described as "not checked: no key pinned",
    // and an unreadable file would switch the check off.
    QVERIFY(keys.required());
    QCOMPARE(keys.problem(), reason);
    QCOMPARE(keys.description(),
             QStringLiteral("Manifest signatures required: %1; every manifest is refused")
                 .arg(reason));

    // A manifest that would pass every other check.
    QTemporaryDir storeDir;
    ManifestSerialStore serials(storeDir.filePath(QStringLiteral("serials")));
    const ManifestSignatureCheck signatureCheck(keys, serials, [] { return checkTime; });
    const ManifestSignatureResult result =
        signatureCheck.check(manifest, minisign.sign(manifest, 0, validComment));
    QVERIFY(!result.accepted);
    // The settings problem is reported as the reason, word for word as in the warning and the
    // description.
    QCOMPARE(result.reason, reason);
    // remember() was not called; this shows that check() left the store alone.
    QCOMPARE(storedSerial(serials), QStringLiteral("none"));
}

// Signs the manifest first and alters the manifest or the signature afterwards, so each row
// departs from a good pair in one known way. It then checks separately that check() only judges
// and that remember() alone writes.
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

    IsolatedSettings settings;
    QStringList pinnedLines;
    for (const int pair : pinned)
        pinnedLines << minisign.keys().at(pair).publicLine;
    // Several keys go into one value separated by commas, a form that keys_data() covers as well.
    settings.setSystem(keysKey, pinnedLines.join(QLatin1Char(',')));
    QString warnings;
    QTextStream warningStream(&warnings);
    const ManifestKeys keys = ManifestKeys::load(warningStream, QString());
    QCOMPARE(warnings, QString());
    // Confirms that every key line was understood. Otherwise a refusal could come from a key that
    // was not loaded.
    QCOMPARE(keys.keys().size(), pinned.size());

    QByteArray signature = minisign.sign(manifest, signer, comment, legacy);
    // An empty result would be judged like the "missing" row and hide that signing had failed.
    QVERIFY(!signature.isEmpty());
    QByteArray presented = manifest;
    // Byte 10 goes from 0x0A to 0x0B, keeping the length. Writing to `presented` gives it its own
    // data, so the shared constant stays as it was. A change name that no branch knows fails the
    // row at the end of the chain.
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

    QTemporaryDir storeDir;
    ManifestSerialStore store(storeDir.filePath(QStringLiteral("serials")));
    QString error;
    const QString signerId = minisign.keys().at(signer).id;
    // The earlier serial is recorded through the store itself, so its file has the same form as
    // after a real acceptance.
    if (!storedBefore.isEmpty())
        QVERIFY(store.remember({storedBefore.toULongLong(), sha256(storedFor)}, &error));
    // Empty when the row stored nothing, since there is no file then.
    const QByteArray storeBefore = readFile(store.path());

    int clockReadings = 0;
    // Counts its calls and returns the row's time. Both variables are captured by reference, so
    // they must outlive signatureCheck.
    const ManifestSignatureCheck signatureCheck(keys, store, [&] {
        ++clockReadings;
        return now;
    });
    const ManifestSignatureResult result = signatureCheck.check(presented, signature);
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.accepted, accepted);
    // One reading per check, even when the signature is missing or malformed, so a single verdict
    // cannot mix two times.
    QCOMPARE(clockReadings, 1);
    // check() must not write, not even for an accepted manifest. The caller decides when to record
    // it, through remember().
    QCOMPARE(readFile(store.path()), storeBefore);

    const bool remembered = signatureCheck.remember(result, &error);
    QCOMPARE(remembered, accepted);
    if (accepted) {
        // With two keys pinned, this shows that the result names the one that signed and not just
        // the first in the list.
        QCOMPARE(result.keyId, signerId);
        // The stored hash must now be that of the new manifest. In the rows that began with
        // otherManifest, a raised serial with the old hash would be wrong.
        QCOMPARE(store.read().accepted->manifestSha256, sha256(manifest));
    } else {
        // Compares the bytes and not only the serial, so a rewrite with another hash would show
        // too.
        QCOMPARE(readFile(store.path()), storeBefore);
    }
    QCOMPARE(storedSerial(store), storedAfter);
}

// The serial and the expiry are judged apart: a bad serial reads as 0 and leaves the expiry
// standing, a bad expiry reads as none and leaves the serial. hasPolicy() needs both to be good.
void ManifestSignatureTest::trustedComment_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<bool>("hasPolicy");
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<QString>("expires");

    // 2^64 - 1, the number written out in the "largest serial" row.
    const quint64 maximum = std::numeric_limits<quint64>::max();
    const QString end = QStringLiteral("2099-01-01T00:00:00Z");
    QTest::newRow("spaces") << QByteArray("serial=5 expires=2099-01-01T00:00:00Z") << true
                            << quint64(5) << end;
    // Tokens are split at tabs as well as spaces and may come in any order; unknown ones, with or
    // without a value, are passed over.
    QTest::newRow("tabs and other tokens")
        << QByteArray("signer=ci\texpires=2099-01-01T00:00:00Z\tserial=5 build=77 note")
        << true << quint64(5) << end;
    QTest::newRow("largest serial")
        << QByteArray("serial=18446744073709551615 expires=2099-01-01T00:00:00Z") << true
        << maximum << end;
    QTest::newRow("leading zeros")
        << QByteArray("serial=007 expires=2099-01-01T00:00:00Z") << true << quint64(7) << end;
    // One more than the largest value. The 0 alone would not tell this from a real zero, so
    // hasPolicy() being false is what counts.
    QTest::newRow("serial overflows")
        << QByteArray("serial=18446744073709551616 expires=2099-01-01T00:00:00Z") << false
        << quint64(0) << end;
    QTest::newRow("negative serial") << QByteArray("serial=-1 expires=2099-01-01T00:00:00Z")
                                     << false << quint64(0) << end;
    // Only digits are taken; a plus sign spoils the serial just as a minus sign does.
    QTest::newRow("signed serial") << QByteArray("serial=+5 expires=2099-01-01T00:00:00Z")
                                   << false << quint64(0) << end;
    QTest::newRow("empty serial") << QByteArray("serial= expires=2099-01-01T00:00:00Z")
                                  << false << quint64(0) << end;
    // Neither the first nor the last wins. A repeated key leaves the value unset, so two readers
    // cannot disagree on which serial is meant.
    QTest::newRow("serial twice")
        << QByteArray("serial=5 serial=6 expires=2099-01-01T00:00:00Z") << false << quint64(0)
        << end;
    QTest::newRow("expiry twice")
        << QByteArray("serial=5 expires=2099-01-01T00:00:00Z expires=2098-01-01T00:00:00Z")
        << false << quint64(5) << QString();
    QTest::newRow("key in other case")
        << QByteArray("Serial=5 expires=2099-01-01T00:00:00Z") << false << quint64(0) << end;
    // Even a correct offset is refused; the time must be written in UTC with a Z.
    QTest::newRow("offset instead of Z")
        << QByteArray("serial=5 expires=2099-01-01T00:00:00+01:00") << false << quint64(5)
        << QString();
    QTest::newRow("date only") << QByteArray("serial=5 expires=2099-01-01") << false
                               << quint64(5) << QString();
    QTest::newRow("no such day") << QByteArray("serial=5 expires=2099-02-30T00:00:00Z")
                                 << false << quint64(5) << QString();
    // Second 60 is refused and not carried over into the first second of 2100.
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
    // A valid expiry is turned back into text and must match the original exactly. An invalid one
    // is compared as an empty string.
    QCOMPARE(parsed.expires().isValid() ? TrustedComment::timeText(parsed.expires()) : QString(),
             expires);
}

void ManifestSignatureTest::keys_data()
{
    QTest::addColumn<QString>("system");             // the system-wide application file's value
    QTest::addColumn<QString>("systemOrganisation"); // Brevant.conf's, beside it
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("builtIn");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("warning"); // with the files' names for <user> and <system>

    const QString none;
    const QString key0 = minisign.keys().at(0).publicLine;
    const QString key1 = minisign.keys().at(1).publicLine;
    const QString id0 = minisign.keys().at(0).id;
    const QString id1 = minisign.keys().at(1).id;
    // The <user> placeholder stands for a path that exists only once keys() has made its settings
    // folder.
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
    // The order of the ids matters: the application file's key comes before the organisation
    // file's.
    QTest::newRow("application and organisation-wide file")
        << key0 << key1 << none << none << true << QStringList{id0, id1} << none;
    // QSettings splits a value at unquoted commas and returns a list of strings, so the keys
    // arrive already separated.
    QTest::newRow("two keys, unquoted list")
        << key0 + ", " + key1 << none << none << none << true << QStringList{id0, id1} << none;
    // Inside quotes the comma is part of one string, so ManifestKeys has to split it. Both
    // spellings must give the same keys.
    QTest::newRow("two keys, quoted")
        << "\"" + key0 + "," + key1 + "\"" << none << none << none << true
        << QStringList{id0, id1} << none;
    QTest::newRow("built in")
        << none << none << none << key1 << true << QStringList{id1} << none;
    // A built-in key adds to the administrator's keys and does not replace them; it comes after
    // them.
    QTest::newRow("system and built in")
        << key0 << none << none << key1 << true << QStringList{id0, id1} << none;
    // A key found in two places is listed once.
    QTest::newRow("same key twice")
        << key0 << none << none << key0 << true << QStringList{id0} << none;
    // A user's key neither pins anything nor turns the check on; it only brings the warning.
    QTest::newRow("user settings only")
        << none << none << key0 << none << false << QStringList() << userIgnored;
    QTest::newRow("user beside system")
        << key0 << none << key1 << none << true << QStringList{id0} << userIgnored;
    // An unusable key still makes signatures required, with no key left to satisfy them. A typing
    // mistake thus refuses manifests and does not turn the check off.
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
    // Written as raw text and not through QSettings, which would add its own quoting and hide the
    // difference between the two list forms. A null column leaves an empty file, which must count
    // as neither a problem nor a key.
    QVERIFY(writeFile(settings.systemFile(), iniWithKeys(system)));
    QVERIFY(writeFile(settings.systemOrganisationFile(), iniWithKeys(systemOrganisation)));
    QVERIFY(writeFile(settings.userFile(), iniWithKeys(user)));
    const QString expectedWarning =
        QString(warning)
            .replace(QLatin1String("<user>"), settings.userFile())
            .replace(QLatin1String("<system>"), settings.systemFile());
    // Each warning is also a line of the update log.
    if (!user.isEmpty()) {
        // Must be announced before load() runs. QtTest also fails the test if the announced
        // message does not come, so this checks the log line as well.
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
    QCOMPARE(warnings, expectedWarning);
    QCOMPARE(keys.required(), required);
    QStringList found;
    for (const MinisignPublicKey &key : keys.keys())
        found << key.idText();
    // A comparison of lists, so the order of the sources is checked along with the keys.
    QCOMPARE(found, ids);

    if (!required)
        QCOMPARE(keys.description(),
                 QStringLiteral("Manifest signatures not checked: no key pinned"));
    else if (ids.size() == 2)
        QCOMPARE(keys.description(),
                 QStringLiteral("Manifest signatures required: 2 pinned keys: %1, %2")
                     .arg(ids.at(0), ids.at(1)));
}

// The keys of /etc/xdg and of every folder of XDG_CONFIG_DIRS, whichever the variable lists
// first (QSettings itself reads only that one).
void ManifestSignatureTest::keysFromEveryFolder_data()
{
    // Each number is an index into minisign.keys(), and -1 leaves that place without a file.
    QTest::addColumn<int>("fixedKey");  // in /etc/xdg's application file; -1: none
    QTest::addColumn<int>("firstKey");  // in the organisation file of the folder "first"
    QTest::addColumn<int>("secondKey"); // in the application file of the folder "second"
    QTest::addColumn<QString>("listed"); // XDG_CONFIG_DIRS, of "fixed", "first" and "second"
    QTest::addColumn<QList<int>>("pinned");

    // clang-format off
    QTest::newRow("/etc/xdg while the variable lists others")
        << 0 << -1 << -1 << "first:second" << QList<int>{0};
    // QSettings by itself would stop at "first", which holds nothing here; the key in "second"
    // must be found all the same.
    QTest::newRow("a folder listed after another")
        << -1 << -1 << 1 << "first:second" << QList<int>{1};
    // The fixed folder comes first, then the folders in the order of the variable. With
    // "second:first" that gives keys 0, 2 and 1.
    QTest::newRow("every place at once")
        << 0 << 1 << 2 << "second:first" << QList<int>{0, 2, 1};
    // The fixed folder is reached twice, but its key counts once.
    QTest::newRow("/etc/xdg listed as well")
        << 0 << 1 << -1 << "fixed:first" << QList<int>{0, 1};
    // Key 1 is there on disk, but its folder is not listed and must not be searched.
    QTest::newRow("a folder the variable does not list")
        << 0 << 1 << -1 << "" << QList<int>{0};
    // The relative path does lead to the folder with key 1, so the key is left out because of how
    // the path is written, not because it is missing.
    QTest::newRow("a relative folder")
        << 0 << 1 << -1 << "relative" << QList<int>{0};
    // clang-format on
}

void ManifestSignatureTest::keysFromEveryFolder()
{
    QFETCH(int, fixedKey);
    QFETCH(int, firstKey);
    QFETCH(int, secondKey);
    QFETCH(QString, listed);
    QFETCH(QList<int>, pinned);

    // Whatever a test may have put in its place before.
    QCOMPARE(SystemWideSettings::fixedFolder(), QStringLiteral("/etc/xdg"));
    IsolatedSettings settings;
    QTemporaryDir root;
    const QDir folders(root.path());
    const QString first = folders.filePath(QStringLiteral("first"));
    const QString second = folders.filePath(QStringLiteral("second"));
    // A negative index writes nothing and counts as success, so one QVERIFY fits rows with and
    // without a file.
    const auto keyFile = [&](const QString &file, int key) {
        return key < 0 || writeFile(file, iniWithKeys(minisign.keys().at(key).publicLine));
    };
    QVERIFY(keyFile(settings.systemFolder() + QStringLiteral("/Brevant/Flashmate.conf"),
                    fixedKey));
    QVERIFY(keyFile(first + QStringLiteral("/Brevant.conf"), firstKey));
    QVERIFY(keyFile(second + QStringLiteral("/Brevant/Flashmate.conf"), secondKey));

    QStringList variable;
    // Turns the names in the row into real paths. Skipping empty parts makes "" an empty list and
    // not a list with one empty folder.
    for (const QString &name : listed.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String("fixed"))
            variable << settings.systemFolder();
        else if (name == QLatin1String("relative"))
            variable << QDir::current().relativeFilePath(first);
        else
            variable << folders.filePath(name);
    }
    EnvironmentOverride environment;
    environment.set("XDG_CONFIG_DIRS", QFile::encodeName(variable.join(QLatin1Char(':'))));
    // As Qt does with the variable: its own system-wide files are the first folder's.
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable.first()))
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, variable.first());

    QString warnings;
    QTextStream warningStream(&warnings);
    const ManifestKeys keys = ManifestKeys::load(warningStream, QString());
    QCOMPARE(warnings, QString());
    QStringList found;
    for (const MinisignPublicKey &key : keys.keys())
        found << key.idText();
    QStringList expected;
    for (const int key : pinned)
        expected << minisign.keys().at(key).id;
    // Order included, as the "every place at once" row needs.
    QCOMPARE(found, expected);
    // Setting the QSettings path above moved Qt's own system folder only; the fixed folder must
    // still be the isolated one.
    QCOMPARE(SystemWideSettings::fixedFolder(), settings.systemFolder());
}

// Follows one store through its life: missing, created, asked for a lower serial, raised and
// finally damaged. The steps build on each other, so their order matters.
void ManifestSignatureTest::serialStore()
{
    QTemporaryDir dir;
    // The file is made where nothing was yet, and the owner's alone whatever the umask.
    const QString path = dir.filePath(QStringLiteral("not/yet/serials"));
    ManifestSerialStore store(path);
    // A missing file in missing folders is an empty store, not a problem.
    QCOMPARE(storedSerial(store), QStringLiteral("none"));
    QString error;
    // With a mask of 0 the system removes no permission bits, so a mode of 0600 can only come from
    // the store. The old mask is put back before the first QVERIFY2, because a failure returns at
    // once and would leave 0 in force for later tests.
    const mode_t previousMask = ::umask(0);
    const bool remembered = store.remember({5, sha256(manifest)}, &error);
    ::umask(previousMask);
    QVERIFY2(remembered, qPrintable(error));
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    // A serial never goes down.
    QVERIFY(store.remember({4, sha256(otherManifest)}, &error));
    // remember() reported success for serial 4 and yet kept 5. A lower serial is no error; it just
    // changes nothing, the hash included.
    QCOMPARE(storedSerial(store), QStringLiteral("5"));
    QCOMPARE(store.read().accepted->manifestSha256, sha256(manifest));
    QVERIFY(store.remember({12, sha256(otherManifest)}, &error));
    QCOMPARE(storedSerial(store), QStringLiteral("12"));
    QCOMPARE(store.read().accepted->manifestSha256, sha256(otherManifest));
    // The whole file is one line: the new entry replaced the old one and was not added after it.
    QCOMPARE(readFile(path), "12 " + sha256(otherManifest).toHex() + '\n');
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The rewrite must not loosen the mode given when the file was first made.
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    // A damaged store is not overwritten as if it held nothing: it may have held more.
    QFile file(path);
    // Appending leaves the good line with serial 12 in place, so the damage is only in what
    // follows it.
    QVERIFY(file.open(QIODevice::Append));
    file.write("garbage\n");
    file.close();
    const QByteArray damaged = readFile(path);
    // Serial 13 would otherwise be taken, being above 12. The same store object notices the
    // damage, so it goes back to the file and does not rely on what it wrote last.
    QVERIFY(!store.remember({13, sha256(manifest)}, &error));
    QCOMPARE(error, QStringLiteral("the store of accepted serials %1 cannot be read: it is "
                                   "damaged")
                        .arg(path));
    QCOMPARE(readFile(path), damaged);
}

// A manifest can be megabytes: the result holds the caller's bytes, shared and not copied,
// and remember() records the SHA-256 of exactly those.
void ManifestSignatureTest::checkKeepsTheCallersBytes()
{
    IsolatedSettings settings;
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    QString warnings;
    QTextStream warningStream(&warnings);
    const ManifestKeys keys = ManifestKeys::load(warningStream, QString());
    QTemporaryDir storeDir;
    ManifestSerialStore store(storeDir.filePath(QStringLiteral("serials")));
    const ManifestSignatureCheck signatureCheck(keys, store, [] { return checkTime; });

    // The constant's data is static. Building from pointer and size makes a separate copy, whose
    // address can then be followed through the check.
    const QByteArray body(manifest.constData(), manifest.size()); // on the heap, as fetched
    const ManifestSignatureResult result =
        signatureCheck.check(body, minisign.sign(body, 0, validComment));
    QVERIFY2(result.accepted, qPrintable(result.reason));
    QCOMPARE(result.manifest, body);
    // Equal contents would also hold for a copy, so the addresses are compared. constData() is
    // used because it never detaches shared data.
    QVERIFY2(result.manifest.constData() == body.constData(), "the check copied the body");
    QString error;
    QVERIFY2(signatureCheck.remember(result, &error), qPrintable(error));
    QCOMPARE(store.read().accepted->manifestSha256, sha256(body));
}

// Runs without a GUI, so no display is needed. The .moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ManifestSignatureTest)
#include "tst_manifestsignature.moc"
