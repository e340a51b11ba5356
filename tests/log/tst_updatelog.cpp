// What a technician's session leaves in the support log: an update that fails, one that
// succeeds and a service that refuses the login, against the local HTTPS update service. The
// log must let support follow the session, and hold no password, no user name, no VIN and no
// part number.

#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "standarderrorcapture.h"
#include "statuslines.h"
#include "supportlog.h"
#include "testfiles.h"

#include <QAction>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

// The login, the VIN and the part numbers are unusual enough that a hit in the log cannot be
// chance; session() searches the whole file for them at the end.
const QString serviceUser = QStringLiteral("svc-tech-7431");
const QString servicePassword = QStringLiteral("Pw-9c1e-77xq");
const QByteArray vin = "WVWZZZ1KZAW123457";
const QByteArray partNumber1 = "5K0035180B";
const QByteArray partNumber2 = "3Q0907530C";
// Not one of the values kept out: the log's line about the loaded data file is expected to name
// it.
const QByteArray serialNumber = "SN-7731";
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
// No file is registered under this path in initTestCase(), so the manifest can name firmware that
// the service does not have.
const QString missingPath = QStringLiteral("/files/missing.bin");
constexpr int replyTimeoutMs = 15000;
// The installation polls every 50 ms; this only bounds a hung run.
constexpr int installTimeoutMs = 15000;

// Captures the text alone. A line without stamp, level and category does not match and is left out
// by logTexts().
const QRegularExpression linePattern(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}[+-]\\d{2}:\\d{2} \\w+ "
                   "[\\w.]+: (.*)$"));

// The minor version is the one difference between the file on the dongle (0, shown as 1.00) and
// the firmware offered (5, named 1.05 in the manifest).
QByteArray dongleHeader(quint8 minor)
{
    return BrvHeaderBuilder()
        .articleNumber("58012")
        .version(1, minor)
        .serialNumber(serialNumber)
        .vin(vin)
        .partNumber1(partNumber1)
        .partNumber2(partNumber2)
        .header();
}

QByteArray firmwareImage()
{
    QByteArray image = dongleHeader(5);
    // i is the offset in the whole image, header included, so the byte at offset 1000 is 1000 %
    // 251 = 247.
    for (int i = image.size(); i < 4000; ++i)
        image.append(char(i % 251));
    return image;
}

// The texts of the log's lines, without their stamps.
QStringList logTexts(const QString &file)
{
    QStringList texts;
    const QStringList lines = QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = linePattern.match(line);
        if (match.hasMatch())
            texts << match.captured(1);
    }
    return texts;
}

// Takes the address by value, so the caller's copy keeps no login.
QUrl withLogin(QUrl url)
{
    url.setUserName(serviceUser);
    url.setPassword(servicePassword);
    return url;
}

} // namespace

class UpdateLogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void session_data();
    void session();

private:
    // Started once and shared by the rows; each row sets its own manifest, while login and
    // firmware stay as initTestCase() left them.
    HttpsUpdateService service;
};

void UpdateLogTest::initTestCase()
{
    // QSignalSpy can only record signal arguments whose types the meta-type system knows.
    qRegisterMetaType<downloadState_t>("downloadState_t");
    qRegisterMetaType<InstallationOutcome>();
    // If the service does not start, QTest runs none of the rows.
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, firmwareImage());
}

void UpdateLogTest::session_data()
{
    QTest::addColumn<QString>("password");      // in the settings
    QTest::addColumn<QString>("path");          // of the firmware the manifest names
    QTest::addColumn<bool>("loginInAddresses"); // user and password in the service addresses
    // Empty where no installation is expected to finish; session() then neither waits for one nor
    // checks the last line.
    QTest::addColumn<QString>("ending");        // the last log line of the session

    const QString installed = QStringLiteral("Installation ended: installed, the dongle rebooted");
    QTest::newRow("update installed") << servicePassword << firmwarePath << false << installed;
    QTest::newRow("firmware missing") << servicePassword << missingPath << false << QString();
    QTest::newRow("firmware missing, login in the addresses")
        << servicePassword << missingPath << true << QString();
    QTest::newRow("login refused")
        << QStringLiteral("Pw-wrong-1234") << firmwarePath << false << QString();
}

void UpdateLogTest::session()
{
    QFETCH(QString, password);
    QFETCH(QString, path);
    QFETCH(bool, loginInAddresses);
    QFETCH(QString, ending);

    QTemporaryDir logFolder;
    // Held by pointer so that it can be ended at a chosen moment: after the window, before its
    // file is read.
    auto log = std::make_unique<SupportLog>(logFolder.path());
    QVERIFY(log->errorString().isEmpty());

    const QUrl baseUrl = loginInAddresses ? withLogin(service.baseUrl()) : service.baseUrl();
    const QUrl firmwareUrl =
        loginInAddresses ? withLogin(service.urlFor(path)) : service.urlFor(path);
    // The address stands inside an XML attribute, hence the escaping. toString() keeps user and
    // password, which is how the login gets into the manifest in the row that asks for it.
    const QByteArray manifest = "<firmware><model id=\"58012\" version=\"1.05\" url=\""
                                + firmwareUrl.toString().toHtmlEscaped().toUtf8()
                                + "\"/></firmware>";
    // Has to be in place before the window exists, as the window asks for the manifest without
    // being told to.
    service.setManifest(manifest);

    IsolatedSettings settings;
    settings.pointAt(baseUrl.toString(), serviceUser, password);
    QTemporaryDir volume;
    const QString dataFile = volume.filePath(QStringLiteral("firmware.brv"));
    {
        QFile out(dataFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(dongleHeader(0) + QByteArray(2000, char(0x5A))) > 0);
    }
    FakeDeviceScanner scanner;
    scanner.volumes = {FakeDeviceScanner::volume(volume.path())};

    StandardErrorCapture capture;
    auto window = std::make_unique<MainWindow>(scanner, nullptr);
    // The reply can only be handled once the event loop runs, so a spy set up right after the
    // constructor does not miss it.
    QSignalSpy manifestDone(window->updater->manifestManager(), &QNetworkAccessManager::finished);
    QVERIFY(manifestDone.wait(replyTimeoutMs));
    const QList<QByteArray> failureLines =
        StandardErrorCapture::downloadFailureLines(capture.finish());

    QStringList progress;
    // With the login refused there is no manifest. "progress" then stays empty, and that picks the
    // branch of the checks further down.
    if (window->updater->manifestReady()) {
        QSignalSpy downloaded(window->updater, &onlineupdate::gotFirmware);
        QSignalSpy ended(window->updater, &onlineupdate::installationEnded);
        window->findChild<QAction *>(QStringLiteral("action_Open"))->trigger();
        auto *button =
            window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
        QVERIFY(button->isEnabled());
        button->click();
        // Awaited in the rows with missing firmware too: a download that fails has to end with
        // this signal as well.
        QVERIFY(downloaded.wait(replyTimeoutMs));
        auto *browser = window->findChild<QTextBrowser *>(QStringLiteral("HRStatusMessages"));
        QVERIFY(browser);
        if (!ending.isEmpty()) {
            // The volume may go only after the save is reported. Taken away earlier, it would be a
            // dongle lost in the middle of the update and not one that reboots.
            QTRY_VERIFY_WITH_TIMEOUT(browser->toPlainText().contains(saved), installTimeoutMs);
            scanner.volumes.clear(); // the dongle reboots
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, installTimeoutMs);
        }
        progress = browser->toPlainText().split(QLatin1Char('\n'));
    }
    window->updater->stopInstallation();
    // The window goes while the log still stands, so its last messages are kept. The file name is
    // fetched before log.reset(), which leaves the pointer null.
    window.reset();
    const QString file = log->currentFile();
    log.reset();

    const QStringList texts = logTexts(file);
    QVERIFY(!texts.isEmpty());
    QVERIFY2(texts.first().contains(QLatin1String(" started ")), qPrintable(texts.first()));
    // Expected in the same form in all rows, also where the configured address carries user and
    // password.
    QVERIFY(texts.contains(
        QStringLiteral("Update service https://127.0.0.1:%1, proxy: none").arg(service.port())));
    QVERIFY(texts.contains(
        QStringLiteral("Update service password from %1").arg(settings.userFile())));

    if (progress.isEmpty()) {
        // The same reason as on standard error.
        QCOMPARE(failureLines.size(), 1);
        const QByteArray line = failureLines.first().trimmed();
        // Cuts after the first ": ", so a reason with colons of its own stays whole: "a: b: c"
        // gives "b: c".
        const QString reason = QString::fromLocal8Bit(line.mid(line.indexOf(": ") + 2));
        QVERIFY(!reason.isEmpty());
        QVERIFY(texts.contains(QStringLiteral("Manifest not loaded: ") + reason));
    } else {
        QVERIFY(failureLines.isEmpty());
        QVERIFY(texts.contains(
            QStringLiteral("Manifest loaded: %1 bytes, 1 entries").arg(manifest.size())));
        // The Open command's load alone: the installation's looks at the file are not logged.
        const QStringList loads = texts.filter(QRegularExpression(QStringLiteral("^Data file")));
        // Comparing with a list of one entry also proves that the file's loading was logged just
        // once.
        QCOMPARE(loads, QStringList{QStringLiteral("Data file loaded: %1, article number 58012, "
                                                   "serial number SN-7731, software version "
                                                   "1.00, from the dongle")
                                        .arg(dataFile)});
        // Every line of the progress window, in its order; a login in an address is left out.
        QStringList expected;
        for (QString line : qAsConst(progress))
            expected << QStringLiteral("Status: ")
                            + line.remove(serviceUser + QLatin1Char(':') + servicePassword
                                          + QLatin1Char('@'));
        QStringList logged;
        for (const QString &text : texts) {
            if (text.startsWith(QLatin1String("Status: ")))
                logged << text;
        }
        // Compares number and order as well, so a status line that is missing, doubled or out of
        // place fails.
        QCOMPARE(logged, expected);
    }
    if (!ending.isEmpty())
        QCOMPARE(texts.last(), ending);

    // The raw file and not logTexts(), which would hide a secret in a line that does not fit the
    // pattern.
    const QString whole = QString::fromUtf8(readFile(file));
    // HTTP Basic authentication sends "user:password" in Base64, so a logged request header would
    // give the login away without showing it in plain text.
    const QByteArray login = (serviceUser + QLatin1Char(':') + servicePassword).toUtf8();
    // "password" is the one from the settings: in the refused row the wrong one, which must stay
    // out of the log too.
    for (const QString &secret :
         {servicePassword, password, serviceUser, QString::fromLatin1(login.toBase64()),
          QString::fromLatin1(vin), QString::fromLatin1(partNumber1),
          QString::fromLatin1(partNumber2)}) {
        QVERIFY2(!whole.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    }
}

// MainWindow is a widget, so this test needs a full application object, unlike one that only logs.
QTEST_MAIN(UpdateLogTest)
#include "tst_updatelog.moc"
