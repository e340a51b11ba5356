// A dongle volume that an update would not take, as the companion meets it on a real
// loop-mounted volume of the system's own list: info and check show the dongle and say why,
// "no dongle found" names the volume passed over, and update refuses before its download.
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "httpsupdateservice.h"
#include "loopdonglevolume.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass-4711");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString dataFileName = QStringLiteral("/firmware.brv");

// The pair differs in version as the manifest does: 0x0105 goes with the 1.05 offered there, so
// the dongle's 0x0100 is older and an update would be due if the volume allowed it.
const QByteArray oldImage = dongleDataFile("SN-4711", 0x0100, 300000, 3);
const QByteArray newImage = dongleDataFile("SN-4711", 0x0105, 300000, 7);

// What the row's volume is: a dongle mounted read-only, one whose data file leaves room on
// its volume, or a volume with the dongle's label and another size.
enum class Volume { ReadOnly, RoomLeft, OtherSize };

// The lines as the rows write them: MNT stands for the mount point, FREE for the bytes the
// volume reports free.
const QString readOnlyReason = QStringLiteral("the dongle's volume at MNT is mounted read-only");
const QString roomLeftReason = QStringLiteral("the dongle's volume at MNT reports FREE bytes "
                                              "free; a dongle in update mode reports its volume "
                                              "full");
// 524288 is the size that mount() gives the volume for Volume::OtherSize. The two have to be
// changed together.
const QString otherSizeReason =
    QStringLiteral("the volume labelled RAREZERUVAZ at MNT has 524288 bytes, a dongle's has "
                   "512000");

// The reason is inserted with MNT and FREE still in it; filledIn() replaces them when the line is
// compared.
QString refusal(const QString &reason)
{
    return QStringLiteral("Dongle with serial number SN-4711 cannot be updated: %1. Nothing "
                          "was written.")
        .arg(reason);
}

// Gives an empty object when there is no output or the last line is not a JSON object. The
// caller's comparisons then fail with a message, where last() on an empty list would be an invalid
// access.
QJsonObject lastObject(const QStringList &lines)
{
    return lines.isEmpty() ? QJsonObject()
                           : QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

} // namespace

// Needed to carry Volume as a column of the data table. It stands outside the unnamed namespace
// because it specializes a Qt template.
Q_DECLARE_METATYPE(Volume)

class tst_CompanionVolumes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void volumeAnUpdateWouldNotTake_data();
    void volumeAnUpdateWouldNotTake();

private:
    bool mount(Volume kind);
    QString filledIn(QString text) const;

    // Started once and shared by all rows. Its list of requests is the one state that would pass
    // from row to row, so init() clears it.
    HttpsUpdateService service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<CompanionProcess> companion;
    std::unique_ptr<LoopDongleVolume> volume;
    QString unavailable;
};

// Sets up what all rows share: a service that offers firmware 1.05 for article 58012 behind a
// login. The firmware can really be downloaded, so a row without a request for it shows a decision
// of the companion.
void tst_CompanionVolumes::initTestCase()
{
    // The system's list would show another dongle as well.
    unavailable = TestDongles::loopUnavailable();
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
    // The URL stands in an XML attribute, so it is escaped: a bare "&" or quote would break the
    // manifest.
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());
}

void tst_CompanionVolumes::init()
{
    // A skip or failure in init() keeps the test function from running, so the test itself needs
    // no check of its own.
    if (!unavailable.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(unavailable);
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // Made anew for each row, because it is bound to the path of the directory created just above.
    companion = std::make_unique<CompanionProcess>(QStringLiteral(FLASHMATE_CLI_PATH),
                                                   home->path(),
                                                   home->filePath(QStringLiteral("system")));
    // Uses the credentials that the service was given in initTestCase(). With others the check
    // rows would not get as far as the offered version.
    QVERIFY(writeCompanionSettings(home->filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), serviceUser, servicePassword));
    service.clearRequests();
}

void tst_CompanionVolumes::cleanup()
{
    // Unmounts before the next row mounts its own volume; two at a time would both appear in the
    // system's list. After a skipped init() the pointer is null and this does nothing.
    volume.reset();
}

// Each kind is also checked for the property it is named for, so a row can't pass or fail on a
// volume that turned out differently. Returns false after a warning with the reason.
bool tst_CompanionVolumes::mount(Volume kind)
{
    QString why;
    bool made = false;
    switch (kind) {
    case Volume::ReadOnly:
        // Full, as a dongle in update mode: only the mount's flag keeps an update off it.
        volume = TestDongles::loop(oldImage, true, &why);
        // The image is written first and the volume made read-only afterwards, as the order can't
        // be turned round.
        made = volume && volume->remount(true);
        break;
    case Volume::RoomLeft:
        volume = TestDongles::loop(oldImage, false, &why);
        // The reason expected for this kind depends on free bytes being reported; with 0 the
        // volume would look full, like a dongle in update mode.
        made = volume && volume->bytesAvailable() > 0;
        break;
    case Volume::OtherSize:
        volume = std::make_unique<LoopDongleVolume>();
        // Keeps the usual label, so the size is what tells this volume from a dongle. The file is
        // written only if the volume could be created.
        made = volume->create(LoopDongleVolume::defaultLabel(), 524288)
               && volume->writeFile(dataFileName, oldImage);
        break;
    }
    // If a volume object exists, the failing step was one of its own and it holds the error;
    // otherwise the reason came back in why.
    if (!made)
        qWarning("%s", qPrintable(volume ? volume->errorString() : why));
    return made;
}

// Reads the free bytes at the time of the call, after the companion has run. That matches the
// number the companion printed as long as nothing was written in between, which the test requires
// anyway.
QString tst_CompanionVolumes::filledIn(QString text) const
{
    return text.replace(QStringLiteral("MNT"), volume->mountPoint())
        .replace(QStringLiteral("FREE"), QString::number(volume->bytesAvailable()));
}

void tst_CompanionVolumes::volumeAnUpdateWouldNotTake_data()
{
    QTest::addColumn<Volume>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Holds plain lines only, so rows with --json leave it empty and are checked through outcome
    // and reasons instead.
    QTest::addColumn<QStringList>("expectedOut"); // in this order, among all lines
    QTest::addColumn<QStringList>("expectedErr"); // lines of standard error
    QTest::addColumn<QString>("outcome");         // of the JSON result; empty: none
    QTest::addColumn<QStringList>("reasons");     // of the JSON result

    const QString json = QStringLiteral("--json");
    const QStringList info{QStringLiteral("info")};
    const QStringList check{QStringLiteral("check")};
    const QStringList update{QStringLiteral("update"), QStringLiteral("--yes")};
    const QString wouldNotTake = QStringLiteral("An update would not take this dongle.");
    const QString reasonLine = QStringLiteral("Reason: %1");
    const QString noDongle = QStringLiteral("brvflashmate-cli: no dongle found");
    const QString errorLine = QStringLiteral("brvflashmate-cli: %1");

    // For info and check a dongle that can't be updated is no error: it is shown with the reason,
    // and the exit code stays 0.
    QTest::newRow("info: read-only")
        << Volume::ReadOnly << info << 0
        << QStringList{QStringLiteral("Dongle: MNT/firmware.brv"), wouldNotTake,
                       reasonLine.arg(readOnlyReason), QStringLiteral("Article-ID: 58012")}
        << QStringList() << QString() << QStringList();
    QTest::newRow("info: room left")
        << Volume::RoomLeft << info << 0
        << QStringList{QStringLiteral("Dongle: MNT/firmware.brv"), wouldNotTake,
                       reasonLine.arg(roomLeftReason), QStringLiteral("Article-ID: 58012")}
        << QStringList() << QString() << QStringList();
    // A volume of the wrong size does not count as a dongle, so info ends with 3. Without --json
    // the reason goes to standard error, behind the program's name.
    QTest::newRow("info: another size")
        << Volume::OtherSize << info << 3 << QStringList()
        << QStringList{noDongle, errorLine.arg(reasonLine.arg(otherSizeReason))} << QString()
        << QStringList();
    QTest::newRow("info --json: room left")
        << Volume::RoomLeft << info + QStringList{json} << 0 << QStringList() << QStringList()
        << QString() << QStringList{roomLeftReason};
    // With --json the volume passed over is named in the result's reasons, while the row expects
    // just the plain "no dongle found" on standard error.
    QTest::newRow("info --json: another size")
        << Volume::OtherSize << info + QStringList{json} << 3 << QStringList()
        << QStringList{noDongle} << QString() << QStringList{otherSizeReason};
    QTest::newRow("check: room left")
        << Volume::RoomLeft << check << 0
        << QStringList{QStringLiteral("Available Update (Online): 58012 / 1.05"),
                       QStringLiteral("A newer firmware is available."), wouldNotTake,
                       reasonLine.arg(roomLeftReason)}
        << QStringList() << QString() << QStringList();
    QTest::newRow("check: another size")
        << Volume::OtherSize << check << 3 << QStringList()
        << QStringList{noDongle, errorLine.arg(reasonLine.arg(otherSizeReason))} << QString()
        << QStringList();
    QTest::newRow("check --json: read-only")
        << Volume::ReadOnly << check + QStringList{json} << 0 << QStringList() << QStringList()
        << QString() << QStringList{readOnlyReason};
    // The line about downloading is printed before the refusal, yet the firmware must not have
    // been requested; the loop at the end of the test checks that.
    QTest::newRow("update: read-only")
        << Volume::ReadOnly << update << 5
        << QStringList{QStringLiteral("trying to download firmware..."),
                       refusal(readOnlyReason)}
        << QStringList() << QString() << QStringList();
    QTest::newRow("update --json: read-only")
        << Volume::ReadOnly << update + QStringList{json} << 5 << QStringList()
        << QStringList() << QStringLiteral("not writable") << QStringList{readOnlyReason};
    QTest::newRow("update: room left")
        << Volume::RoomLeft << update << 3
        << QStringList{QStringLiteral("trying to download firmware..."),
                       refusal(roomLeftReason)}
        << QStringList() << QString() << QStringList();
    // Exit code 3 and "dongle not found", where the read-only volume gives 5 and "not writable": a
    // volume with free space is not one of a dongle in update mode, even though its data file can
    // be read.
    QTest::newRow("update --json: room left")
        << Volume::RoomLeft << update + QStringList{json} << 3 << QStringList() << QStringList()
        << QStringLiteral("dongle not found") << QStringList{roomLeftReason};
    QTest::newRow("update --json: another size")
        << Volume::OtherSize << update + QStringList{json} << 3 << QStringList()
        << QStringList{noDongle} << QStringLiteral("dongle not found")
        << QStringList{otherSizeReason};
}

// Runs one command against one kind of volume and checks exit code, both streams and the JSON
// result. Finally it looks at the service's requests and at the dongle, where neither a download
// nor a write may have left a trace.
void tst_CompanionVolumes::volumeAnUpdateWouldNotTake()
{
    QFETCH(Volume, kind);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedOut);
    QFETCH(QStringList, expectedErr);
    QFETCH(QString, outcome);
    QFETCH(QStringList, reasons);

    QVERIFY(mount(kind));
    const CompanionRun result = companion->run(arguments);
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, expected %2\nout: %3\nerr: %4")
                            .arg(result.exitCode)
                            .arg(exitCode)
                            .arg(result.out, result.err)));
    int from = 0;
    for (const QString &line : std::as_const(expectedOut)) {
        const int at = result.outLines.indexOf(filledIn(line), from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing \"%1\" in:\n%2")
                                         .arg(filledIn(line), result.out)));
        // Going on behind the match enforces the order of the expected lines, and lets other lines
        // stand between them. Two equal lines in a row would have to be printed twice.
        from = at + 1;
    }
    // Without SkipEmptyParts the final line break would add an empty entry to the list.
    const QStringList errLines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    from = 0;
    for (const QString &line : std::as_const(expectedErr)) {
        const int at = errLines.indexOf(filledIn(line), from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing \"%1\" in:\n%2")
                                         .arg(filledIn(line), result.err)));
        from = at + 1;
    }
    if (arguments.contains(QStringLiteral("--json"))) {
        const QJsonObject last = lastObject(result.outLines);
        // The default of -1 tells a missing field from a real 0, which several rows expect.
        QCOMPARE(last.value(QStringLiteral("exitCode")).toInt(-1), exitCode);
        if (!outcome.isEmpty())
            QCOMPARE(last.value(QStringLiteral("outcome")).toString(), outcome);
        QStringList expectedReasons;
        for (const QString &reason : std::as_const(reasons))
            expectedReasons << filledIn(reason);
        // The whole list is compared, so a further reason fails the row just as a missing one
        // does.
        QCOMPARE(last.value(QStringLiteral("reasons")).toVariant().toStringList(),
                 expectedReasons);
    }

    // Nothing was downloaded for a dongle that could not take it, and nothing written.
    for (const HttpsUpdateService::Request &request : service.requests())
        QVERIFY2(request.path != firmwarePath, "the firmware was requested");
    // Compares the full image, so even a partial write would show. The mount is still there, as
    // cleanup() runs after this function.
    QCOMPARE(readFile(volume->filePath(dataFileName)), oldImage);
}

QTEST_GUILESS_MAIN(tst_CompanionVolumes)
#include "tst_companionvolumes.moc"
