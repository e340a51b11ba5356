#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "historydatabase.h"
#include "httpsupdateservice.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "updatehistory.h"
#include "updateprogressbar.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QString firstLine = QStringLiteral("trying to download firmware...");
const QString browserName = QStringLiteral("HRStatusMessages");
// The firmware request stays open, so no real result interferes with the scripted ones.
const QString pendingPath = QStringLiteral("/files/pending.bin");
constexpr int replyTimeoutMs = 15000;

// The main window on a scripted dongle volume holding a data file of the given article, with
// the manifest stored in the update client by hand.
class Desk
{
public:
    Desk(const HttpsUpdateService &service, const QByteArray &article)
    {
        const QString dataFile = volumeDir.path() + QStringLiteral("/firmware.brv");
        BrvHeaderBuilder().articleNumber(article).version(1, 0).serialNumber("SN-0815")
            .writeTo(dataFile);
        scanner.volumes = {FakeDeviceScanner::volume(volumeDir.path())};
        window = std::make_unique<MainWindow>(scanner, nullptr);

        // The settings point at an address that never answers; that exchange must be over
        // before the stored manifest is safe from it.
        QSignalSpy manifestDone(window->updater->manifestManager(),
                                &QNetworkAccessManager::finished);
        manifestExchangeOver = manifestDone.wait(replyTimeoutMs);
        const QString url = service.urlFor(pendingPath).toString().toHtmlEscaped();
        window->updater->manifestSource().putForTest(
            QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" url=\"%1\"/>"
                           "</firmwarelist>")
                .arg(url)
                .toUtf8(),
            true);
    }

    ~Desk()
    {
        window->updater->stopInstallation();
        window.reset();
    }

    QPushButton *button() const
    {
        return window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    }
    QLabel *onlineLabel() const
    {
        return window->findChild<QLabel *>(QStringLiteral("lbl_OnlineSW"));
    }
    void open() const
    {
        window->findChild<QAction *>(QStringLiteral("action_Open"))->trigger();
    }
    QList<QTextBrowser *> browsers() const
    {
        return window->findChildren<QTextBrowser *>(browserName);
    }
    QStringList log() const
    {
        const QList<QTextBrowser *> found = browsers();
        return found.size() == 1 ? found.first()->toPlainText().split(QLatin1Char('\n'))
                                 : QStringList();
    }
    int pendingFirmwareReplies() const
    {
        return window->updater->firmwareManager()->findChildren<QNetworkReply *>().size();
    }

    IsolatedSettings settings; // before the window, which reads them
    QTemporaryDir volumeDir;
    FakeDeviceScanner scanner;
    std::unique_ptr<MainWindow> window;
    bool manifestExchangeOver = false;
};

// The cancelled rows of the desk's dongle in the history, newest first.
QVector<HistoryRow> cancelledRows()
{
    QVector<HistoryRow> rows;
    HistoryDatabase database;
    if (!database.open(HistoryDatabase::Mode::ExistingOnly))
        return rows;
    for (const HistoryRow &row : UpdateHistory(database).rows(QStringLiteral("SN-0815"))) {
        if (row.outcome == QLatin1String("cancelled"))
            rows.append(row);
    }
    return rows;
}

} // namespace

class tst_ProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPressCreatesTheWindow();
    void laterPressesReuseTheWindowAndStartAfresh();
    void linesBeforeTheFirstPressAreDropped();
    void downloadResult_data();
    void downloadResult();
    void secondPressWhileDownloadPendingSendsNothing();
    void pressBindsTheOpenedDongle();
    void dongleAnUpdateCannotWriteIsRefusedAtThePress_data();
    void dongleAnUpdateCannotWriteIsRefusedAtThePress();
    void closingTheWindowStopsTheDownload();
    void outsideTextIsShownAsText();
    void runningUpdateKeepsItsDongle_data();
    void runningUpdateKeepsItsDongle();
    void barShowsEachStepOfAnUpdate();

private:
    HttpsUpdateService service;
};

void tst_ProgressWindow::initTestCase()
{
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setBehaviour(pendingPath, HttpsUpdateService::Behaviour::NeverReply);
}

void tst_ProgressWindow::firstPressCreatesTheWindow()
{
    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    desk.open();
    QVERIFY(desk.button()->isEnabled());
    QCOMPARE(desk.onlineLabel()->text(), QStringLiteral("58012 / 1.05"));
    QVERIFY(!desk.window->progressBox);
    QVERIFY(desk.browsers().isEmpty());

    desk.button()->click();
    // The press cleared the shown data; the refreshed view may not offer the update again.
    QVERIFY(!desk.button()->isEnabled());
    QCOMPARE(desk.window->dongleFile->articleNumberText(), QString());

    QMessageBox *box = desk.window->progressBox;
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), desk.window.get());
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);

    QCOMPARE(desk.browsers().size(), 1);
    QTextBrowser *browser = desk.browsers().first();
    QVERIFY(box->isAncestorOf(browser));
    QCOMPARE(browser->minimumSize(), QSize(640, 480));
    QCOMPARE(browser->maximumSize(), QSize(640, 480));
    QCOMPARE(desk.log(), (QStringList{firstLine, QStringLiteral("looking for 58012")}));

    // Under the lines, the bar: busy while the request has no answer yet.
    UpdateProgressBar *bar = desk.window->progressBar;
    QVERIFY(bar);
    QVERIFY(box->isAncestorOf(bar));
    QVERIFY(bar->isVisibleTo(box));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(bar->mapTo(box, QPoint(0, 0)).y()
            >= browser->mapTo(box, QPoint(0, 0)).y() + browser->height());
}

void tst_ProgressWindow::laterPressesReuseTheWindowAndStartAfresh()
{
    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    desk.open();
    desk.button()->click();
    QMessageBox *box = desk.window->progressBox;
    QVERIFY(box);
    QTextBrowser *browser = desk.browsers().value(0);
    QVERIFY(browser);
    emit desk.window->updater->MessageBroadcast(QStringLiteral("line of the first attempt"));

    box->button(QMessageBox::Ok)->click();
    QVERIFY(!box->isVisible());
    emit desk.window->updater->MessageBroadcast(QStringLiteral("line while hidden"));
    QCOMPARE(desk.log().constLast(), QStringLiteral("line while hidden"));

    desk.open();
    QVERIFY(desk.button()->isEnabled());
    desk.button()->click();

    QCOMPARE(desk.window->progressBox, box);
    QVERIFY(box->isVisible());
    QCOMPARE(desk.window->findChildren<QMessageBox *>().size(), 1);
    QCOMPARE(desk.browsers(), QList<QTextBrowser *>{browser});
    QCOMPARE(desk.log(), (QStringList{firstLine, QStringLiteral("looking for 58012")}));
}

void tst_ProgressWindow::linesBeforeTheFirstPressAreDropped()
{
    // An alias makes the view itself emit a line while it shows the opened file.
    Desk desk(service, "58231");
    QVERIFY(desk.manifestExchangeOver);
    QSignalSpy lines(desk.window->updater, &onlineupdate::MessageBroadcast);
    desk.open();
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.first().first().toString(), QStringLiteral("Using 58012 as update"));
    emit desk.window->updater->MessageBroadcast(QStringLiteral("early line"));
    QVERIFY(desk.browsers().isEmpty());

    desk.button()->click();
    QCOMPARE(desk.log(), (QStringList{firstLine, QStringLiteral("looking for 58231"),
                                      QStringLiteral("Using 58012 as update")}));
}

void tst_ProgressWindow::downloadResult_data()
{
    QTest::addColumn<downloadState_t>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedInstallState");

    QTest::newRow("finished") << DOWNLOAD_FINISHED << QStringLiteral("Download finished") << 1;
    QTest::newRow("failed") << DOWNLOAD_FAILED
                            << QStringLiteral("Download failed (HTTP status 404)") << 0;
}

void tst_ProgressWindow::downloadResult()
{
    QFETCH(downloadState_t, state);
    QFETCH(QString, text);
    QFETCH(int, expectedInstallState);

    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    desk.open();
    desk.button()->click();
    // The file is opened again while the download runs: its data and offer show, but the
    // running update keeps the button, and the result must still take the offer back.
    desk.open();
    QVERIFY(!desk.button()->isEnabled());
    QVERIFY(!desk.onlineLabel()->text().isEmpty());

    QTextBrowser *browser = desk.browsers().value(0);
    QVERIFY(browser);
    onlineupdate *updater = desk.window->updater;
    int installStateAtAppend = -1;
    connect(browser, &QTextEdit::textChanged, browser, [&] {
        if (browser->toPlainText().endsWith(text))
            installStateAtAppend = updater->installState();
    });

    emit updater->gotFirmware(state, text);

    QCOMPARE(desk.log().constLast(), text);
    QCOMPARE(installStateAtAppend, 0);
    QCOMPARE(updater->installState(), expectedInstallState);
    QCOMPARE(updater->fileSystemTimer()->isActive(), expectedInstallState == 1);
    QVERIFY(!desk.button()->isEnabled());
    QCOMPARE(desk.onlineLabel()->text(), QString());
}

void tst_ProgressWindow::secondPressWhileDownloadPendingSendsNothing()
{
    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    service.clearRequests();
    desk.open();
    desk.button()->click();
    QCOMPARE(desk.pendingFirmwareReplies(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, replyTimeoutMs);

    // The button is disabled by now; the slot stands in for a press that got through anyway.
    // It leaves the running update's lines as they are.
    const QStringList linesBefore = desk.log();
    QCOMPARE(linesBefore.value(0), firstLine);
    QVERIFY(QMetaObject::invokeMethod(desk.window.get(),
                                      "on_button_OnlineUpdatepushButton_clicked"));

    QCOMPARE(desk.log(), linesBefore);
    QCOMPARE(desk.pendingFirmwareReplies(), 1);
    QCOMPARE(service.requests().size(), 1);
}

// The update may only ever go to the dongle that was opened: the press hands its identity to
// the update client before the shown data is cleared.
void tst_ProgressWindow::pressBindsTheOpenedDongle()
{
    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    desk.open();
    desk.button()->click();

    const DongleIdentity &bound = desk.window->updater->boundDongle();
    QCOMPARE(bound.rootPath, desk.volumeDir.path());
    QCOMPARE(bound.label, QStringLiteral("RAREZERUVAZ"));
    QCOMPARE(bound.articleNumber, QStringLiteral("58012"));
    QCOMPARE(bound.serialNumber, QStringLiteral("SN-0815"));
}

// Closing the progress window before anything reached the dongle gives the update up.
// The window shows a dongle whose volume the installation would not take: the press says why at
// once, and nothing is downloaded for it.
void tst_ProgressWindow::dongleAnUpdateCannotWriteIsRefusedAtThePress_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qint64>("bytesAvailable");
    QTest::addColumn<QString>("reason"); // VOL: the volume's folder
    QTest::addColumn<InstallationOutcome>("outcome");

    QTest::newRow("mounted read-only")
        << true << qint64(0) << QStringLiteral("the dongle's volume at VOL is mounted read-only")
        << InstallationOutcome::NotWritable;
    QTest::newRow("room left")
        << false << qint64(8192)
        << QStringLiteral("the dongle's volume at VOL reports 8192 bytes free; a dongle in "
                          "update mode reports its volume full")
        << InstallationOutcome::DongleNotFound;
}

void tst_ProgressWindow::dongleAnUpdateCannotWriteIsRefusedAtThePress()
{
    QFETCH(bool, readOnly);
    QFETCH(qint64, bytesAvailable);
    QFETCH(QString, reason);
    QFETCH(InstallationOutcome, outcome);

    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    desk.scanner.volumes.first().readOnly = readOnly;
    desk.scanner.volumes.first().bytesAvailable = bytesAvailable;
    desk.open();
    // Shown and offered: the technician learns why at the press.
    QCOMPARE(desk.window->dongleFile->serialNumberText(), QStringLiteral("SN-0815"));
    QVERIFY(desk.button()->isEnabled());
    service.clearRequests();
    QSignalSpy ended(desk.window->updater, &onlineupdate::installationEnded);

    desk.button()->click();

    reason.replace(QStringLiteral("VOL"), desk.volumeDir.path());
    QCOMPARE(desk.log(),
             (QStringList{firstLine, QStringLiteral("looking for 58012"),
                          QStringLiteral("Dongle with serial number SN-0815 cannot be updated: "
                                         "%1. Nothing was written.")
                              .arg(reason)}));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), outcome);
    QVERIFY(!desk.window->updater->isUpdateRunning());
    QVERIFY(!desk.window->updater->firmwarePending());
    QCOMPARE(desk.pendingFirmwareReplies(), 0);
    QCOMPARE(desk.window->updater->installState(), 0);
    QCOMPARE(service.requests().size(), 0);
}

void tst_ProgressWindow::closingTheWindowStopsTheDownload()
{
    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    desk.open();
    QSignalSpy results(desk.window->updater, &onlineupdate::gotFirmware);
    desk.button()->click();
    QCOMPARE(desk.pendingFirmwareReplies(), 1);

    const int rowsBefore = cancelledRows().size();
    desk.window->progressBox->button(QMessageBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, replyTimeoutMs);
    QCOMPARE(results.first().at(0).value<downloadState_t>(), DOWNLOAD_FAILED);
    QCOMPARE(desk.log().constLast(), QStringLiteral("Download failed (cancelled)"));
    QCOMPARE(desk.window->updater->installState(), 0);
    QVERIFY(!desk.button()->isEnabled());
    QVERIFY(desk.window->progressBar->isHidden());

    // The cancelled attempt has its one row, as the companion's has.
    const QVector<HistoryRow> rows = cancelledRows();
    QCOMPARE(rows.size(), rowsBefore + 1);
    const HistoryRow &row = rows.first();
    QCOMPARE(row.program, QStringLiteral("brvFlashmate"));
    QCOMPARE(row.articleNumber, QStringLiteral("58012"));
    QCOMPARE(row.oldVersion, QStringLiteral("1.00"));
    QCOMPARE(row.newVersion, QStringLiteral("1.05"));
    QCOMPARE(row.endedUtc, row.startedUtc);
}

// Texts from the dongle and the service are shown as they are, never as markup.
void tst_ProgressWindow::outsideTextIsShownAsText()
{
    const QByteArray article = "<b>58012</b>";
    Desk desk(service, article);
    QVERIFY(desk.manifestExchangeOver);
    desk.open();
    auto *articleLabel = desk.window->findChild<QLabel *>(QStringLiteral("lbl_Artikelnr"));
    QCOMPARE(articleLabel->text(), QString::fromLatin1(article));
    QCOMPARE(articleLabel->textFormat(), Qt::PlainText);
    QCOMPARE(desk.onlineLabel()->textFormat(), Qt::PlainText);

    // No update is offered for that article; the slot stands in for a press.
    QVERIFY(QMetaObject::invokeMethod(desk.window.get(),
                                      "on_button_OnlineUpdatepushButton_clicked"));
    // The press sent nothing: no step runs.
    QVERIFY(desk.window->progressBar->isHidden());
    const QString line = QStringLiteral("Download failed <img src=x> &amp; <i>more</i>");
    emit desk.window->updater->MessageBroadcast(line);
    QCOMPARE(desk.log().constLast(), line);
    QCOMPARE(desk.log().value(1), QStringLiteral("looking for <b>58012</b>"));
}

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// From the press until its sequence ends, an update holds the dongle it was bound to. What
// Open loads meanwhile is shown, but no press may start a second update or move this one:
// neither another dongle that the manifest offers firmware for, nor the same dongle again
// (whose second sequence would end in a false "Reboot failed").
void tst_ProgressWindow::runningUpdateKeepsItsDongle_data()
{
    QTest::addColumn<bool>("otherDongleMeanwhile");
    QTest::newRow("another dongle opened") << true;
    QTest::newRow("the same dongle opened again") << false;
}

void tst_ProgressWindow::runningUpdateKeepsItsDongle()
{
    QFETCH(bool, otherDongleMeanwhile);

    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    const QByteArray firmwareA = BrvHeaderBuilder().articleNumber("58012").version(1, 5)
                                     .serialNumber("SN-0815").header()
                                 + QByteArray(20000, 'a');
    service.setFile(QStringLiteral("/files/a.bin"), firmwareA);
    service.setFile(QStringLiteral("/files/b.bin"), QByteArray(20000, 'b'));
    desk.window->updater->manifestSource().putForTest(
        QStringLiteral("<firmwarelist>"
                       "<model id=\"58012\" version=\"1.05\" url=\"%1\"/>"
                       "<model id=\"59999\" version=\"2.00\" url=\"%2\"/>"
                       "</firmwarelist>")
            .arg(service.urlFor(QStringLiteral("/files/a.bin")).toString(),
                 service.urlFor(QStringLiteral("/files/b.bin")).toString())
            .toUtf8(),
        true);

    QTemporaryDir otherVolume;
    QVERIFY(otherVolume.isValid());
    const QString otherFile = otherVolume.path() + QStringLiteral("/firmware.brv");
    QVERIFY(BrvHeaderBuilder().articleNumber("59999").version(1, 0).serialNumber("SN-4711")
                .writeTo(otherFile));
    const QByteArray otherBefore = readAll(otherFile);
    const MountedVolume dongleA = desk.scanner.volumes.first();
    const MountedVolume dongleB = FakeDeviceScanner::volume(otherVolume.path());

    QSignalSpy ended(desk.window->updater, &onlineupdate::installationEnded);
    desk.open();
    QVERIFY(desk.button()->isEnabled());
    desk.button()->click();

    // The download has only been sent: nothing of its reply is handled before the event
    // loop runs again. Meanwhile another dongle takes A's place, or A is opened again.
    if (otherDongleMeanwhile)
        desk.scanner.volumes = {dongleB};
    desk.open();
    QCOMPARE(desk.window->dongleFile->articleNumberText(),
             otherDongleMeanwhile ? QStringLiteral("59999") : QStringLiteral("58012"));
    QVERIFY(!desk.onlineLabel()->text().isEmpty());
    QVERIFY(!desk.button()->isEnabled());
    // A press that got through anyway changes nothing.
    QVERIFY(QMetaObject::invokeMethod(desk.window.get(),
                                      "on_button_OnlineUpdatepushButton_clicked"));
    QCOMPARE(desk.window->updater->boundDongle().serialNumber, QStringLiteral("SN-0815"));
    QCOMPARE(desk.pendingFirmwareReplies(), 1);

    if (otherDongleMeanwhile) {
        // Downloaded, the image waits for its own dongle and leaves B alone.
        QTRY_VERIFY_WITH_TIMEOUT(
            desk.log().contains(QStringLiteral("Waiting for the dongle with serial number "
                                               "SN-0815")),
            replyTimeoutMs);
        QVERIFY(!desk.button()->isEnabled());
        desk.scanner.volumes = {dongleA};
    }
    QTRY_COMPARE_WITH_TIMEOUT(desk.window->updater->installState(), 4, replyTimeoutMs);
    QCOMPARE(readAll(desk.volumeDir.path() + QStringLiteral("/firmware.brv")), firmwareA);
    QCOMPARE(readAll(otherFile), otherBefore);
    QVERIFY(!desk.button()->isEnabled());

    // The dongle reboots: one sequence, one success, no time-out after it.
    desk.scanner.volumes.clear();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, replyTimeoutMs);
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::Installed);
    const QStringList log = desk.log();
    QCOMPARE(log.count(QStringLiteral("Update successfull. Please disconnect usb from device.")),
             1);
    QVERIFY(!log.contains(QStringLiteral("Reboot failed. Please contact Brevant Support.")));
    QVERIFY(!desk.window->updater->rebootTimer()->isActive());
    QVERIFY(!desk.window->updater->fileSystemTimer()->isActive());
    // Ended, the button follows its rule again for what is loaded: B's newer firmware may be
    // offered; A's data, read before the update, still names the older version.
    QCOMPARE(desk.button()->isEnabled(), true);
}

namespace {

// The bar as it stands: "busy" with no range, else "min..max value"; and whether it is shown.
QString barState(const QProgressBar *bar)
{
    const QString shown = bar->isHidden() ? QStringLiteral(" hidden") : QString();
    if (bar->minimum() == 0 && bar->maximum() == 0)
        return QStringLiteral("busy") + shown;
    return QStringLiteral("%1..%2 %3")
               .arg(bar->minimum())
               .arg(bar->maximum())
               .arg(bar->value())
           + shown;
}

} // namespace

// The bar under the lines counts the bytes of the download, waits with the update for the
// dongle, counts the steps of the write on it, waits for its reboot, and goes when it ends.
void tst_ProgressWindow::barShowsEachStepOfAnUpdate()
{
    Desk desk(service, "58012");
    QVERIFY(desk.manifestExchangeOver);
    const QByteArray firmware = BrvHeaderBuilder().articleNumber("58012").version(1, 5)
                                    .serialNumber("SN-0815").fileWithTail(200);
    const QString path = QStringLiteral("/files/drip.bin");
    service.setFile(path, firmware);
    // A byte at a time, so that the download has steps to show between its start and end.
    service.setBehaviour(path, HttpsUpdateService::Behaviour::Drip);
    service.setDripInterval(2);
    desk.window->updater->manifestSource().putForTest(
        QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" url=\"%1\"/>"
                       "</firmwarelist>")
            .arg(service.urlFor(path).toString())
            .toUtf8(),
        true);
    desk.open();
    // The dongle is away while the firmware comes: the update waits for it.
    const MountedVolume dongle = desk.scanner.volumes.first();
    desk.scanner.volumes.clear();

    onlineupdate *updater = desk.window->updater;
    QSignalSpy downloaded(updater, &onlineupdate::gotFirmware);
    QSignalSpy ended(updater, &onlineupdate::installationEnded);
    desk.button()->click();
    UpdateProgressBar *bar = desk.window->progressBar;
    QVERIFY(bar);
    QCOMPARE(barState(bar), QStringLiteral("busy"));

    QVector<QPair<qint64, qint64>> bytes;
    QStringList downloadStates;
    connect(updater, &onlineupdate::firmwareDownloadProgress, bar,
            [&](qint64 received, qint64 total) {
                bytes.append({received, total});
                downloadStates << barState(bar);
            });
    QVERIFY(downloaded.wait(replyTimeoutMs));
    service.setBehaviour(path, HttpsUpdateService::Behaviour::Normal);
    QCOMPARE(downloaded.first().at(0).value<downloadState_t>(), DOWNLOAD_FINISHED);
    QVERIFY(!bytes.isEmpty());
    const qint64 total = firmware.size();
    QVERIFY(std::any_of(bytes.cbegin(), bytes.cend(), [total](const QPair<qint64, qint64> &b) {
        return b.first > 0 && b.first < total;
    }));
    for (int i = 0; i < bytes.size(); ++i) {
        QCOMPARE(bytes.at(i).second, total);
        QCOMPARE(downloadStates.at(i),
                 QStringLiteral("0..%1 %2").arg(total).arg(bytes.at(i).first));
    }

    // Waiting for the dongle: busy.
    QCOMPARE(updater->installState(), 1);
    QCOMPARE(barState(bar), QStringLiteral("busy"));

    // The dongle comes back: each step of the write shows before the next begins.
    QStringList writeStates;
    connect(&updater->installationSequence(), &InstallationSequence::progressChanged, bar,
            [&] { writeStates << barState(bar); });
    desk.scanner.volumes = {dongle};
    QTRY_COMPARE_WITH_TIMEOUT(updater->installState(), 4, replyTimeoutMs);
    QCOMPARE(writeStates, (QStringList{"0..3 0", "0..3 1", "0..3 2", "0..3 3", "busy"}));

    // The dongle reboots: the update ends, and the bar goes.
    desk.scanner.volumes.clear();
    QVERIFY(ended.wait(replyTimeoutMs));
    QCOMPARE(ended.first().at(0).value<InstallationOutcome>(), InstallationOutcome::Installed);
    QVERIFY(bar->isHidden());
    QVERIFY(desk.log().contains(QStringLiteral("New Firmware saved. Trying Reboot.")));
}

QTEST_MAIN(tst_ProgressWindow)
#include "tst_progresswindow.moc"
