// brvflashmate-cli as a script sees it: exit codes, standard output and JSON, against the local
// HTTPS update service and, as root, a dongle volume of the system's own list.
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "environmentoverride.h"
#include "faultydonglevolume.h"
#include "httpsupdateservice.h"
#include "minisigner.h"
#include "pseudoterminal.h"
#include "requiredtests.h"
#include "supportlog.h"
#include "testdongles.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("dongle-pass-4711");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString label = TestDongles::label();
const QString dataFileName = TestDongles::dataFileName();
// An upper limit for slow machines and not a delay: the waits that use it end as soon as their
// condition holds.
constexpr int processTimeoutMs = 60000;

// The volume is full while it holds the old image: the new one must fit in the old one's place.
const QByteArray oldImage = DongleImages::coded(0, 300000, 3);
// The manifest of init() offers this image as version 1.05, and oldImage reads as 1.00, so an
// update has something to install. At 400000 bytes it is also the larger of the two.
const QByteArray newImage = DongleImages::coded(5, 400000, 7);

// The rows' dongle: none, one in update mode, or one that fails at the write.
enum class Dongle { None, Normal, FailsWrites, PulledMidWrite };

// Where the rows' service address points: the test service, refusing the manifest, or a plain
// TCP server behind an http address.
enum class Address { RefusingHttps, PlainHttp };

using Run = CompanionRun;

// What a terminal would act on instead of showing: C0 controls but the line break, DEL, and
// the C1 range. Bytes that are no UTF-8 count too, as a terminal may take them for C1.
bool reachesTerminalRaw(const QByteArray &bytes)
{
    // Bytes that are no valid UTF-8 turn into U+FFFD on the way in and come back as EF BF BD, so
    // they differ from the input: a lone 9B is caught here. A real U+FFFD in the output survives
    // the round trip and is no finding.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return true;
    for (const QChar character : text) {
        const uint code = character.unicode();
        // Tab and carriage return count as well; of the C0 range only the line break passes. A C1
        // control written as valid UTF-8, such as C2 9B, arrives here as 0x9B and is caught by the
        // second range.
        if ((code < 0x20 && code != '\n') || (code >= 0x7F && code <= 0x9F))
            return true;
    }
    return false;
}

QJsonObject lastObject(const QStringList &lines)
{
    // No lines, or a last line that is no JSON object, give an empty object. The caller's
    // comparison of a value then fails with a message, where last() on an empty list would stop
    // the test program.
    return lines.isEmpty() ? QJsonObject()
                           : QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

} // namespace

// addColumn() and QFETCH need the enums as metatypes. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace above.
Q_DECLARE_METATYPE(Dongle)
Q_DECLARE_METATYPE(Address)

class tst_Companion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, so a row starts
    // with no dongle, a fresh home and the standard settings.
    void init();
    void commands_data();
    void commands();
    void jsonLines_data();
    void jsonLines();
    void updateWithoutYesOnAPipeRefuses();
    void serviceProblems_data();
    void serviceProblems();
    void controlCharactersAreEscaped_data();
    void controlCharactersAreEscaped();
    void tornDataFileIsSaidToBe_data();
    void tornDataFileIsSaidToBe();
    void supportLogTellsTheOrigin_data();
    void supportLogTellsTheOrigin();
    void passwordIsNeverShown();
    void passwordIsNotEchoedOnATerminal();
    void versionAndHelp();
    void windowAnswersVersionAndHelp();
    void windowKeepsQtWarningsInItsLog();
    void secondCompanionFindsTheDongleBusy_data();
    void secondCompanionFindsTheDongleBusy();
    void killedCompanionLeavesNoLock();
    void interruptDuringTheDownload_data();
    void interruptDuringTheDownload();
    void interruptWhileTheManifestComes_data();
    void interruptWhileTheManifestComes();
    void folderWithoutTheFirmwareIsTheFoldersProblem();
    void interruptAtTheQuestion_data();
    void interruptAtTheQuestion();
    void updateKeepsACopyOfTheOldDataFile();
    void tornDongleIsRepairedWithReinstall();
    void imageThatDoesNotFitTouchesNothing();

private:
    // Settings of the companion, as the window reads them, in a home of its own.
    void writeSettings(const QString &password, const QString &baseUrl = QString());
    // The companion's home: its settings, its log, and no keyring.
    CompanionProcess companion() const;
    // Runs the companion to its end. unplugOnSave may be null; otherwise the volume is pulled as
    // soon as the companion says it saved the firmware.
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray(),
            FaultyDongleVolume *unplugOnSave = nullptr);
    // Returns false with the reason in why when the machine cannot give the row its dongle;
    // callers hand that to FLASHMATE_SKIP_OR_FAIL. why must not be null.
    bool mountDongle(Dongle kind, QString *why);
    // A companion running beside the test, for a second one to meet.
    std::unique_ptr<QProcess> startBeside(const QStringList &arguments);
    // The copies of old data files the companion keeps in its home.
    QString backupsFolder() const;

    // One service for the whole class: what a test sets on it stays until it is set again. init()
    // puts back the manifest and its behaviour, but not the behaviour of firmwarePath, so a test
    // that changes that one has to restore it itself.
    HttpsUpdateService service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<FaultyDongleVolume> dongle;
};

void tst_Companion::initTestCase()
{
    // QSignalSpy records the arguments of QProcess::finished, for which their types have to be
    // registered.
    qRegisterMetaType<QProcess::ExitStatus>();
    // The companion itself trusts the service through its caCertificates setting.
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
}

void tst_Companion::init()
{
    // The last test's volume goes before anything else is set up, so that a row without a dongle
    // does not find it when it looks for other dongle volumes.
    dongle.reset();
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // serviceProblems() and interruptWhileTheManifestComes() leave another behaviour on the
    // manifest and rely on this line to undo it.
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::Normal);
    // The only entry is article 58012 with version 1.05, on which the expected texts and exit
    // codes build. The address goes into an XML attribute, so it is escaped first; a bare & would
    // break the manifest.
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());
    writeSettings(servicePassword);
}

// An empty baseUrl stands for the test service's own address. Called again by tests that need
// another password or address, it has to run before the companion starts.
void tst_Companion::writeSettings(const QString &password, const QString &baseUrl)
{
    QVERIFY(writeCompanionSettings(home->filePath(QStringLiteral("config")),
                                   baseUrl.isEmpty() ? service.baseUrl().toString() : baseUrl,
                                   serviceUser, password));
}

bool tst_Companion::mountDongle(Dongle kind, QString *why)
{
    // A row without a dongle also needs a machine without one: a volume with the same label from
    // elsewhere would be found by the companion and change the exit code. In that case the reason
    // is set and the result is false.
    if (kind == Dongle::None) {
        *why = otherDongleVolumeReason(label);
        return why->isEmpty();
    }
    // Dongle::Normal leaves the faults as they are by default. The other two strike at 65536
    // bytes, well inside both images, so the fault comes in the middle of a file and not at its
    // end.
    FaultyDongleVolume::Faults faults;
    if (kind == Dongle::FailsWrites)
        faults.eioFrom = 64 * 1024;
    else if (kind == Dongle::PulledMidWrite)
        faults.vanishAt = 64 * 1024;
    dongle = TestDongles::faulty(oldImage, faults, why);
    return dongle != nullptr;
}

CompanionProcess tst_Companion::companion() const
{
    // Made at each run: a test may set the environment it passes on just before.
    return CompanionProcess(QStringLiteral(FLASHMATE_CLI_PATH), home->path());
}

Run tst_Companion::run(const QStringList &arguments, const QByteArray &input,
                       FaultyDongleVolume *unplugOnSave)
{
    const auto watcher = [unplugOnSave](QProcess &, const QByteArray &out) mutable {
        // The pointer is cleared after the first hit, so later output does not unplug the volume
        // again; that change to the captured copy is why the lambda is mutable. When the companion
        // never prints the line, as after a failed write, the volume stays in.
        if (unplugOnSave && out.contains("New Firmware saved. Trying Reboot.")) {
            unplugOnSave->unplug(); // the dongle reboots
            unplugOnSave = nullptr;
        }
    };
    return companion().run(arguments, input, watcher);
}

// The caller owns the process, and QProcess kills a program that still runs when it is destroyed.
// A test that stops early therefore leaves no companion behind.
std::unique_ptr<QProcess> tst_Companion::startBeside(const QStringList &arguments)
{
    return companion().start(arguments);
}

QString tst_Companion::backupsFolder() const
{
    return home->filePath(QStringLiteral("data/Brevant/brvFlashmate/backups"));
}

// Each command with its exit code and what it prints.
void tst_Companion::commands_data()
{
    QTest::addColumn<Dongle>("dongleKind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedLines"); // in this order, among all lines

    const QStringList info{QStringLiteral("Article-ID: 58012"),
                           QStringLiteral("Serialnumber: SN-4711"),
                           QStringLiteral("Software-Version: 1.00"),
                           QStringLiteral("VIN: WVWZZZ1JZXW000001"),
                           QStringLiteral("SW: 258[102] / 772[304]"),
                           QStringLiteral("State-Flags: 00000001:0000ABCD:00000000"),
                           QStringLiteral("Successfully coded and locked: Yes")};
    const QString saved = QStringLiteral("New Firmware saved. Trying Reboot.");
    const QString notSaved = QStringLiteral("New Firmware cannot be saved!");

    QTest::newRow("info: the dongle")
        << Dongle::Normal << QStringList{QStringLiteral("info")} << servicePassword << 0 << info;
    QTest::newRow("info: no dongle")
        << Dongle::None << QStringList{QStringLiteral("info")} << servicePassword << 3
        << QStringList();
    QTest::newRow("check: newer firmware")
        << Dongle::Normal << QStringList{QStringLiteral("check")} << servicePassword << 0
        << QStringList{QStringLiteral("Article-ID: 58012"),
                       QStringLiteral("Software-Version: 1.00"),
                       QStringLiteral("Available Update (Online): 58012 / 1.05"),
                       QStringLiteral("A newer firmware is available.")};
    // Article 58231 has no entry of its own in the manifest, and the answer is still the one for
    // 58012, with the line that says so. Article 47110 in the next row has no such replacement and
    // ends with exit code 2.
    QTest::newRow("check: an article without dongle")
        << Dongle::None << QStringList{QStringLiteral("check"), QStringLiteral("--article"),
                                       QStringLiteral("58231")}
        << servicePassword << 0
        << QStringList{QStringLiteral("Using 58012 as update"),
                       QStringLiteral("Available Update (Online): 58012 / 1.05")};
    QTest::newRow("check: no entry")
        << Dongle::None << QStringList{QStringLiteral("check"), QStringLiteral("--article"),
                                       QStringLiteral("47110")}
        << servicePassword << 2
        << QStringList{QStringLiteral("no entry for article 47110 in the manifest")};
    QTest::newRow("check: wrong password")
        << Dongle::None << QStringList{QStringLiteral("check"), QStringLiteral("--article"),
                                       QStringLiteral("58012")}
        << QStringLiteral("wrong") << 4 << QStringList();
    QTest::newRow("check: no dongle") << Dongle::None << QStringList{QStringLiteral("check")}
                                      << servicePassword << 3 << QStringList();
    // The spelling of the last line is the program's own. The lines are compared letter by letter,
    // so a change there has to be made here too.
    QTest::newRow("update: installed")
        << Dongle::Normal << QStringList{QStringLiteral("update"), QStringLiteral("--yes")}
        << servicePassword << 0
        << QStringList{QStringLiteral("trying to download firmware..."),
                       QStringLiteral("looking for 58012"), QStringLiteral("Download finished"),
                       saved,
                       QStringLiteral("Update successfull. Please disconnect usb from device.")};
    // 5 and 6 tell two failures apart: after a write error the old firmware is back on the dongle,
    // while in the next row the volume is gone, nothing can be put back and the dongle needs
    // attention.
    QTest::newRow("update: write fails, old firmware restored")
        << Dongle::FailsWrites << QStringList{QStringLiteral("update"), QStringLiteral("--yes")}
        << servicePassword << 5
        << QStringList{notSaved, QStringLiteral("Reason: Input/output error"),
                       QStringLiteral("Old Firmware restored [../firmware.brv]")};
    QTest::newRow("update: pulled mid-write")
        << Dongle::PulledMidWrite
        << QStringList{QStringLiteral("update"), QStringLiteral("--yes")} << servicePassword
        << 6 << QStringList{notSaved};
    QTest::newRow("update: wrong password")
        << Dongle::Normal << QStringList{QStringLiteral("update"), QStringLiteral("--yes")}
        << QStringLiteral("wrong") << 4 << QStringList();
    QTest::newRow("usage: unknown command")
        << Dongle::None << QStringList{QStringLiteral("flash")} << servicePassword << 1
        << QStringList();
    QTest::newRow("usage: option of another command")
        << Dongle::None << QStringList{QStringLiteral("info"), QStringLiteral("--yes")}
        << servicePassword << 1 << QStringList();
    QTest::newRow("usage: no command")
        << Dongle::None << QStringList() << servicePassword << 1 << QStringList();
}

void tst_Companion::commands()
{
    QFETCH(Dongle, dongleKind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedLines);

    QString why;
    if (!mountDongle(dongleKind, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    writeSettings(password);
    const Run result = run(arguments, QByteArray(), dongle.get());
    // QVERIFY2 and not QCOMPARE, so that a wrong exit code is reported together with what the
    // companion printed.
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, expected %2\nout: %3\nerr: %4")
                            .arg(result.exitCode)
                            .arg(exitCode)
                            .arg(result.outLines.join(QLatin1Char('\n')), result.err)));
    // Each search starts behind the last hit, so the expected lines have to come in this order,
    // with other lines allowed between them. For A, B in the output A, x, B the hits are 0 and 2,
    // and from moves from 0 to 1 to 3. A line expected twice has to be printed twice.
    int from = 0;
    for (const QString &line : expectedLines) {
        const int at = result.outLines.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing \"%1\" in:\n%2")
                                         .arg(line, result.outLines.join(QLatin1Char('\n')))));
        from = at + 1;
    }
    if (exitCode != 0)
        QVERIFY2(!result.err.isEmpty() || !result.outLines.isEmpty(), "a failure says why");
    // In the rows with the password "wrong" this also bans that word from the companion's
    // messages, so an error text such as "wrong password" would fail here.
    QVERIFY(!result.outLines.join(QLatin1Char('\n')).contains(password));
    QVERIFY(!result.err.contains(password));
}

// --json: every line of standard output is one JSON object.
void tst_Companion::jsonLines_data()
{
    QTest::addColumn<Dongle>("dongleKind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // of the key in the last object

    QTest::newRow("info") << Dongle::Normal
                          << QStringList{QStringLiteral("info"), QStringLiteral("--json")} << 0
                          << QStringLiteral("serialNumber") << QStringLiteral("SN-4711");
    QTest::newRow("check") << Dongle::None
                           << QStringList{QStringLiteral("check"), QStringLiteral("--json"),
                                          QStringLiteral("--article"), QStringLiteral("58012")}
                           << 0 << QStringLiteral("available")
                           << QStringLiteral("58012 / 1.05");
    QTest::newRow("update") << Dongle::Normal
                            << QStringList{QStringLiteral("update"), QStringLiteral("--json"),
                                           QStringLiteral("--yes")}
                            << 0 << QStringLiteral("outcome") << QStringLiteral("installed");
}

void tst_Companion::jsonLines()
{
    QFETCH(Dongle, dongleKind);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QString why;
    if (!mountDongle(dongleKind, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    const Run result = run(arguments, QByteArray(), dongle.get());
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(!result.outLines.isEmpty());
    QJsonObject last;
    for (const QString &line : result.outLines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        // Kept for the check after the loop: the last object is the result. A missing key, or a
        // value that is no string, reads as an empty string and so fails the comparison.
        last = document.object();
    }
    QCOMPARE(last.value(key).toString(), value);
}

// A script must say --yes: without it, and without a terminal to ask on, nothing is written.
void tst_Companion::updateWithoutYesOnAPipeRefuses()
{
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // The "y" in the pipe must not count as consent: an answer is only taken from a terminal.
    const Run result = run({QStringLiteral("update")}, "y\n");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("--yes")), qPrintable(result.err));
    QVERIFY(!result.outLines.contains(QStringLiteral("trying to download firmware...")));
    QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// A service that cannot be asked ends check and update with exit 4 and the reason, quoting
// the address without the login it carries; a plain-http address gets no request at all.
void tst_Companion::serviceProblems_data()
{
    QTest::addColumn<Dongle>("dongleKind");
    QTest::addColumn<Address>("address");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem"); // the JSON "problem", empty without --json

    const QStringList check{QStringLiteral("check"), QStringLiteral("--article"),
                            QStringLiteral("58012")};
    const QStringList checkJson = check + QStringList{QStringLiteral("--json")};
    const QStringList update{QStringLiteral("update"), QStringLiteral("--yes")};
    QTest::newRow("refused: check") << Dongle::None << Address::RefusingHttps << check
                                    << QString();
    QTest::newRow("refused: check --json") << Dongle::None << Address::RefusingHttps
                                           << checkJson << QStringLiteral("service");
    QTest::newRow("refused: update") << Dongle::Normal << Address::RefusingHttps << update
                                     << QString();
    QTest::newRow("plain http: check") << Dongle::None << Address::PlainHttp << check
                                       << QString();
    QTest::newRow("plain http: check --json") << Dongle::None << Address::PlainHttp
                                              << checkJson << QStringLiteral("address");
    QTest::newRow("plain http: update") << Dongle::Normal << Address::PlainHttp << update
                                        << QString();
}

void tst_Companion::serviceProblems()
{
    QFETCH(Dongle, dongleKind);
    QFETCH(Address, address);
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    QString why;
    if (!mountDongle(dongleKind, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&plain, &QTcpServer::newConnection);
    const QString secret = QStringLiteral("Url-Secret-8315");
    QUrl withLogin = address == Address::PlainHttp
                         ? QUrl(QStringLiteral("http://127.0.0.1:%1/api/firmware/")
                                    .arg(plain.serverPort()))
                         : service.baseUrl();
    // Taken before the login is added: this is the address as the error text must quote it.
    const QString bare = withLogin.toString();
    withLogin.setUserInfo(QStringLiteral("update:") + secret);
    // Whatever login the address carries, the test service wants its own.
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::NotFound);
    writeSettings(servicePassword, withLogin.toString());

    const Run result = run(arguments);
    QVERIFY2(result.exitCode == 4, qPrintable(result.err));
    // Searched in the raw bytes of both channels, so that no decoding or splitting into lines can
    // hide the secret.
    QVERIFY2(!result.rawOut.contains(secret.toUtf8()), result.rawOut.constData());
    QVERIFY2(!result.rawErr.contains(secret.toUtf8()), result.rawErr.constData());

    // The companion's own line says why, with the address as the service knows it.
    const QString expected = address == Address::PlainHttp
                                 ? QStringLiteral("the update service address must use https: ")
                                       + bare
                                 : bare;
    // Only the companion's own lines count. A message of Qt's network code that happens to quote
    // the address would otherwise be enough to pass.
    const QStringList own = result.err.split(QLatin1Char('\n'))
                                .filter(QStringLiteral("brvflashmate-cli: "));
    QVERIFY2(!own.filter(expected).isEmpty(), qPrintable(result.err));
    if (!problem.isEmpty()) {
        const QJsonObject last = lastObject(result.outLines);
        QCOMPARE(last.value(QStringLiteral("problem")).toString(), problem);
        QVERIFY2(last.value(QStringLiteral("reason")).toString().contains(expected),
                 qPrintable(result.outLines.join(QLatin1Char('\n'))));
    }
    // The spy counts only connections that an event loop has already handled. The call with a
    // time-out of 0 also looks for one that still waits in the listening queue, so together they
    // show that the companion did not even connect.
    if (address == Address::PlainHttp) {
        QCOMPARE(connections.count(), 0);
        QVERIFY(!plain.waitForNewConnection(0));
    }
    if (dongle)
        QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// A data file's texts never drive the terminal: plain output shows their control characters
// escaped, JSON carries them as JSON escapes that read back as the same text.
void tst_Companion::controlCharactersAreEscaped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("bytes"); // as the data file holds them
    QTest::addColumn<QString>("shown");    // the plain line

    QTest::newRow("clear screen in the serial number")
        << QStringLiteral("serialNumber") << QByteArray("SN\x1b[2J-1")
        << QStringLiteral("Serialnumber: SN\\x1b[2J-1");
    QTest::newRow("window title in the VIN")
        << QStringLiteral("vin") << QByteArray("\x1b]0;owned\x07WVW")
        << QStringLiteral("VIN: \\x1b]0;owned\\x07WVW");
    // The literal is in two parts because a hex escape takes as many hex digits as follow: "\x7f1"
    // would be read as one character 0x7F1 and not as DEL and "1". The same goes for the parts
    // before "2J" below.
    QTest::newRow("DEL in PN1") << QStringLiteral("pn1") << QByteArray("PN\x7f" "1")
                                << QStringLiteral("PN1: PN\\x7f1");
    // C2 9B is the UTF-8 form of U+009B, a single character that terminals may take for ESC and [.
    // It is shown by its code point, so one \x9b appears and not two escapes.
    QTest::newRow("C1 CSI in PN2") << QStringLiteral("pn2") << QByteArray("PN\xc2\x9b" "2J")
                                   << QStringLiteral("PN2: PN\\x9b2J");
    // Not UTF-8: the file's text holds a replacement character instead, no raw byte.
    QTest::newRow("lone CSI byte in the serial number")
        << QStringLiteral("serialNumber") << QByteArray("SN\x9b" "2J")
        << QStringLiteral("Serialnumber: SN") + QChar(0xFFFD) + QStringLiteral("2J");
}

void tst_Companion::controlCharactersAreEscaped()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);

    BrvHeaderBuilder header;
    header.articleNumber("58012").serialNumber("SN-4711").version(1, 0);
    // The row's key is the name of the field in the JSON output and selects the builder call here.
    // A key that matches none of the three goes to part number 2, so a row for another field needs
    // a branch of its own.
    if (key == QLatin1String("serialNumber"))
        header.serialNumber(bytes);
    else if (key == QLatin1String("vin"))
        header.vin(bytes);
    else if (key == QLatin1String("pn1"))
        header.partNumber1(bytes);
    else
        header.partNumber2(bytes);
    const QString path = home->filePath(QStringLiteral("hostile.brv"));
    QVERIFY(header.writeTo(path));

    const Run plain = run({QStringLiteral("info"), path});
    QCOMPARE(plain.exitCode, 0);
    // Both channels are checked, since either may end on a terminal. On failure the bytes are
    // shown in hex, as printing them raw would do to this terminal what the test forbids.
    QVERIFY2(!reachesTerminalRaw(plain.rawOut), plain.rawOut.toHex(' ').constData());
    QVERIFY2(!reachesTerminalRaw(plain.rawErr), plain.rawErr.toHex(' ').constData());
    QVERIFY2(plain.outLines.contains(shown), qPrintable(plain.outLines.join(QLatin1Char('\n'))));

    const Run json = run({QStringLiteral("info"), QStringLiteral("--json"), path});
    QCOMPARE(json.exitCode, 0);
    QVERIFY2(!reachesTerminalRaw(json.rawOut), json.rawOut.toHex(' ').constData());
    QVERIFY2(!reachesTerminalRaw(json.rawErr), json.rawErr.toHex(' ').constData());
    QCOMPARE(json.outLines.size(), 1);
    // The text has to come back unchanged: an escape character in the file is again U+001B after
    // parsing. fromUtf8() turns the lone 9B byte into U+FFFD here as well, so that row compares
    // equal too.
    QCOMPARE(lastObject(json.outLines).value(key).toString(), QString::fromUtf8(bytes));
}

// A file shorter than its header is still shown, zeros where its bytes are missing, but never
// as if a dongle had written it whole.
void tst_Companion::tornDataFileIsSaidToBe_data()
{
    QTest::addColumn<int>("size");
    // 371 bytes are the whole header, so 370 and 371 stand on the two sides of the limit; 0 shows
    // that an empty file is reported and not refused.
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("one byte short") << 370;
    QTest::newRow("empty") << 0;
    QTest::newRow("the whole header") << 371;
    QTest::newRow("header and firmware") << 4096;
}

void tst_Companion::tornDataFileIsSaidToBe()
{
    QFETCH(int, size);
    BrvHeaderBuilder header;
    header.articleNumber("58012").serialNumber("SN-4711").version(1, 3);
    const QString path = home->filePath(QStringLiteral("piece.brv"));
    // The front piece of one longer file: 100 bytes end inside the header, 371 end exactly behind
    // it and 4096 reach into the firmware.
    QVERIFY(header.writeTo(path, header.fileWithTail(4096).left(size)));
    const bool whole = size >= 371;

    const Run plain = run({QStringLiteral("info"), path});
    QCOMPARE(plain.exitCode, 0);
    const QString torn = QStringLiteral("The data file holds %1 of the header's 371 bytes: "
                                        "possibly torn; see restore")
                             .arg(size);
    QCOMPARE(plain.outLines.contains(torn), !whole);
    // The first check looks for the exact line with its byte count. This one catches the warning
    // in other words or with another number, which a whole file must not get either.
    QVERIFY2(plain.outLines.filter(QStringLiteral("possibly torn")).size() == (whole ? 0 : 1),
             qPrintable(plain.outLines.join(QLatin1Char('\n'))));

    const Run json = run({QStringLiteral("info"), QStringLiteral("--json"), path});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject result = lastObject(json.outLines);
    QCOMPARE(result.value(QStringLiteral("wholeHeader")).toBool(), whole);
    QCOMPARE(result.value(QStringLiteral("fileSize")).toInt(), size);
}

// The support log tells whether the data file came from the dongle, for the companion as for
// the window.
void tst_Companion::supportLogTellsTheOrigin_data()
{
    QTest::addColumn<Dongle>("dongleKind");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("origin");

    QTest::newRow("the dongle") << Dongle::Normal << false << QStringLiteral("from the dongle");
    QTest::newRow("a file") << Dongle::None << true << QStringLiteral("not from the dongle");
}

void tst_Companion::supportLogTellsTheOrigin()
{
    QFETCH(Dongle, dongleKind);
    QFETCH(bool, fromFile);
    QFETCH(QString, origin);

    QString why;
    if (!mountDongle(dongleKind, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    QStringList arguments{QStringLiteral("info")};
    if (fromFile) {
        const QString file = home->filePath(dataFileName);
        // The second argument is the content to write, so the file holds oldImage and not the
        // builder's own header; the article, serial number and version in the log line below come
        // from it.
        QVERIFY(BrvHeaderBuilder().writeTo(file, oldImage));
        arguments << file;
    }
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    // The first line names the data file: "Dongle: PATH" or "File: PATH".
    QVERIFY(!result.outLines.isEmpty());
    // Everything after the first ": ", so "File: /tmp/x/a.brv" gives "/tmp/x/a.brv" and a later ":
    // " in the path stays in it.
    const QString path = result.outLines.first().section(QStringLiteral(": "), 1);

    const QString logged = CompanionProcess::supportLogIn(home->path());
    // The comma and space before the origin matter: they keep "from the dongle" from matching
    // inside "not from the dongle".
    const QString line = QStringLiteral("Data file loaded: %1, article number 58012, serial "
                                        "number SN-4711, software version 1.00, %2\n")
                             .arg(path, origin);
    QVERIFY2(logged.contains(line), qPrintable(logged));
}

// login reads the password from standard input (without echo on a terminal) and neither it
// nor logout ever prints it; without a keyring it goes to a file only its owner may read.
void tst_Companion::passwordIsNeverShown()
{
    const QString secret = QStringLiteral("s3cret-Login-Word");
    const Run login = run({QStringLiteral("login"), QStringLiteral("--user"), serviceUser,
                           QStringLiteral("--store-in-file")},
                          secret.toUtf8() + '\n');
    QCOMPARE(login.exitCode, 0);
    QVERIFY(!login.outLines.join(QLatin1Char('\n')).contains(secret));
    QVERIFY(!login.err.contains(secret));
    const QString file = home->filePath(QStringLiteral("config/Brevant/Flashmate.conf"));
    // Read back from the settings file, which proves that login took the word from the pipe,
    // without its line break, and stored it.
    QCOMPARE(QSettings(file, QSettings::IniFormat)
                 .value(QStringLiteral("UpdateService/password"))
                 .toString(),
             secret);
    // Neither the group nor others may read the file. The mask leaves just these two bits, and
    // both have to be clear.
    QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // Without --store-in-file there is nowhere to put the password, as this home has no keyring.
    // The login is then refused and does not fall back to the file unasked.
    const Run refused = run({QStringLiteral("login"), QStringLiteral("--user"), serviceUser},
                            secret.toUtf8() + '\n');
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(!refused.err.contains(secret));

    const Run logout = run({QStringLiteral("logout")});
    QCOMPARE(logout.exitCode, 0);
    QVERIFY(!QSettings(file, QSettings::IniFormat)
                 .contains(QStringLiteral("UpdateService/password")));
}

// On a terminal, what is typed at the password prompt is not echoed: the terminal shows the
// prompt, never the password.
void tst_Companion::passwordIsNotEchoedOnATerminal()
{
    PseudoTerminal terminal;
    QVERIFY2(terminal.isOpen(), "no pseudo terminal");
    const QString secret = QStringLiteral("typed-Secret-99");
    QProcess process;
    // All three channels are the terminal, so the companion sees what it would in a shell and
    // whatever it prints lands on the screen that is searched below.
    process.setStandardInputFile(terminal.name());
    process.setStandardOutputFile(terminal.name());
    process.setStandardErrorFile(terminal.name());
    companion().start(process, {QStringLiteral("login"), QStringLiteral("--user"), serviceUser,
                                QStringLiteral("--store-in-file")});
    QVERIFY(process.waitForStarted());
    // Let go only after the start, when the companion has the terminal open itself.
    terminal.releaseProgramSide();

    // Typing has to wait for the prompt. Before it, the terminal may still echo, and the password
    // would show up on the screen through no fault of the prompt.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().contains("Password for workshop: "),
                             processTimeoutMs);
    QVERIFY(terminal.type(secret.toUtf8() + '\n'));
    QVERIFY(process.waitForFinished(processTimeoutMs));
    const QByteArray screen = terminal.screen();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!screen.contains(secret.toUtf8()), screen.constData());
}

void tst_Companion::versionAndHelp()
{
    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.outLines, QStringList{QStringLiteral("brvflashmate-cli " FLASHMATE_VERSION)});
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QString text = help.outLines.join(QLatin1Char('\n'));
    for (const char *expected : {"info [FILE]", "check [--article N]", "update [--yes]",
                                 "6  installation or restore failed, dongle needs attention"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
}

// The window's program answers --help and --version instead of opening the window.
void tst_Companion::windowAnswersVersionAndHelp()
{
    CompanionProcess window(QStringLiteral(FLASHMATE_APP_PATH));
    // A platform that works without a display: if the program opened its window by mistake it
    // would start and keep running, and the wait for its end below would fail.
    window.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    window.start(process, {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
             QStringLiteral("brvFlashmate " FLASHMATE_VERSION));

    window.start(process, {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().contains("brvflashmate-cli --help"));
}

// A window started without XDG_RUNTIME_DIR: Qt's word on it, said while its platform starts,
// goes to the support log, not to the terminal.
void tst_Companion::windowKeepsQtWarningsInItsLog()
{
    CompanionProcess window(QStringLiteral(FLASHMATE_APP_PATH), home->path());
    window.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess process;
    window.start(process, QStringList());
    QVERIFY(process.waitForStarted());
    const QString log = home->filePath(QStringLiteral("data/Brevant/brvFlashmate/logs/"))
                        + SupportLog::fileNameFor(QDate::currentDate());
    // Read again and again until the line is there, as the window runs beside the test and writes
    // its log in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("XDG_RUNTIME_DIR not set"), processTimeoutMs);
    // With no one to close it the window would run on, so it is killed; standard error is read
    // after that and holds all it wrote.
    process.kill();
    QVERIFY(process.waitForFinished(processTimeoutMs));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(!err.contains("XDG_RUNTIME_DIR") && !err.contains("QStandardPaths"),
             err.constData());
}

// While one companion updates the dongle (held in its download), a second one writes nothing
// and says why, and the first one completes. The second may run in another session, under
// sudo or cron: with a runtime folder of its own, or none.
void tst_Companion::secondCompanionFindsTheDongleBusy_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<QByteArray>("runtimeFolder"); // of the second; null: unset, empty: same
    QTest::newRow("text") << false << QByteArray("");
    QTest::newRow("json") << true << QByteArray("");
    QTest::newRow("second without a runtime folder") << false << QByteArray();
    QTest::newRow("second with its own runtime folder") << false << QByteArray("run-second");
}

void tst_Companion::secondCompanionFindsTheDongleBusy()
{
    QFETCH(bool, json);
    QFETCH(QByteArray, runtimeFolder);
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // Hold keeps the download's answer back until releaseHeld(), so the first companion stays in
    // the middle of its update while the second one runs.
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Hold);
    // Runs when the test returns, also after a failed check, so that the next test does not find
    // its download held.
    const auto restoreBehaviour = qScopeGuard(
        [this] { service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Normal); });

    std::unique_ptr<QProcess> first =
        startBeside({QStringLiteral("update"), QStringLiteral("--yes")});
    // The held request is the proof that the first companion has reached its download and holds
    // the dongle. Starting the second one earlier would leave open which of them is first.
    QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests(), 1, processTimeoutMs);

    QStringList arguments{QStringLiteral("update"), QStringLiteral("--yes")};
    if (json)
        arguments << QStringLiteral("--json");
    // Set after the first companion was started, so that only the second one gets the changed
    // environment; companion() builds its environment afresh for this run.
    EnvironmentOverride environment;
    // isNull() and not ==: QByteArray treats a null and an empty array as equal, and here they
    // mean two different things.
    if (runtimeFolder.isNull()) {
        environment.set("XDG_RUNTIME_DIR", QByteArray());
    } else if (!runtimeFolder.isEmpty()) {
        QVERIFY(QDir(home->path()).mkpath(QString::fromLatin1(runtimeFolder)));
        environment.set("XDG_RUNTIME_DIR", QFile::encodeName(home->filePath(
                                               QString::fromLatin1(runtimeFolder))));
    }
    const Run second = run(arguments);
    const QString busy = QStringLiteral("Dongle with serial number SN-4711 is being updated by "
                                        "another Flashmate process. Nothing was written.");
    QCOMPARE(second.exitCode, 7);
    QVERIFY2(second.err.contains(busy), qPrintable(second.err));
    if (json) {
        const QJsonObject result = lastObject(second.outLines);
        QCOMPARE(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("busy"));
        QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(), 7);
        QVERIFY(second.outLines.join(QLatin1Char('\n')).contains(busy));
    }
    QVERIFY(!second.outLines.join(QLatin1Char('\n')).contains(QStringLiteral("Trying to remove")));
    // Read through the mounted volume, as the first companion still works on it. The file is
    // closed again before that one goes on, since an open handle can keep a removed file's space
    // in use and the new image needs that space.
    QFile onDongle(dongle->filePath(dataFileName));
    QVERIFY(onDongle.open(QIODevice::ReadOnly));
    QCOMPARE(onDongle.readAll(), oldImage);
    onDongle.close();

    // The first one goes on as if nothing had happened.
    QByteArray firstOut;
    // Output may arrive in pieces, so it is collected and the line is searched in the whole.
    // Connected before the download is released, so the line cannot come before anyone listens.
    connect(first.get(), &QProcess::readyReadStandardOutput, first.get(), [&] {
        firstOut += first->readAllStandardOutput();
        if (firstOut.contains("New Firmware saved. Trying Reboot."))
            dongle->unplug();
    });
    service.releaseHeld();
    QSignalSpy finished(first.get(),
                        QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // The state is asked first, as wait() only sees a signal that comes after it was called.
    QVERIFY(first->state() == QProcess::NotRunning || finished.wait(processTimeoutMs));
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(dongle->storedContent(dataFileName), newImage);
}

// A companion killed while it holds the dongle leaves no lock behind: the kernel let go of it,
// and the next one takes it.
void tst_Companion::killedCompanionLeavesNoLock()
{
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Hold);
    std::unique_ptr<QProcess> first =
        startBeside({QStringLiteral("update"), QStringLiteral("--yes")});
    QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests(), 1, processTimeoutMs);
    first->kill(); // SIGKILL: no handler runs, the lock file stays behind unlocked
    QVERIFY(first->waitForFinished(processTimeoutMs));
    // Before the next run, or its download would be held as well.
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Normal);

    // With a lock left over this run would end with exit code 7, as in
    // secondCompanionFindsTheDongleBusy().
    const Run next = run({QStringLiteral("update"), QStringLiteral("--yes")}, QByteArray(),
                         dongle.get());
    QVERIFY2(next.exitCode == 0, qPrintable(next.err));
    QCOMPARE(dongle->storedContent(dataFileName), newImage);
}

// Ctrl+C or SIGTERM while the firmware downloads: nothing written, a line saying so, 130.
void tst_Companion::interruptDuringTheDownload_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void tst_Companion::interruptDuringTheDownload()
{
    QFETCH(int, signalNumber);
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::NeverReply);
    const auto restoreBehaviour = qScopeGuard(
        [this] { service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Normal); });

    // Drops the requests of earlier tests; the wait below looks at the last one and could take an
    // old download for the new one.
    service.clearRequests();
    std::unique_ptr<QProcess> companion =
        startBeside({QStringLiteral("update"), QStringLiteral("--yes")});
    QVERIFY(companion->waitForStarted());
    // A process id of 0 would make kill() signal the whole process group, the test included.
    QVERIFY(companion->processId() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!service.requests().isEmpty()
                                 && service.requests().constLast().path == firmwarePath,
                             processTimeoutMs);
    ::kill(pid_t(companion->processId()), signalNumber);
    QSignalSpy finished(companion.get(),
                        QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // Within seconds, not after the stall time-out of the download.
    QVERIFY(companion->state() == QProcess::NotRunning || finished.wait(10000));
    // NormalExit shows that a handler ended the program: Qt reports a process that dies of the
    // signal as CrashExit.
    QCOMPARE(companion->exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. The companion uses it for
    // SIGTERM too, where 128 plus 15 would be 143.
    QCOMPARE(companion->exitCode(), 130);
    const QString out = QString::fromUtf8(companion->readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("Update cancelled. Nothing was written.")),
             qPrintable(out));
    QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// Ctrl+C or SIGTERM while the manifest is still on its way: the handler is there before the
// first request, so the command ends with its result and 130 instead of dying.
void tst_Companion::interruptWhileTheManifestComes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("json");

    for (const QString &command : {QStringLiteral("check"), QStringLiteral("update")}) {
        for (const bool json : {false, true}) {
            const QString mode = json ? QStringLiteral(" --json") : QString();
            QTest::newRow(qPrintable(command + mode + QStringLiteral(", SIGINT")))
                << command << int(SIGINT) << json;
            QTest::newRow(qPrintable(command + mode + QStringLiteral(", SIGTERM")))
                << command << int(SIGTERM) << json;
        }
    }
}

void tst_Companion::interruptWhileTheManifestComes()
{
    QFETCH(QString, command);
    QFETCH(int, signalNumber);
    QFETCH(bool, json);
    const bool update = command == QLatin1String("update");
    QString why;
    // Only update needs the dongle; for check the mount is not even tried, so its rows run without
    // one.
    if (update && !mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // No guard is needed here, since init() sets the manifest's behaviour before each row.
    service.setBehaviour(HttpsUpdateService::manifestPath(),
                         HttpsUpdateService::Behaviour::NeverReply);

    QStringList arguments{command};
    arguments << (update ? QStringLiteral("--yes") : QStringLiteral("--article=58012"));
    if (json)
        arguments << QStringLiteral("--json");
    service.clearRequests();
    std::unique_ptr<QProcess> companion = startBeside(arguments);
    QVERIFY(companion->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!service.requests().isEmpty()
                                 && service.requests().constLast().path
                                        == HttpsUpdateService::manifestPath(),
                             processTimeoutMs);
    ::kill(pid_t(companion->processId()), signalNumber);
    QSignalSpy finished(companion.get(),
                        QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // Within seconds, not after the stall time-out of the request.
    QVERIFY(companion->state() == QProcess::NotRunning || finished.wait(10000));
    QCOMPARE(companion->exitStatus(), QProcess::NormalExit);
    QCOMPARE(companion->exitCode(), 130);
    const QStringList out = QString::fromUtf8(companion->readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(companion->readAllStandardError());
    const QString reason = update ? QStringLiteral("update cancelled; nothing was written")
                                  : QStringLiteral("interrupted before the manifest came");
    // The same reason has to appear on standard error in both modes and, with --json, in the
    // result object below.
    QVERIFY2(err.contains(QStringLiteral("brvflashmate-cli: ") + reason), qPrintable(err));
    if (json) {
        const QJsonObject result = lastObject(out);
        QCOMPARE(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
        QCOMPARE(result.value(QStringLiteral("command")).toString(), command);
        QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(), 130);
        QCOMPARE(result.value(QStringLiteral("reason")).toString(), reason);
        if (update)
            QCOMPARE(result.value(QStringLiteral("outcome")).toString(),
                     QStringLiteral("cancelled"));
    } else if (update) {
        // With --json this line would break the rule that standard output holds JSON objects only,
        // so it is expected in plain mode alone.
        QVERIFY2(out.contains(QStringLiteral("Update cancelled. Nothing was written.")),
                 qPrintable(out.join(QLatin1Char('\n'))));
    }
    if (update)
        QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// Ctrl+C or SIGTERM while `update` waits for the answer on the terminal: the wait ends, and
// so does the update, with its result and 130; nothing is written.
void tst_Companion::interruptAtTheQuestion_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("command");
    for (const QString &command : {QStringLiteral("update"), QStringLiteral("restore")}) {
        QTest::addRow("%s, SIGINT", qPrintable(command)) << int(SIGINT) << command;
        QTest::addRow("%s, SIGTERM", qPrintable(command)) << int(SIGTERM) << command;
    }
}

void tst_Companion::interruptAtTheQuestion()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, command);
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // restore asks about a copy of the dongle's own file, named on the command line.
    const QString copy = home->filePath(QStringLiteral("copy.brv"));
    {
        // The inner block closes the file, and so writes it out, before the companion opens it.
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(oldImage) == oldImage.size());
    }
    const QStringList arguments = command == QLatin1String("update")
                                      ? QStringList{command, QStringLiteral("--json")}
                                      : QStringList{command, QStringLiteral("--json"), copy};
    PseudoTerminal terminal;
    QVERIFY2(terminal.isOpen(), "no pseudo terminal");
    QProcess process;
    // Standard output stays a pipe for the JSON lines, while input and standard error are the
    // terminal. So the companion has someone to ask, and the question appears on the screen.
    process.setStandardInputFile(terminal.name());
    process.setStandardErrorFile(terminal.name());
    companion().start(process, arguments);
    QVERIFY(process.waitForStarted());
    terminal.releaseProgramSide();
    // The signal has to hit the wait for the answer and not the work before it.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().contains("[y/N] "), processTimeoutMs);
    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(processTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QStringList out = QString::fromUtf8(process.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QJsonObject result = lastObject(out);
    QCOMPARE(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(), 130);
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("cancelled"));
    QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// An update folder that lacks the firmware its signed manifest names: no service was asked,
// so it is the folder's problem (exit code 1), not a service error, and nothing is written.
void tst_Companion::folderWithoutTheFirmwareIsTheFoldersProblem()
{
    // Signing may not be possible on this machine; the test is then skipped, as it can say nothing
    // without a signed manifest.
    const QString missing = Minisigner::unavailableReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    Minisigner minisign;
    QVERIFY2(minisign.makeKeys(1), qPrintable(minisign.errorString()));
    const QDir root(home->path());
    QVERIFY(root.mkpath(QStringLiteral("stick")));
    // The folder system holds the public key against which the manifest is checked, and is handed
    // to CompanionProcess below. Without it the signature could not be accepted and the test would
    // fail for another reason.
    QVERIFY(CompanionSettings(root.filePath(QStringLiteral("system")))
                .writeManifestKeys({minisign.keys().at(0).publicLine}));
    // The hash of a real image, so that only the absence of the file is left as a reason to fail.
    const QString sha256 = QString::fromLatin1(
        QCryptographicHash::hash(newImage, QCryptographicHash::Sha256).toHex());
    // The top-level name invalid is reserved and never resolves, so a companion that went to the
    // service by mistake would get nothing. Only the last part of the path matters: the file is
    // expected as fw-58012.bin in the folder.
    const QByteArray manifest =
        QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                       "url=\"https://updates.invalid/files/fw-58012.bin\" sha256=\"%1\"/>"
                       "</firmwarelist>\n")
            .arg(sha256)
            .toUtf8();
    const QString stick = root.filePath(QStringLiteral("stick"));
    // The signature covers the exact bytes that are written as manifest.xml, the final line break
    // included. A byte changed after signing would make it invalid.
    for (const auto &file :
         {qMakePair(QStringLiteral("manifest.xml"), manifest),
          qMakePair(QStringLiteral("manifest.xml.minisig"),
                    minisign.sign(manifest, 0,
                                  QStringLiteral("serial=5 expires=2099-01-01T00:00:00Z")))}) {
        QFile written(stick + QLatin1Char('/') + file.first);
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file.second) > 0);
    }

    const QString reason =
        QStringLiteral("Download failed (cannot read %1/fw-58012.bin: No such file or directory)")
            .arg(stick);
    const CompanionProcess companion(QStringLiteral(FLASHMATE_CLI_PATH), home->path(),
                                     root.filePath(QStringLiteral("system")));
    const CompanionRun text = companion.run(
        {QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--from"), stick});
    QVERIFY2(text.exitCode == 1, qPrintable(QStringLiteral("exit %1\n%2%3")
                                               .arg(text.exitCode)
                                               .arg(text.out, text.err)));
    QVERIFY2(text.err.contains(QStringLiteral("brvflashmate-cli: ") + reason),
             qPrintable(text.err));

    const CompanionRun json =
        companion.run({QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--json"),
                       QStringLiteral("--from"), stick});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject result = lastObject(json.outLines);
    QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(), 1);
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(),
             QStringLiteral("download failed"));
    QCOMPARE(result.value(QStringLiteral("problem")).toString(), QStringLiteral("folder"));
    QCOMPARE(result.value(QStringLiteral("reason")).toString(), reason);
    QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// The old data file goes to disk, private to the user, before it leaves the dongle.
void tst_Companion::updateKeepsACopyOfTheOldDataFile()
{
    QString why;
    if (!mountDongle(Dongle::Normal, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    const Run result = run({QStringLiteral("update"), QStringLiteral("--yes")}, QByteArray(),
                           dongle.get());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    const QFileInfoList copies = QDir(backupsFolder()).entryInfoList(QDir::Files);
    QCOMPARE(copies.size(), 1);
    const QFileInfo copy = copies.first();
    QVERIFY2(copy.fileName().startsWith(QStringLiteral("SN-4711_58012_")),
             qPrintable(copy.fileName()));
    // Qt reports the rights of the current user beside those of the owner. The user bits are
    // masked out, and what is left has to be owner read and write alone, mode 0600. The folder
    // below has the execute bit as well, mode 0700.
    QCOMPARE(copy.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(backupsFolder()).permissions()
                 & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile kept(copy.filePath());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), oldImage);
}

// A stick pulled mid-write leaves a torn file that reads as the new version. Reconnected, the
// companion installs the same image again on request, whole; its copy of the old file stays.
void tst_Companion::tornDongleIsRepairedWithReinstall()
{
    QString why;
    if (!mountDongle(Dongle::PulledMidWrite, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // No volume to unplug is passed: this one vanishes by itself while the new image is written.
    const Run failed = run({QStringLiteral("update"), QStringLiteral("--yes")});
    QCOMPARE(failed.exitCode, 6);
    QVERIFY2(failed.outLines.contains(QStringLiteral(
                 "Old Firmware could not be restored [../firmware.brv]. Reconnect the dongle "
                 "and run: brvflashmate-cli restore --serial SN-4711")),
             qPrintable(failed.outLines.join(QLatin1Char('\n'))));
    const QByteArray torn = dongle->storedContent(dataFileName);
    // Torn means a real beginning of the new image: not empty, shorter than 400000 bytes and equal
    // to it up to where it stops.
    QVERIFY(!torn.isEmpty() && torn.size() < newImage.size() && newImage.startsWith(torn));
    QVERIFY2(dongle->replug({{dataFileName, torn}}), qPrintable(dongle->errorString()));

    // The torn piece already holds the new header, so the version reads as 1.05, the same as the
    // manifest's, and a plain update finds nothing to do (exit code 2).
    const Run plain = run({QStringLiteral("update"), QStringLiteral("--yes")});
    QCOMPARE(plain.exitCode, 2);
    QVERIFY(plain.outLines.contains(QStringLiteral("No newer firmware.")));

    const Run repaired =
        run({QStringLiteral("update"), QStringLiteral("--reinstall"), QStringLiteral("--yes")},
            QByteArray(), dongle.get());
    QVERIFY2(repaired.exitCode == 0, qPrintable(repaired.outLines.join(QLatin1Char('\n'))));
    QCOMPARE(dongle->storedContent(dataFileName), newImage);
    // The torn piece was no old data file: the one copy is the real old file.
    const QFileInfoList copies = QDir(backupsFolder()).entryInfoList(QDir::Files);
    QCOMPARE(copies.size(), 1);
    QFile kept(copies.first().filePath());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), oldImage);
}

// Another file beside the old one leaves no room for a larger image: refused before anything
// on the dongle is touched, and the companion says the dongle keeps its old firmware (5).
void tst_Companion::imageThatDoesNotFitTouchesNothing()
{
    const QString reason = FaultyDongleVolume::unavailableReason();
    if (!reason.isEmpty())
        FLASHMATE_SKIP_OR_FAIL(reason);
    // Built here and not by mountDongle(), because a second file has to lie beside the data file.
    dongle = std::make_unique<FaultyDongleVolume>();
    // 211968 bytes in 52 blocks of 4096 leave the old file its own 300032 bytes.
    QVERIFY2(dongle->create(label, {{dataFileName, oldImage},
                                    {QStringLiteral("notes.txt"), QByteArray(211968, 'n')}}),
             qPrintable(dongle->errorString()));
    // 300000 bytes rounded up to a multiple of 512 are 586 times 512, or 300032. The old file's
    // own place counts as room because it would be removed first, and the new image still lacks
    // 99968 bytes.
    const Run result = run({QStringLiteral("update"), QStringLiteral("--yes")});
    QCOMPARE(result.exitCode, 5);
    QVERIFY2(result.outLines.contains(QStringLiteral(
                 "New Firmware does not fit on the dongle [../firmware.brv]: 400000 bytes, room "
                 "for 300032. Nothing was written.")),
             qPrintable(result.outLines.join(QLatin1Char('\n'))));
    // The check for room has to come before the removal of the old file; otherwise the dongle
    // would be left with neither image.
    QVERIFY(!result.outLines.contains(
        QStringLiteral("Trying to remove old Firmware [../firmware.brv]")));
    QCOMPARE(dongle->storedContent(dataFileName), oldImage);
}

// A main() with a QCoreApplication: it has the event loop that sockets and process signals need
// but no display, and the window program runs as a process of its own.
QTEST_GUILESS_MAIN(tst_Companion)
#include "tst_companion.moc"
