// The update client with pinned manifest keys, against the local HTTPS service and against an
// update folder: each row of the policy once from each source, signed by the real minisign,
// with the check's clock set by the test; and the folder's rows once more through the
// companion's --from, on the real clock.
#include "companionprocess.h"
#include "companionsettings.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "manifestserialstore.h"
#include "minisigner.h"
#include "onlineupdate.h"
#include "standarderrorcapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The last part of this path is also the name of the firmware file in an update folder, so one
// manifest serves both sources.
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
// The service names the signature manifest.minisig, whereas in an update folder it is
// manifest.xml.minisig.
const QString signaturePath = HttpsUpdateService::manifestPath() + QStringLiteral("manifest.minisig");
// The same key is written to the system-wide settings, where it counts, and to the user's, where
// it must be ignored with a message that names it.
const QString keysKey = QStringLiteral("UpdateService/manifestKeys");
// The signed comment carries the serial and the expiry. 2099 lies after the fixed clock as well as
// the real one, so tests of both kinds can share it.
const QString validComment = QStringLiteral("serial=5 expires=2099-01-01T00:00:00Z");
// The clock of the tests that run the updater in this process. The companion's tests use the real
// clock instead.
const QDateTime checkTime(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);
const QString folderNeedsKeys = QStringLiteral("an update folder needs pinned manifest keys");
// An upper bound for a wait, not a delay. It must stay well above the 3000 ms stall time-out that
// the source switch tests set.
constexpr int replyTimeoutMs = 20000;

// The same bytes on each call, so that checksums, served files and downloads can be compared. The
// header has 24 characters, so filling starts with 'a' + 24 = 'y', goes on to 'z' and 'a', and
// stops at exactly 4000 bytes, the size that the wrong size row quotes.
QByteArray firmwareImage()
{
    QByteArray image("BRV-FIRMWARE-58012-1.05:");
    while (image.size() < 4000)
        image.append(char('a' + image.size() % 26));
    return image;
}

// The manifest's one firmware entry, with its checksum and size as the row wants them.
QByteArray manifestFor(const QString &entry, const QUrl &firmware)
{
    // An entry text other than the three named below gives a correct checksum and size. The
    // attributes are computed from the image itself, so changing the image needs no change here.
    const QByteArray image = firmwareImage();
    const QString sha256 = QString::fromLatin1(
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    QString attributes = QStringLiteral("sha256=\"%1\" size=\"%2\"").arg(sha256).arg(image.size());
    if (entry == QLatin1String("no sha256"))
        attributes = QStringLiteral("size=\"%1\"").arg(image.size());
    else if (entry == QLatin1String("empty sha256"))
        attributes = QStringLiteral("sha256=\"\" size=\"%1\"").arg(image.size());
    else if (entry == QLatin1String("wrong size"))
        attributes = QStringLiteral("sha256=\"%1\" size=\"%2\"").arg(sha256).arg(image.size() + 1);
    // Both values go in with one arg() call. A percent sign in the address is then not taken for a
    // placeholder of the second value.
    return QStringLiteral("<firmwarelist>\n  <model id=\"58012\" version=\"1.05\" "
                          "url=\"%1\" %2/>\n</firmwarelist>\n")
        .arg(firmware.toString(), attributes)
        .toUtf8();
}

// Opening for writing truncates a file that is already there, so a later step can replace an
// earlier manifest. False means that the file could not be opened or took fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// An OpenSSL configuration that loads the provider of no algorithms in place of the default.
const QByteArray nullProviderOnly = "openssl_conf = init\n[init]\nproviders = providers\n"
                                    "[providers]\nnull = null\n[null]\nactivate = 1\n";

// The accepted serial, empty for none, or the store's problem.
QString storedSerial(const ManifestSerialStore &store = ManifestSerialStore())
{
    // A problem is returned in place of the serial, so a comparison with the expected serial fails
    // and shows the problem's text.
    const ManifestSerialStore::Reading reading = store.read();
    if (!reading.problem.isEmpty())
        return reading.problem;
    // No accepted serial gives a null string, which compares equal to the empty text in the
    // tables.
    return reading.accepted ? QString::number(reading.accepted->serial) : QString();
}

} // namespace

// Tests of the signature policy, run in this process on the updater and through the companion
// program. The signer and the service are members shared by the tests, so a test sets the
// manifest, signature and behaviour it needs before it asks for anything. The helpers filesOfRow()
// and seedStore() fetch columns of the current row themselves, so they can be called only from
// tests whose table has those columns.
class SignedManifestTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void policy_data();
    void policy();
    void policyThroughCompanion_data();
    void policyThroughCompanion();
    void folderFileMissing_data();
    void folderFileMissing();
    void companionFromFolder_data();
    void companionFromFolder();
    void sourceSwitchDropsTheServiceReply_data();
    void sourceSwitchDropsTheServiceReply();
    void sourceSwitchDropsTheListOfCars_data();
    void sourceSwitchDropsTheListOfCars();
    void folderTakesRegularFilesOnly_data();
    void folderTakesRegularFilesOnly();
    void serialFloor_data();
    void serialFloor();
    void unreadableSystemFile_data();
    void unreadableSystemFile();
    void systemWideFilesThroughCompanion_data();
    void systemWideFilesThroughCompanion();

private:
    // The policy's table, its rows once for each source asked for.
    void addPolicyRows(const QList<bool> &fromFolder);
    // The current row's manifest as signed and as served, and its signature file (empty for
    // none); minisign's problem in *error when it could not sign.
    struct RowFiles
    {
        // The bytes the signature covers. They are also what the serial store is seeded with when
        // a row wants the same contents accepted before.
        QByteArray signedManifest;
        // Differs from the signed bytes only where the row changes the manifest after signing.
        QByteArray served;
        QByteArray signature;
    };
    // The caller must check *error, since an empty signature alone may also mean that the row
    // wants none.
    RowFiles filesOfRow(QString *error);
    // The current row's update folder in `folder`, and its serial accepted before, if any, in
    // the serial store at `storePath`.
    bool prepareFolder(const QString &folder, const RowFiles &files);
    // Succeeds without writing when the row has no serial accepted before.
    bool seedStore(const QString &storePath, const RowFiles &files, QString *error);

    // Holds three keys once initTestCase() has run. The tables refer to them by index: 0 and 1 get
    // pinned, 2 does not.
    Minisigner minisign;
    HttpsUpdateService service;
};

void SignedManifestTest::initTestCase()
{
    // The signal spies store arguments as QVariant, and the type must be registered for them to
    // record the download state.
    qRegisterMetaType<downloadState_t>();
    const QString missing = Minisigner::unavailableReason();
    // A skip in initTestCase() skips the tests of the whole class, since nothing here can be
    // signed without minisign.
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    // Two keys to pin, and one that never is.
    QVERIFY2(minisign.makeKeys(3), qPrintable(minisign.errorString()));
    // Started once for the whole run. The firmware stays the same throughout, while manifests and
    // signatures are replaced by the tests.
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setFile(firmwarePath, firmwareImage());
}

void SignedManifestTest::policy_data()
{
    addPolicyRows({false, true});
}

// The columns come first, then the same rows for each source given. An empty reason means that the
// manifest itself is taken, which is not the same as an offer: an entry without a checksum is not
// offered from a manifest that passed. The order of the values in a row must follow that of the
// columns.
void SignedManifestTest::addPolicyRows(const QList<bool> &sources)
{
    // Read by policy() alone. The companion's test gets folder rows and always passes the folder.
    QTest::addColumn<bool>("fromFolder");
    QTest::addColumn<QString>("entry");     // "", "no sha256", "empty sha256" or "wrong size"
    QTest::addColumn<int>("signer");        // -1: no signature file at all
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("change");    // what happens between signing and serving
    QTest::addColumn<QList<int>>("pinned"); // in the system-wide settings
    // Checked on its own and without a system-wide key, to show that it does not pin anything.
    QTest::addColumn<bool>("keyOfUser");    // key 0 in the user's own settings
    QTest::addColumn<QString>("storedBefore"); // key 0's accepted serial, empty for none
    QTest::addColumn<bool>("storedForSame");   // ... accepted with these very bytes
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("reason");       // after "manifest signature check failed: "
    // The serial expected in the store afterwards, which shows whether the manifest was accepted
    // or left the store as it was.
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("download");     // the firmware's line when offered

    const QList<int> first{0};
    const QString none;
    const QString finished = QStringLiteral("Download finished");
    for (const bool folder : sources) {
        // The prefix keeps row names apart when both sources are in one table.
        const char *source = folder ? "folder: " : "service: ";
        // Only starts the row and returns it for the values to be streamed in. Qt Test copies the
        // name, so the temporary string may go.
        const auto row = [source](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QLatin1String(source) + QLatin1String(name)));
        };
        // clang-format off
        row("valid")
            << folder << none << 0 << false << validComment << none << first << false << none
            << false << true << none << "5" << finished;
        // Serial 5 would be an advance on the stored 4, but a manifest that fails its signature
        // must leave the store at 4.
        row("one byte of the manifest changed")
            << folder << none << 0 << false << validComment << "manifest byte" << first << false
            << "4" << false << false << "bad signature" << "4" << none;
        // The message names the key's id, which exists only after makeKeys(). The table is filled
        // after initTestCase(), so the id can be read here.
        row("signed by an unpinned key")
            << folder << none << 2 << false << validComment << none << first << false << none
            << false << false << "unknown key " + minisign.keys().at(2).id << none << none;
        // The key is pinned and the comment valid, so the signature format is the one ground for
        // refusal.
        row("legacy format")
            << folder << none << 0 << true << validComment << none << first << false << none
            << false << false << "legacy signature format" << none << none;
        // The expiry lies before the fixed time of 2030 and before the real clock, so the row
        // holds for both tests that use it. The serial of an expired manifest is not kept.
        row("expired")
            << folder << none << 0 << false << "serial=5 expires=2020-06-01T11:59:59Z" << none
            << first << false << none << false << false << "expired on 2020-06-01T11:59:59Z"
            << none << none;
        // The signature is good and not expired. 5 is refused because 7 was accepted before, and 7
        // stays in the store.
        row("serial lower than the stored one")
            << folder << none << 0 << false << validComment << none << first << false << "7"
            << false << false << "serial 5 is older than 7 already accepted" << "7" << none;
        // The store holds 5 together with the checksum of other bytes. A serial stands for one
        // manifest, so using it again for different contents is refused.
        row("equal serial, other bytes")
            << folder << none << 0 << false << validComment << none << first << false << "5"
            << false << false << "serial 5 reused for other contents" << "5" << none;
        // The checksum in the store matches this time. Checking an unchanged manifest again must
        // work, or a second check on the same day would fail.
        row("equal serial, the same bytes")
            << folder << none << 0 << false << validComment << none << first << false << "5"
            << true << true << none << "5" << finished;
        // The signer -1 makes the service answer that the signature is not found, and leaves the
        // file out of the folder.
        row("missing signature")
            << folder << none << -1 << false << validComment << none << first << false << none
            << false << false << "no signature" << none << none;
        // The signature is made properly and then padded, so it is the size that turns it into
        // something not read as a signature.
        row("signature of more than 4 KiB")
            << folder << none << 0 << false << validComment << "oversize signature" << first
            << false << none << false << false << "not a minisign signature" << none << none;
        // A program of the user's must not choose whom the tool trusts: the key is ignored,
        // and without a pinned key nothing is checked (and no folder taken).
        row("a key in the user's settings only")
            << folder << none << 0 << false << validComment << none << QList<int>() << true
            << none << false << !folder << (folder ? folderNeedsKeys : none) << none
            << (folder ? none : finished);
        // Any pinned key will do, not just the first one in the list.
        row("two pinned keys, signed by the second")
            << folder << none << 1 << false << validComment << none << QList<int>{0, 1} << false
            << none << false << true << none << "5" << finished;
        // The manifest passes and its serial is stored, so the reason is empty. Just the entry is
        // left out, because the signature vouches for a firmware only through its checksum.
        row("a signed entry without sha256")
            << folder << "no sha256" << 0 << false << validComment << none << first << false
            << none << false << false << none << "5" << none;
        // An attribute that is there but empty is treated like a missing one.
        row("a signed entry with an empty sha256")
            << folder << "empty sha256" << 0 << false << validComment << none << first << false
            << none << false << false << none << "5" << none;
        // The size is not part of the signature check, so the update is offered and the serial
        // stored. The mismatch shows when the 4000 bytes are compared with the 4001 of the
        // manifest.
        row("an entry with a wrong size")
            << folder << "wrong size" << 0 << false << validComment << none << first << false
            << none << false << true << none << "5"
            << "Download failed (size mismatch: 4000 bytes, the manifest says 4001)";
        // clang-format on
    }
}

// One row in this process: settings and serial store are prepared, service and folder are filled,
// and the manifest is requested from one of them. Then the status line, standard error, the
// updater's state and the store are compared, and an offered firmware is downloaded as well.
void SignedManifestTest::policy()
{
    QFETCH(bool, fromFolder);
    QFETCH(int, signer);
    QFETCH(QList<int>, pinned);
    QFETCH(bool, keyOfUser);
    QFETCH(QString, storedBefore);
    QFETCH(bool, offered);
    QFETCH(QString, reason);
    QFETCH(QString, storedAfter);
    QFETCH(QString, download);

    // The settings are written before the updater is created, so that it finds the row's keys from
    // the start.
    IsolatedSettings settings;
    QStringList pinnedLines;
    for (const int key : pinned)
        pinnedLines << minisign.keys().at(key).publicLine;
    // Several keys go into one value, separated by commas. Without keys the setting is left out
    // altogether rather than written empty.
    if (!pinnedLines.isEmpty())
        settings.setSystem(keysKey, pinnedLines.join(QLatin1Char(',')));
    if (keyOfUser)
        settings.setUser(keysKey, minisign.keys().at(0).publicLine);

    QString error;
    const RowFiles files = filesOfRow(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Rows share one store path. Without this the serial 5 that a valid row leaves behind would
    // decide the next row. The result is not checked, as there may be no file yet.
    QFile::remove(ManifestSerialStore().path());
    QVERIFY2(seedStore(ManifestSerialStore::defaultPath(), files, &error), qPrintable(error));

    QTemporaryDir stick;
    // The service is loaded for folder rows too, with the same files. What differs between the
    // sources is then only where the updater looks.
    service.setManifest(files.served);
    if (signer < 0) {
        service.setBehaviour(signaturePath, HttpsUpdateService::Behaviour::NotFound);
    } else {
        // The service outlives the row, so the behaviour has to be set back after a row without a
        // signature.
        service.setBehaviour(signaturePath, HttpsUpdateService::Behaviour::Normal);
        service.setFile(signaturePath, files.signature);
    }
    QVERIFY(prepareFolder(stick.path(), files));

    // Capturing starts before the updater exists, so messages it writes while taking up its
    // settings are caught as well.
    StandardErrorCapture standardError;
    onlineupdate updater;
    // The expiry is judged at the fixed time, so the result does not depend on the day the test
    // runs.
    updater.manifestTrust().setClock([] { return checkTime; });
    updater.setBaseUrl(service.baseUrl().toString());
    // A folder is refused right here when no key is pinned, before any manifest is requested. That
    // is expected of the row with a key in the user's settings only. In another row the comparison
    // of the reason fails.
    if (fromFolder && !updater.useUpdateFolder(stick.path())) {
        const QString said = QString::fromUtf8(standardError.finish());
        QCOMPARE(updater.manifestProblem().reason, reason);
        QVERIFY(!offered);
        QVERIFY2(said.contains(QStringLiteral("Flashmate: ignoring ") + keysKey), qPrintable(said));
        return;
    }
    // wait() needs a signal emitted after it starts. So manifestSettled must come through the
    // event loop, from a folder too, and not from within requestManifest().
    QSignalSpy settled(&updater, &onlineupdate::manifestSettled);
    QSignalSpy state(&updater, &onlineupdate::serviceStateChanged);
    updater.requestManifest();
    QVERIFY(settled.wait(replyTimeoutMs));
    const QString said = QString::fromUtf8(standardError.finish());
    // The status bar's line: the source, then what became of its manifest.
    const QString source =
        fromFolder ? QStringLiteral("Update folder: ") : QStringLiteral("Update service: ");
    // A manifest that was taken shows "connected" for the service but the path for a folder. A
    // refusal has the same wording for both after the source.
    QCOMPARE(
        state.constLast().first().toString(),
        reason.isEmpty()
            ? (fromFolder ? source + stick.path() : QStringLiteral("Update service: connected"))
            : source + QStringLiteral("manifest signature check failed: ") + reason);

    const QString failure = QStringLiteral("Flashmate: manifest signature check failed: ");
    if (reason.isEmpty()) {
        QVERIFY2(!said.contains(failure), qPrintable(said));
        QVERIFY(updater.manifestReady());
        // Without a pinned key the service's manifest is taken, but must not be reported as
        // signed. This holds even though a signature was served.
        QCOMPARE(updater.manifestSigned(), !pinned.isEmpty());
    } else {
        // The line break after the reason makes sure that the reason ends there and is not just
        // the beginning of a longer one.
        QVERIFY2(said.contains(failure + reason + QLatin1Char('\n')), qPrintable(said));
        QVERIFY(!updater.manifestReady());
        QCOMPARE(updater.manifestProblem().category, QStringLiteral("signature"));
        QCOMPARE(updater.manifestProblem().reason,
                 QStringLiteral("manifest signature check failed: ") + reason);
    }
    if (keyOfUser)
        QVERIFY2(said.contains(QStringLiteral("Flashmate: ignoring ") + keysKey), qPrintable(said));
    // One serial whichever key signed, kept only once everything passed.
    QCOMPARE(storedSerial(), storedAfter);

    // An empty text means no update. This also covers rows where the manifest passed but its entry
    // was left out.
    QCOMPARE(!updater.availableUpdateText(QStringLiteral("58012")).isEmpty(), offered);
    if (!offered)
        return;
    // The spy has to exist before startUpdate(), since the signal may be emitted during that call.
    QSignalSpy downloaded(&updater, &onlineupdate::gotFirmware);
    updater.startUpdate(QStringLiteral("58012"));
    // A file of the folder that does not match is refused before startUpdate() returns.
    QVERIFY(!downloaded.isEmpty() || downloaded.wait(replyTimeoutMs));
    QCOMPARE(downloaded.first().at(1).toString(), download);
    // After a failed download no bytes may remain, not even those that arrived with the wrong
    // size.
    QCOMPARE(updater.firmwareData(),
             download == QLatin1String("Download finished") ? firmwareImage() : QByteArray());
}

// Signs first and applies the row's change afterwards, so that the signature belongs to the
// unchanged bytes. Signer -1 leaves the signature empty, which prepareFolder() takes as a request
// to write no signature file.
SignedManifestTest::RowFiles SignedManifestTest::filesOfRow(QString *error)
{
    QFETCH(QString, entry);
    QFETCH(int, signer);
    QFETCH(bool, legacy);
    QFETCH(QString, comment);
    QFETCH(QString, change);

    RowFiles files;
    // The address is that of the service, also for folder rows. A folder is expected to supply the
    // file by its name.
    files.signedManifest = manifestFor(entry, service.urlFor(firmwarePath));
    if (signer >= 0) {
        files.signature = minisign.sign(files.signedManifest, signer, comment, legacy);
        if (files.signature.isEmpty())
            *error = minisign.errorString();
    }
    files.served = files.signedManifest;
    // Offset 3 in "1.05" is the 5, so the version becomes 1.06 and the length stays the same.
    // Writing through the index detaches the shared copy, which leaves signedManifest unchanged.
    if (change == QLatin1String("manifest byte"))
        files.served[files.served.indexOf("1.05") + 3] = '6';
    // The padding goes to the end of the first line. 5000 bytes alone exceed the limit of 4096,
    // whatever the length of the signature itself.
    if (change == QLatin1String("oversize signature"))
        files.signature.insert(files.signature.indexOf('\n'), QByteArray(5000, 'x'));
    return files;
}

// Writes up to three files and stops at the first that fails. The served bytes go in, not the
// signed ones, so a changed manifest reaches the folder with its old signature.
bool SignedManifestTest::prepareFolder(const QString &folder, const RowFiles &files)
{
    const QDir stick(folder);
    return (files.signature.isEmpty() ||
            writeFile(stick.filePath(QStringLiteral("manifest.xml.minisig")), files.signature)) &&
           writeFile(stick.filePath(QStringLiteral("manifest.xml")), files.served) &&
           writeFile(stick.filePath(QStringLiteral("fw-58012.bin")), firmwareImage());
}

// Writes to the store through its own class, so the file has the format that the updater or the
// companion then reads. The path is passed in because the two keep their stores in different
// places.
bool SignedManifestTest::seedStore(const QString &storePath, const RowFiles &files, QString *error)
{
    QFETCH(QString, storedBefore);
    QFETCH(bool, storedForSame);
    if (storedBefore.isEmpty())
        return true;
    // The serial is stored with a SHA-256 of the manifest. For the same contents it is that of the
    // signed bytes, otherwise that of an unrelated text, which no manifest here matches.
    return ManifestSerialStore(storePath).remember(
        {storedBefore.toULongLong(),
         QCryptographicHash::hash(storedForSame ? files.signedManifest : "other",
                                  QCryptographicHash::Sha256)},
        error);
}

void SignedManifestTest::policyThroughCompanion_data()
{
    // The service rows are left out, as the companion is pointed at a folder.
    addPolicyRows({true});
}

// The policy's folder rows once more, as a technician meets them: `check --from` in a companion
// of its own settings and data, on the real clock (the table's times hold on either).
void SignedManifestTest::policyThroughCompanion()
{
    QFETCH(QList<int>, pinned);
    QFETCH(bool, keyOfUser);
    QFETCH(QString, storedBefore);
    QFETCH(bool, offered);
    QFETCH(QString, reason);
    QFETCH(QString, storedAfter);

    // Settings, data and the stick all lie in one temporary folder, so a row starts without a
    // store and needs no cleaning up before the next.
    QTemporaryDir home;
    const QDir root(home.path());
    QVERIFY(root.mkpath(QStringLiteral("system/Brevant")) &&
            root.mkpath(QStringLiteral("config/Brevant")) && root.mkpath(QStringLiteral("stick")));
    QStringList pinnedLines;
    for (const int key : pinned)
        pinnedLines << minisign.keys().at(key).publicLine;
    // With no key to pin, no system-wide settings are written at all.
    if (!pinnedLines.isEmpty()) {
        QVERIFY(CompanionSettings(root.filePath(QStringLiteral("system")))
                    .writeManifestKeys(pinnedLines));
    }
    // The config folder stands for the user's own settings. A key there must bring a message and
    // nothing else.
    if (keyOfUser) {
        QVERIFY(CompanionSettings(root.filePath(QStringLiteral("config")))
                    .writeManifestKeys({minisign.keys().at(0).publicLine}));
    }
    QString error;
    const RowFiles files = filesOfRow(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString stick = root.filePath(QStringLiteral("stick"));
    QVERIFY(prepareFolder(stick, files));
    // The place where the companion keeps its serials below this home. The test seeds it before
    // the run and reads it afterwards, so a different path would make the stored serials come out
    // wrong.
    const ManifestSerialStore store(
        root.filePath(QStringLiteral("data/Brevant/brvFlashmate/manifest-serials")));
    // The folder is made before seedStore() writes into it.
    QVERIFY(root.mkpath(QStringLiteral("data/Brevant/brvFlashmate")));
    QVERIFY2(seedStore(store.path(), files, &error), qPrintable(error));

    // The program's path comes from a macro set by the build. The system folder is given
    // separately from the home, since keys count only from there.
    const CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                                     root.filePath(QStringLiteral("system")));
    const CompanionRun check =
        companion.run({QStringLiteral("check"), QStringLiteral("--article"),
                       QStringLiteral("58012"), QStringLiteral("--from"), stick});
    // Offered: 0. A manifest taken without the article: 2. Refused by a check: 4 (the service's
    // kind of problem). A folder without pinned keys: 1.
    const int exitCode = offered ? 0 : reason == folderNeedsKeys ? 1 : reason.isEmpty() ? 2 : 4;
    // The exit code is shown with both outputs, since the number alone does not tell which check
    // refused.
    QVERIFY2(
        check.exitCode == exitCode,
        qPrintable(QStringLiteral("exit %1\n%2%3").arg(check.exitCode).arg(check.out, check.err)));
    // The whole line with its line break is expected, so a reason that goes on differently does
    // not match.
    const QString refusal =
        QStringLiteral("brvflashmate-cli: manifest signature check failed: %1\n").arg(reason);
    // The other exit codes must not be explained as a failed signature check. A folder refused for
    // want of keys gets that wording neither.
    if (exitCode == 4)
        QVERIFY2(check.err.contains(refusal), qPrintable(check.err));
    else
        QVERIFY2(!check.err.contains(QLatin1String("signature check failed")),
                 qPrintable(check.err));
    if (keyOfUser)
        QVERIFY2(check.err.contains(QStringLiteral("Flashmate: ignoring ") + keysKey),
                 qPrintable(check.err));
    // One serial whichever key signed, kept only once everything passed.
    QCOMPARE(storedSerial(store), storedAfter);
}

// A stick that lost a file: the manifest's absence is the folder's problem, the firmware's ends
// the download before startUpdate() returns. Either names the file and the system's reason.
void SignedManifestTest::folderFileMissing_data()
{
    // The file's name serves both to remove it and to choose which of the two outcomes is checked.
    QTest::addColumn<QString>("missing");
    QTest::newRow("manifest.xml") << QStringLiteral("manifest.xml");
    QTest::newRow("the firmware file") << QStringLiteral("fw-58012.bin");
}

// The folder is first filled completely and validly and then loses one file, so the absence is the
// one thing wrong with it.
void SignedManifestTest::folderFileMissing()
{
    QFETCH(QString, missing);
    IsolatedSettings settings;
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    QFile::remove(ManifestSerialStore().path());

    QTemporaryDir stick;
    const QDir folder(stick.path());
    const QByteArray manifest = manifestFor(QString(), service.urlFor(firmwarePath));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("manifest.xml.minisig")),
                      minisign.sign(manifest, 0, validComment)));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("manifest.xml")), manifest));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("fw-58012.bin")), firmwareImage()));
    QVERIFY(QFile::remove(folder.filePath(missing)));
    // The text ends with the system's own words for a missing file and contains the full path, as
    // the updater is expected to show it.
    const QString problem =
        QStringLiteral("cannot read %1: No such file or directory").arg(folder.filePath(missing));

    StandardErrorCapture standardError;
    onlineupdate updater;
    updater.manifestTrust().setClock([] { return checkTime; });
    // Taking the folder succeeds even without manifest.xml. Its absence comes out when the
    // manifest is requested.
    QVERIFY(updater.useUpdateFolder(stick.path()));
    QSignalSpy settled(&updater, &onlineupdate::manifestSettled);
    QSignalSpy state(&updater, &onlineupdate::serviceStateChanged);
    updater.requestManifest();
    QVERIFY(settled.wait(replyTimeoutMs));
    const QString said = QString::fromUtf8(standardError.finish());

    if (missing == QLatin1String("manifest.xml")) {
        QVERIFY(!updater.manifestReady());
        // The category is that of the folder, not of the signature, because there was nothing to
        // check.
        QCOMPARE(updater.manifestProblem().category, QStringLiteral("folder"));
        QCOMPARE(updater.manifestProblem().reason, problem);
        QCOMPARE(state.constLast().first().toString(), QStringLiteral("Update folder: ") + problem);
        QVERIFY2(said.contains(QStringLiteral("Flashmate: ") + problem), qPrintable(said));
        return;
    }
    QVERIFY(updater.manifestReady());
    // A missing firmware file does not spoil the offer, since the manifest is complete. It is
    // noticed when the update starts.
    QCOMPARE(updater.availableUpdateText(QStringLiteral("58012")), QStringLiteral("58012 / 1.05"));
    QSignalSpy downloaded(&updater, &onlineupdate::gotFirmware);
    updater.startUpdate(QStringLiteral("58012"));
    // No event loop runs between the call and this line, so the signal must have been emitted
    // inside startUpdate().
    QCOMPARE(downloaded.size(), 1);
    // A download that has failed must not be left looking as if it were still on its way.
    QVERIFY(!updater.firmwarePending());
    QCOMPARE(downloaded.first().at(0).value<downloadState_t>(), DOWNLOAD_FAILED);
    QCOMPARE(downloaded.first().at(1).toString(),
             QStringLiteral("Download failed (%1)").arg(problem));
    QVERIFY(updater.firmwareData().isEmpty());
}

// The companion's --from: checked as online, a refusal is a service error (4); a folder without
// pinned keys, or without a manifest, is the technician's (1).
void SignedManifestTest::companionFromFolder_data()
{
    // Three flags describe the folder and the settings, and the rest what the companion makes of
    // them.
    QTest::addColumn<bool>("keysPinned");
    QTest::addColumn<bool>("tampered");
    QTest::addColumn<bool>("withManifest");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("problem"); // JSON "problem" of a failure
    QTest::addColumn<QString>("reason");

    QTest::newRow("valid folder") << true << false << true << 0 << QString() << QString();
    // A refusal by the check has exit code 4 and the problem "signature", as it would for a
    // manifest from the service.
    QTest::newRow("tampered manifest")
        << true << true << true << 4 << QStringLiteral("signature")
        << QStringLiteral("manifest signature check failed: bad signature");
    // The empty problem ends the test after the text output. The JSON output is compared just for
    // rows that name a problem.
    QTest::newRow("no pinned keys") << false << false << true << 1 << QString() << folderNeedsKeys;
    // %1: the folder
    QTest::newRow("no manifest.xml")
        << true << false << false << 1 << QStringLiteral("folder")
        << QStringLiteral("cannot read %1/manifest.xml: No such file or directory");
}

// Runs the companion once for its text output and, for a failure with a named problem, a second
// time for JSON.
void SignedManifestTest::companionFromFolder()
{
    QFETCH(bool, keysPinned);
    QFETCH(bool, tampered);
    QFETCH(bool, withManifest);
    QFETCH(int, exitCode);
    QFETCH(QString, problem);
    QFETCH(QString, reason);

    QTemporaryDir home;
    const QDir root(home.path());
    const QString stick = root.filePath(QStringLiteral("stick"));
    QVERIFY(root.mkpath(QStringLiteral("stick")) && root.mkpath(QStringLiteral("system/Brevant")));
    if (keysPinned) {
        QVERIFY(CompanionSettings(root.filePath(QStringLiteral("system")))
                    .writeManifestKeys({minisign.keys().at(0).publicLine}));
    }
    QByteArray manifest = manifestFor(QString(), service.urlFor(firmwarePath));
    // The signature is written before the manifest is altered, so that it is valid for 1.05 and
    // not for 1.06.
    QVERIFY(writeFile(stick + QStringLiteral("/manifest.xml.minisig"),
                      minisign.sign(manifest, 0, validComment)));
    if (tampered)
        manifest.replace("1.05", "1.06");
    // Without the manifest the signature and the firmware remain, so the folder is incomplete
    // rather than empty.
    if (withManifest)
        QVERIFY(writeFile(stick + QStringLiteral("/manifest.xml"), manifest));
    QVERIFY(writeFile(stick + QStringLiteral("/fw-58012.bin"), firmwareImage()));
    // Texts without a placeholder are left alone, as arg() would print a warning for them.
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(stick);

    const CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                                     root.filePath(QStringLiteral("system")));
    // The text output is judged first. A refused manifest leaves no serial behind, so a second run
    // meets the same conditions.
    const CompanionRun text = companion.run(
        {QStringLiteral("check"), QStringLiteral("--article"), QStringLiteral("58012"),
         QStringLiteral("--from"), stick});
    QCOMPARE(text.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(text.outLines.contains(QStringLiteral("Available Update (Online): 58012 / 1.05")),
                 qPrintable(text.out));
        return;
    }
    QVERIFY2(text.err.contains(QStringLiteral("brvflashmate-cli: ") + reason), qPrintable(text.err));
    if (problem.isEmpty())
        return;
    // The same folder again, now with JSON. The exit code must not depend on the output format.
    const CompanionRun json = companion.run(
        {QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--article"),
         QStringLiteral("58012"), QStringLiteral("--from"), stick});
    QCOMPARE(json.exitCode, exitCode);
    // The output is read line by line, and a line that is not a JSON object gives an empty one and
    // is passed over. The flag catches the case that no line reports the problem at all.
    bool reported = false;
    for (const QString &line : json.outLines) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        if (object.value(QStringLiteral("problem")).toString() == problem) {
            QCOMPARE(object.value(QStringLiteral("reason")).toString(), reason);
            reported = true;
        }
    }
    QVERIFY2(reported, qPrintable(json.out));
}

// Manifests one after another from an update folder, as a technician meets them (`check
// --from` in a companion of its own settings and data): the serial only ever rises with a
// manifest that was taken, across every pinned key, and a store that cannot be read refuses, as
// does an equal serial whose manifest's SHA-256 cannot be computed to compare.
void SignedManifestTest::serialFloor_data()
{
    QTest::addColumn<QStringList>("steps");    // "SERIAL:KEY", ":other" for a body no manifest
    QTest::addColumn<QString>("between");      // done after the first step
    QTest::addColumn<QString>("minimum");      // system-wide minimumManifestSerial
    QTest::addColumn<QStringList>("outcomes"); // the error line's start, empty once offered

    // An empty outcome means that the step's update was offered.
    const QString none;
    const QString failed = QStringLiteral("manifest signature check failed: ");
    // clang-format off
    QTest::newRow("a new key's serial, then the old key's older one")
        << QStringList{"10:1", "3:0"} << none << none
        << QStringList{none, failed + "serial 3 is older than 10 already accepted"};
    // The signature with serial 999 is good, but the body is no manifest. Had 999 been stored, the
    // next manifest with serial 5 would be refused, so the offer in step two shows that it was
    // not.
    QTest::newRow("a signed body that is no manifest")
        << QStringList{"999:0:other", "5:0"} << none << none
        << QStringList{"the service's manifest is not a manifest (line ", none};
    // The store cannot be opened as a file, so it is unknown what was accepted before. That has to
    // refuse the manifest rather than count as an empty store.
    QTest::newRow("the store replaced by a folder")
        << QStringList{"5:0", "3:0"} << "folder" << none
        << QStringList{none, failed + "the store of accepted serials <store> cannot be read: "
                                      "file to open is a directory"};
    // Serial 6 would pass after 5. It is refused all the same, because a damaged store does not
    // tell what the floor was.
    QTest::newRow("the store damaged")
        << QStringList{"5:0", "6:0"} << "damage" << none
        << QStringList{none, failed + "the store of accepted serials <store> cannot be read: "
                                      "it is damaged"};
    // libcrypto with no provider that has SHA-256 (a system's OpenSSL configuration may do so).
    QTest::newRow("the same manifest again, no SHA-256 to compare")
        << QStringList{"5:0", "5:0"} << "no sha256" << none
        << QStringList{none, failed + "the manifest's SHA-256 cannot be computed"};
    // With the store gone, 3 would pass as a first serial. The minimum of 5 from the system-wide
    // settings still holds it back.
    QTest::newRow("the store deleted, a system-wide floor")
        << QStringList{"5:0", "3:0"} << "delete" << "5"
        << QStringList{none, failed + "serial 3 is below the minimum 5 of the system-wide "
                                      "settings"};
    // What the user's own store cannot protect against: the user's own account.
    QTest::newRow("the store deleted, no floor")
        << QStringList{"5:0", "3:0"} << "delete" << none << QStringList{none, none};
    // 5, 6 and 7 rise across two keys, which shows that changing the key neither resets the floor
    // nor gets in the way.
    QTest::newRow("each key in turn")
        << QStringList{"5:0", "6:1", "7:0"} << none << none << QStringList{none, none, none};
    // clang-format on
}

// The steps share one home, so the store written by one is what the next one meets. A step
// replaces the manifest and its signature in the stick's folder and runs the companion afresh.
void SignedManifestTest::serialFloor()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, between);
    QFETCH(QString, minimum);
    QFETCH(QStringList, outcomes);

    QTemporaryDir home;
    const QDir root(home.path());
    QVERIFY(root.mkpath(QStringLiteral("system/Brevant")) && root.mkpath(QStringLiteral("stick")));
    // Both keys are pinned from the beginning, so a refusal cannot come from the key. The minimum
    // is added as a further line of the same settings, or left out when the row has none.
    QVERIFY(CompanionSettings(root.filePath(QStringLiteral("system")))
                .writeManifestKeys({minisign.keys().at(0).publicLine,
                                    minisign.keys().at(1).publicLine},
                                   minimum.isEmpty() ? QByteArray()
                                                     : "minimumManifestSerial="
                                                           + minimum.toLatin1() + '\n'));
    const QString stick = root.filePath(QStringLiteral("stick"));
    // The file the companion writes itself in the first step. The test damages, replaces or
    // deletes it directly.
    const QString store =
        root.filePath(QStringLiteral("data/Brevant/brvFlashmate/manifest-serials"));
    // Not const, because one row changes the environment of the later runs.
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(),
                               root.filePath(QStringLiteral("system")));

    for (int step = 0; step < steps.size(); ++step) {
        // "5:0" splits into two parts and "999:0:other" into three. value(2) gives an empty text
        // for a missing third part, where at(2) must not be used.
        const QStringList parts = steps.at(step).split(QLatin1Char(':'));
        const QByteArray body = parts.value(2) == QLatin1String("other")
                                    ? QByteArray("{\"serial\": 999}\n")
                                    : manifestFor(QString(), service.urlFor(firmwarePath));
        // The serial is only in the signed comment. The manifest's own text is the same from step
        // to step.
        const QString comment =
            QStringLiteral("serial=%1 expires=2099-01-01T00:00:00Z").arg(parts.at(0));
        QVERIFY(writeFile(stick + QStringLiteral("/manifest.xml"), body));
        QVERIFY(writeFile(stick + QStringLiteral("/manifest.xml.minisig"),
                          minisign.sign(body, parts.at(1).toInt(), comment)));
        const CompanionRun check =
            companion.run({QStringLiteral("check"), QStringLiteral("--article"),
                           QStringLiteral("58012"), QStringLiteral("--from"), stick});
        // The store's path is not known when the table is filled, so the placeholder is replaced
        // here.
        const QString outcome =
            QString(outcomes.at(step)).replace(QLatin1String("<store>"), store);
        // Offered: 0. Refused by a check: 4. A folder whose manifest is none: 1.
        const int exitCode = outcome.isEmpty()                                 ? 0
                             : outcome.startsWith(QLatin1String("manifest")) ? 4
                                                                               : 1;
        // Put together before the checks, so that a failure tells which of the steps went wrong.
        const QString said = QStringLiteral("step %1: exit %2\n%3%4")
                                 .arg(step)
                                 .arg(check.exitCode)
                                 .arg(check.out, check.err);
        QVERIFY2(check.exitCode == exitCode, qPrintable(said));
        QVERIFY2(outcome.isEmpty()
                     || check.err.contains(QStringLiteral("brvflashmate-cli: ") + outcome),
                 qPrintable(said));
        // The change is made once, after the first step, and then lasts for the steps that follow.
        if (step > 0 || between.isEmpty())
            continue;
        // Removing must succeed, which also proves that the first step did write a store.
        if (between == QLatin1String("folder"))
            QVERIFY(QFile::remove(store) && QDir().mkpath(store));
        else if (between == QLatin1String("damage"))
            QVERIFY(writeFile(store, "5 not-a-checksum\n"));
        else if (between == QLatin1String("no sha256")) {
            // The variable is set for the companion's later runs only. The first step has by then
            // stored serial 5 with its checksum, so the second one needs SHA-256 to compare and
            // cannot have it.
            const QString conf = root.filePath(QStringLiteral("openssl.cnf"));
            QVERIFY(writeFile(conf, nullProviderOnly));
            companion.environment.insert(QStringLiteral("OPENSSL_CONF"), conf);
        } else {
            QVERIFY(QFile::remove(store));
        }
    }
}

// A system-wide settings file that cannot be read refuses every manifest, from the service
// and from a folder alike, and the status bar says so.
void SignedManifestTest::unreadableSystemFile_data()
{
    // The two sources share the check of the settings, so the refusal differs just in the status
    // bar's prefix.
    QTest::addColumn<bool>("fromFolder");
    QTest::newRow("service") << false;
    QTest::newRow("folder") << true;
}

void SignedManifestTest::unreadableSystemFile()
{
    QFETCH(bool, fromFolder);
    IsolatedSettings settings;
    // The pinned key itself can be read. The manifest must be refused nevertheless, because
    // another system-wide file might hold settings that are now unknown.
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    // Brevant.conf beside the application file, made a folder.
    QVERIFY(QDir().mkpath(settings.systemOrganisationFile()));
    QFile::remove(ManifestSerialStore().path());
    const QByteArray manifest = manifestFor(QString(), service.urlFor(firmwarePath));
    const QByteArray signature = minisign.sign(manifest, 0, validComment);
    // Service and folder both hold a manifest that would pass, so the settings file is the one
    // cause of the refusal.
    service.setManifest(manifest);
    service.setBehaviour(signaturePath, HttpsUpdateService::Behaviour::Normal);
    service.setFile(signaturePath, signature);
    QTemporaryDir stick;
    QVERIFY(writeFile(stick.filePath(QStringLiteral("manifest.xml")), manifest));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("manifest.xml.minisig")), signature));
    const QString reason =
        QStringLiteral("manifest signature check failed: the system-wide settings file %1 "
                       "cannot be read: file to open is a directory")
            .arg(settings.systemOrganisationFile());

    StandardErrorCapture standardError;
    onlineupdate updater;
    updater.manifestTrust().setClock([] { return checkTime; });
    updater.setBaseUrl(service.baseUrl().toString());
    // The folder is still taken, since a key is pinned. The unreadable file counts when the
    // manifest is checked.
    QVERIFY(!fromFolder || updater.useUpdateFolder(stick.path()));
    QSignalSpy settled(&updater, &onlineupdate::manifestSettled);
    QSignalSpy state(&updater, &onlineupdate::serviceStateChanged);
    updater.requestManifest();
    QVERIFY(settled.wait(replyTimeoutMs));
    const QString said = QString::fromUtf8(standardError.finish());
    QVERIFY(!updater.manifestReady());
    // Reported as a signature problem, not as one of the folder, even when the manifest came from
    // a folder.
    QCOMPARE(updater.manifestProblem().category, QStringLiteral("signature"));
    QCOMPARE(updater.manifestProblem().reason, reason);
    QCOMPARE(state.constLast().first().toString(),
             (fromFolder ? QStringLiteral("Update folder: ") : QStringLiteral("Update service: "))
                 + reason);
    QVERIFY2(said.contains(QStringLiteral("Flashmate: ") + reason + QLatin1Char('\n')),
             qPrintable(said));
    // A manifest refused for this reason must not move the floor.
    QCOMPARE(storedSerial(), QString());
    QDir(settings.systemOrganisationFile()).removeRecursively();
}

// The system-wide places as a companion meets them: the keys of a folder that XDG_CONFIG_DIRS
// lists after another, and a file there that cannot be read.
void SignedManifestTest::systemWideFilesThroughCompanion_data()
{
    // An empty value leaves the first folder without a settings file, so the keys must be found in
    // the second.
    QTest::addColumn<QString>("damage");    // what the first listed folder's Brevant.conf is
    QTest::addColumn<bool>("tampered");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");    // %1: the first listed folder

    // clang-format off
    QTest::newRow("keys in the folder listed second")
        << "" << false << 0 << QString();
    // Shows that the keys from the second folder are really used to check, and do not merely let
    // the folder be taken.
    QTest::newRow("keys in the folder listed second, a tampered manifest")
        << "" << true << 4 << "manifest signature check failed: bad signature";
    // The second folder has valid keys, but an unreadable file in the first must refuse instead of
    // being passed over.
    QTest::newRow("an organisation file that is a folder")
        << "folder" << false << 4
        << "manifest signature check failed: the system-wide settings file %1/Brevant.conf "
           "cannot be read: file to open is a directory";
    // The file can be opened but not understood, which must count the same as one that cannot be
    // opened.
    QTest::newRow("an organisation file that is no settings file")
        << "garbage" << false << 4
        << "manifest signature check failed: the system-wide settings file %1/Brevant.conf "
           "cannot be read: it is not in the settings file format";
    // clang-format on
}

// Two system-wide folders are set up, with the keys in the second and the damage, if any, in the
// first.
void SignedManifestTest::systemWideFilesThroughCompanion()
{
    QFETCH(QString, damage);
    QFETCH(bool, tampered);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    QTemporaryDir home;
    const QDir root(home.path());
    const QString first = root.filePath(QStringLiteral("xdg-desktop"));
    const QString second = root.filePath(QStringLiteral("system"));
    const QString stick = root.filePath(QStringLiteral("stick"));
    // The first folder gets no Brevant folder of its own, so no keys can be found there.
    QVERIFY(root.mkpath(QStringLiteral("system/Brevant")) && root.mkpath(QStringLiteral("stick"))
            && root.mkpath(QStringLiteral("xdg-desktop")));
    QVERIFY(CompanionSettings(second).writeManifestKeys({minisign.keys().at(0).publicLine}));
    // The organisation's file lies directly in the listed folder, beside the place for the
    // application's settings.
    if (damage == QLatin1String("folder"))
        QVERIFY(root.mkpath(QStringLiteral("xdg-desktop/Brevant.conf")));
    else if (damage == QLatin1String("garbage"))
        QVERIFY(writeFile(first + QStringLiteral("/Brevant.conf"), "\"manifestKeys\n"));
    // Signed before it is altered, so the tampered row has a genuine signature for other bytes.
    QByteArray manifest = manifestFor(QString(), service.urlFor(firmwarePath));
    QVERIFY(writeFile(stick + QStringLiteral("/manifest.xml.minisig"),
                      minisign.sign(manifest, 0, validComment)));
    if (tampered)
        manifest.replace("1.05", "1.06");
    QVERIFY(writeFile(stick + QStringLiteral("/manifest.xml"), manifest));
    QVERIFY(writeFile(stick + QStringLiteral("/fw-58012.bin"), firmwareImage()));
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(first);

    // A desktop session's list, its own folder first.
    CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home.path(), second);
    // Replaces the list for this companion, with the earlier folder first. The order is what the
    // test is about: the search must go on past a folder without keys.
    companion.environment.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                                 first + QLatin1Char(':') + second);
    const CompanionRun text = companion.run({QStringLiteral("check"), QStringLiteral("--article"),
                                             QStringLiteral("58012"), QStringLiteral("--from"),
                                             stick});
    QVERIFY2(text.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1\n%2%3")
                            .arg(text.exitCode)
                            .arg(text.out, text.err)));
    // An offer ends the test here, as there is no problem to look for in JSON.
    if (exitCode == 0) {
        QVERIFY2(text.outLines.contains(QStringLiteral("Available Update (Online): 58012 / 1.05")),
                 qPrintable(text.out));
        return;
    }
    QVERIFY2(text.err.contains(QStringLiteral("brvflashmate-cli: ") + reason),
             qPrintable(text.err));
    // The text run was refused and stored no serial, so this run is judged under the same
    // conditions.
    const CompanionRun json = companion.run(
        {QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--article"),
         QStringLiteral("58012"), QStringLiteral("--from"), stick});
    QCOMPARE(json.exitCode, exitCode);
    // Stays false when no line names the problem "signature", which would otherwise pass
    // unnoticed.
    bool reported = false;
    for (const QString &line : json.outLines) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        if (object.value(QStringLiteral("problem")).toString() == QLatin1String("signature")) {
            QCOMPARE(object.value(QStringLiteral("reason")).toString(), reason);
            reported = true;
        }
    }
    QVERIFY2(reported, qPrintable(json.out));
}

// The technician opens an update folder while the service's manifest request is still on its
// way. Whether the service then answers or its stall time-out ends the request, the folder
// stays the source: its offer, its status line, one manifestSettled.
void SignedManifestTest::sourceSwitchDropsTheServiceReply_data()
{
    // Hold keeps the answer back until releaseHeld() is called, whereas NeverReply leaves the
    // request to its stall time-out.
    QTest::addColumn<HttpsUpdateService::Behaviour>("serviceReply");
    QTest::newRow("the service answers") << HttpsUpdateService::Behaviour::Hold;
    QTest::newRow("the service stalls") << HttpsUpdateService::Behaviour::NeverReply;
}

void SignedManifestTest::sourceSwitchDropsTheServiceReply()
{
    QFETCH(HttpsUpdateService::Behaviour, serviceReply);
    IsolatedSettings settings;
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    QFile::remove(ManifestSerialStore().path());

    // The service offers 1.06, the folder 1.05: whichever manifest is taken shows.
    QByteArray serviceManifest = manifestFor(QString(), service.urlFor(firmwarePath));
    serviceManifest.replace("1.05", "1.06");
    service.setManifest(serviceManifest);
    // The service's manifest is signed with serial 6 and the folder's with 5. If the service's
    // were accepted first, the store would then refuse the folder's, so a mix-up also shows there.
    service.setBehaviour(signaturePath, HttpsUpdateService::Behaviour::Normal);
    service.setFile(signaturePath,
                    minisign.sign(serviceManifest, 0,
                                  QStringLiteral("serial=6 expires=2099-01-01T00:00:00Z")));
    // Just the manifest is held back. Its signature would be served at once if the updater asked
    // for it.
    service.setBehaviour(HttpsUpdateService::manifestPath(), serviceReply);
    // Runs on every way out, also after a failed check, because the service is shared with later
    // tests. The behaviour is set back before the held answers are let go.
    const auto restore = qScopeGuard([this] {
        service.setBehaviour(HttpsUpdateService::manifestPath(),
                             HttpsUpdateService::Behaviour::Normal);
        service.releaseHeld();
    });
    QTemporaryDir stick;
    const QByteArray folderManifest = manifestFor(QString(), service.urlFor(firmwarePath));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("manifest.xml")), folderManifest));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("manifest.xml.minisig")),
                      minisign.sign(folderManifest, 0, validComment)));

    StandardErrorCapture standardError;
    onlineupdate updater;
    updater.manifestTrust().setClock([] { return checkTime; });
    updater.setBaseUrl(service.baseUrl().toString());
    // Short enough for the test, long enough for the switch to come first.
    updater.setTransferStallTimeout(std::chrono::milliseconds(3000));
    QSignalSpy settled(&updater, &onlineupdate::manifestSettled);
    QSignalSpy state(&updater, &onlineupdate::serviceStateChanged);
    // Watches the network manager itself, as the updater is expected to say nothing about the
    // abandoned request.
    QSignalSpy serviceEnded(updater.manifestManager(), &QNetworkAccessManager::finished);
    QSignalSpy asked(&service, &HttpsUpdateService::requestReceived);
    updater.requestManifest();
    // Makes sure that the request has reached the service. Switching earlier would not test a
    // request that is under way.
    QTRY_VERIFY_WITH_TIMEOUT(asked.contains({HttpsUpdateService::manifestPath()}),
                             replyTimeoutMs);
    // The request must still be open, or there would be no late answer to drop.
    QVERIFY(serviceEnded.isEmpty());

    QVERIFY(updater.useUpdateFolder(stick.path()));
    updater.requestManifest();
    QVERIFY(settled.wait(replyTimeoutMs));
    // 1.05 shows that the folder's manifest was taken. The same text is compared again once the
    // service's request is over.
    QCOMPARE(updater.availableUpdateText(QStringLiteral("58012")), QStringLiteral("58012 / 1.05"));

    // Whatever becomes of the service's request now, it has ended once this returns.
    service.releaseHeld();
    // The request may have ended already, during the wait for the folder or through being
    // released. Waiting for a further signal would then time out.
    QVERIFY(!serviceEnded.isEmpty() || serviceEnded.wait(replyTimeoutMs));
    // An answer taken would have sent for its signature at once.
    const QList<QNetworkReply *> replies = updater.findChildren<QNetworkReply *>();
    // Replies belonging to the updater are searched for a request for a signature, which would
    // show that it went on with the service's manifest.
    for (const QNetworkReply *reply : replies)
        QVERIFY2(!reply->url().path().endsWith(QLatin1String(".minisig")),
                 qPrintable(reply->url().toString()));
    // The spies have counted since before the first request, so the one signal of each kind is the
    // folder's.
    QCOMPARE(settled.size(), 1);
    QCOMPARE(state.size(), 1);
    QCOMPARE(state.constFirst().first().toString(),
             QStringLiteral("Update folder: ") + stick.path());
    QVERIFY(updater.manifestReady());
    QVERIFY(updater.manifestProblem().isNull());
    QCOMPARE(updater.availableUpdateText(QStringLiteral("58012")), QStringLiteral("58012 / 1.05"));
    standardError.finish();
}

void SignedManifestTest::sourceSwitchDropsTheListOfCars_data()
{
    // Here the same two behaviours apply to the list of cars instead of the manifest.
    sourceSwitchDropsTheServiceReply_data();
}

// The list of cars the service's manifest offered is still on its way when the folder takes
// over: neither its answer nor its end reaches the list, the status bar or standard error.
void SignedManifestTest::sourceSwitchDropsTheListOfCars()
{
    QFETCH(HttpsUpdateService::Behaviour, serviceReply);
    IsolatedSettings settings;
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    QFile::remove(ManifestSerialStore().path());

    const QString carsPath = QStringLiteral("/cars/list.bin");
    const QByteArray carsBody("list of cars from the service");
    // The text ends with the closing tag that it replaces, so the entry lands inside the list. It
    // has a checksum, without which an entry of a signed manifest would be left out.
    const QString carsEntry =
        QStringLiteral("  <model id=\"toneliftlistofcars\" version=\"2.00\" url=\"%1\" "
                       "sha256=\"%2\"/>\n</firmwarelist>")
            .arg(service.urlFor(carsPath).toString(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(carsBody, QCryptographicHash::Sha256).toHex()));
    QByteArray serviceManifest = manifestFor(QString(), service.urlFor(firmwarePath));
    serviceManifest.replace("</firmwarelist>", carsEntry.toUtf8());
    // This manifest is meant to be accepted, so that the updater learns the list's address and
    // asks for it. Its serial 6 goes into the store.
    service.setManifest(serviceManifest);
    service.setBehaviour(signaturePath, HttpsUpdateService::Behaviour::Normal);
    service.setFile(signaturePath,
                    minisign.sign(serviceManifest, 0,
                                  QStringLiteral("serial=6 expires=2099-01-01T00:00:00Z")));
    service.setFile(carsPath, carsBody);
    // The manifest and its signature are answered normally, and the list alone is held back or
    // left without a reply.
    service.setBehaviour(carsPath, serviceReply);
    const auto restore = qScopeGuard([this, carsPath] {
        service.setBehaviour(carsPath, HttpsUpdateService::Behaviour::Normal);
        service.releaseHeld();
    });
    QTemporaryDir stick;
    const QByteArray folderManifest = manifestFor(QString(), service.urlFor(firmwarePath));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("manifest.xml")), folderManifest));
    // Serial 7, because the service's 6 is accepted earlier in this test. The usual serial 5 would
    // be refused as older.
    QVERIFY(writeFile(stick.filePath(QStringLiteral("manifest.xml.minisig")),
                      minisign.sign(folderManifest, 0,
                                    QStringLiteral("serial=7 expires=2099-01-01T00:00:00Z"))));

    StandardErrorCapture standardError;
    onlineupdate updater;
    updater.manifestTrust().setClock([] { return checkTime; });
    updater.setBaseUrl(service.baseUrl().toString());
    updater.setTransferStallTimeout(std::chrono::milliseconds(3000));
    QSignalSpy settled(&updater, &onlineupdate::manifestSettled);
    QSignalSpy newList(&updater, &onlineupdate::newListOfCarsavailable);
    QSignalSpy carsEnded(updater.listOfCarsManager(), &QNetworkAccessManager::finished);
    QSignalSpy asked(&service, &HttpsUpdateService::requestReceived);
    // The list is asked for first. Its request goes out when the manifest has told where the list
    // is.
    updater.requestListOfCars(0);
    updater.requestManifest();
    QVERIFY(settled.wait(replyTimeoutMs));
    QVERIFY(updater.manifestReady());
    // Waits until the list has been requested. The next line then makes sure that it has not
    // arrived before the switch.
    QTRY_VERIFY_WITH_TIMEOUT(asked.contains({carsPath}), replyTimeoutMs);
    QVERIFY(carsEnded.isEmpty());

    // Created after the service's manifest has settled, so that the service's own status line is
    // not counted.
    QSignalSpy state(&updater, &onlineupdate::serviceStateChanged);
    QVERIFY(updater.useUpdateFolder(stick.path()));
    updater.requestManifest();
    QVERIFY(settled.wait(replyTimeoutMs));
    // Lets a held answer go after the folder has taken over, which is the late arrival this test
    // is about.
    service.releaseHeld();
    // Whatever becomes of the list's request now, it has ended once this returns.
    QVERIFY(!carsEnded.isEmpty() || carsEnded.wait(replyTimeoutMs));
    // Gives queued calls a chance to run. Without it, the checks below could pass simply because a
    // late signal had not been delivered yet.
    QCoreApplication::processEvents();

    QVERIFY(newList.isEmpty());
    QVERIFY(updater.listOfCarsData().isEmpty());
    QCOMPARE(state.size(), 1);
    QCOMPARE(state.constFirst().first().toString(),
             QStringLiteral("Update folder: ") + stick.path());
    QVERIFY(updater.manifestReady());
    const QByteArray said = standardError.finish();
    // Part of the list's address stands for any message about it, whether of success or of
    // failure.
    QVERIFY2(!said.contains("list.bin"), said.constData());
}

// A stick is anybody's: only regular files are read from it (a FIFO would hang the update
// while it holds the dongle lock, a device never ends), a link only while it stays inside the
// folder, and each refusal names the file.
void SignedManifestTest::folderTakesRegularFilesOnly_data()
{
    // Each of the folder's three files is replaced in four ways, which gives twelve rows. The
    // rules must hold for the signature and the firmware as they do for the manifest.
    QTest::addColumn<QString>("file");  // which file of the folder is replaced
    QTest::addColumn<QString>("by");    // "fifo", "link outside", "link inside", "device"
    QTest::addColumn<QString>("problem"); // %1: the file's path; empty: taken

    const QString manifest = QStringLiteral("manifest.xml");
    const QString signature = QStringLiteral("manifest.xml.minisig");
    const QString firmware = QStringLiteral("fw-58012.bin");
    const QString fifo = QStringLiteral("%1 is not a regular file");
    // Two placeholders: the file's path and the folder's.
    const QString outside = QStringLiteral("%1 leads outside %2");
    for (const QString &file : {manifest, signature, firmware}) {
        QTest::newRow(qPrintable(file + QStringLiteral(" as a FIFO")))
            << file << QStringLiteral("fifo") << fifo;
        // The device is reached through a link, so it is refused for leading outside before its
        // kind matters.
        QTest::newRow(qPrintable(file + QStringLiteral(" linked to /dev/zero")))
            << file << QStringLiteral("device") << outside;
        QTest::newRow(qPrintable(file + QStringLiteral(" linked outside the folder")))
            << file << QStringLiteral("link outside") << outside;
        // The one replacement that is accepted, which shows that links as such are not refused.
        QTest::newRow(qPrintable(file + QStringLiteral(" linked inside the folder")))
            << file << QStringLiteral("link inside") << QString();
    }
}

// The other two files are written normally and the chosen one is replaced, so a problem can come
// from that file alone.
void SignedManifestTest::folderTakesRegularFilesOnly()
{
    QFETCH(QString, file);
    QFETCH(QString, by);
    QFETCH(QString, problem);
    IsolatedSettings settings;
    settings.setSystem(keysKey, minisign.keys().at(0).publicLine);
    QFile::remove(ManifestSerialStore().path());

    // A second temporary folder for targets outside the stick. It is separate, so no path inside
    // the stick leads there.
    QTemporaryDir outside;
    QTemporaryDir stickRoot;
    const QDir stick(stickRoot.path());
    QVERIFY(stick.mkdir(QStringLiteral("kept")));
    const QByteArray manifest = manifestFor(QString(), service.urlFor(firmwarePath));
    const QHash<QString, QByteArray> contents{
        {QStringLiteral("manifest.xml"), manifest},
        {QStringLiteral("manifest.xml.minisig"), minisign.sign(manifest, 0, validComment)},
        {QStringLiteral("fw-58012.bin"), firmwareImage()}};
    // The chosen file is left out, because neither a FIFO nor a link can be created where a file
    // already exists.
    for (auto entry = contents.cbegin(); entry != contents.cend(); ++entry) {
        if (entry.key() != file)
            QVERIFY(writeFile(stick.filePath(entry.key()), entry.value()));
    }
    const QString path = stick.filePath(file);
    // The system calls below take the file name in the encoding of the file system, not a QString.
    const QByteArray encoded = QFile::encodeName(path);
    // The link's target holds the very bytes the folder needs: only where it lies counts.
    if (by == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (by == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (by == QLatin1String("link outside")) {
        QVERIFY(writeFile(outside.filePath(file), contents.value(file)));
        QVERIFY(QFile::link(outside.filePath(file), path));
    } else {
        QVERIFY(writeFile(stick.filePath(QStringLiteral("kept/")) + file, contents.value(file)));
        QVERIFY(QFile::link(stick.filePath(QStringLiteral("kept/")) + file, path));
    }
    // A writer holds the FIFO open, so a reader that opens it waits for ever.
    int writer = -1;
    // Opened for reading and writing, so the call does not depend on a reader being there. Opening
    // for writing alone without blocking would fail as long as nobody reads.
    if (by == QLatin1String("fifo"))
        writer = ::open(encoded.constData(), O_RDWR | O_NONBLOCK);
    // Closes the FIFO on every return, including that of a failed check. A writer of -1 means that
    // there is nothing to close.
    const auto closeWriter = qScopeGuard([writer] {
        if (writer >= 0)
            ::close(writer);
    });
    // The text for links has two placeholders and the one for the FIFO has one. An empty text
    // stays empty and means that the file is taken.
    if (problem.contains(QLatin1String("%2")))
        problem = problem.arg(path, stick.path());
    else if (!problem.isEmpty())
        problem = problem.arg(path);

    StandardErrorCapture standardError;
    onlineupdate updater;
    updater.manifestTrust().setClock([] { return checkTime; });
    QVERIFY(updater.useUpdateFolder(stick.path()));
    QSignalSpy settled(&updater, &onlineupdate::manifestSettled);
    updater.requestManifest();
    // This wait also guards against hanging: a blocked read of the FIFO would keep the signal from
    // coming.
    QVERIFY(settled.wait(replyTimeoutMs));
    standardError.finish();
    // The manifest and the signature are both read when the manifest is requested, so their result
    // is known at this point.
    if (file != QLatin1String("fw-58012.bin")) {
        QCOMPARE(updater.manifestReady(), problem.isEmpty());
        if (!problem.isEmpty()) {
            // A signature file that is refused for its kind is a problem of the folder, not a
            // failed signature check.
            QCOMPARE(updater.manifestProblem().category, QStringLiteral("folder"));
            QCOMPARE(updater.manifestProblem().reason, problem);
        }
        return;
    }
    QVERIFY(updater.manifestReady());
    QSignalSpy downloaded(&updater, &onlineupdate::gotFirmware);
    updater.startUpdate(QStringLiteral("58012"));
    // A refusal has been signalled by now, while an accepted file may finish later through the
    // event loop.
    QVERIFY(!downloaded.isEmpty() || downloaded.wait(replyTimeoutMs));
    QCOMPARE(downloaded.first().at(1).toString(),
             problem.isEmpty() ? QStringLiteral("Download finished")
                               : QStringLiteral("Download failed (%1)").arg(problem));
    // The linked file must give the complete image, and a refused one no bytes at all.
    QCOMPARE(updater.firmwareData(), problem.isEmpty() ? firmwareImage() : QByteArray());
}

QTEST_MAIN(SignedManifestTest)
#include "tst_signedmanifest.moc"
