#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "applogging.h"
#include "dongledataview.h"
#include "donglerestore.h"
#include "donglevolumesearch.h"
#include "historydialog.h"
#include "historysender.h"
#include "lastupdatenotice.h"
#include "manufacturerdetails.h"
#include "restoreoffer.h"
#include "serviceaddress.h"
#include "servicesetup.h"
#include "servicestatuslabel.h"
#include "statuslinetranslation.h"
#include "supportinformation.h"
#include "supportlog.h"
#include "updatehistory.h"
#include "updateprogressbar.h"
#include "updateservicesettings.h"
#include "workshophistoryreader.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize windowSize(600, 350);
// The service's set-up waits for the first paint, but no longer than this.
constexpr std::chrono::milliseconds serviceSetUpLatest{1000};
constexpr QSize progressBrowserSize(640, 480);
constexpr int statusMessageMs = 5000;
const QString progressBrowserName = QStringLiteral("HRStatusMessages");

QTextBrowser *findProgressBrowser(QWidget *root)
{
    return root->findChild<QTextBrowser *>(progressBrowserName, Qt::FindChildrenRecursively);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : MainWindow(DeviceScanner::system(), parent)
{
}

MainWindow::MainWindow(const DeviceScanner &devices, QWidget *parent)
    : QMainWindow(parent)
    , devices(devices)
{
    ui = new Ui::MainWindow;
    notifyRoot = parent ? parent : this;
    ui->setupUi(this);
    ui->action_Open->setShortcuts(QKeySequence::Open);
    setWindowTitle(tr("Brevant Flashmate"));
    setMinimumSize(windowSize);
    setMaximumSize(windowSize);
    progressBox = nullptr;

    // The data labels show texts from the dongle and the manifest: never as markup.
    for (QLabel *label : {ui->lbl_SWVersion, ui->lbl_SN, ui->lbl_SW1, ui->lbl_SW2,
                          ui->lbl_OnlineSW, ui->lbl_Artikelnr})
        label->setTextFormat(Qt::PlainText);

    dongleFile = new DongelBRVFile;
    connect(dongleFile, &DongelBRVFile::BRVFileProcessed, this, &MainWindow::BRVLoaded);
    ui->button_OnlineUpdatepushButton->setEnabled(false);

    const UpdateServiceSettings settings =
        UpdateServiceSettings::load(UpdateServiceSettings::Reading::SettingsOnly);
    updater = new onlineupdate(devices);
    updater->setBaseUrl(settings.baseUrl);
    updater->setBaseUrlOrigin(settings.baseUrlOrigin);
    updater->setCredentials(settings.userName, QString());
    updater->installationSequence().setDetectRebootBySerialPort(false);
    auto *serviceStatus = new ServiceStatusLabel(this);
    statusBar()->addWidget(serviceStatus, 1);
    connect(updater, &onlineupdate::serviceStateChanged, serviceStatus,
            &ServiceStatusLabel::showState);
    // The manifest request is sent now and leaves once its TLS set-up and password are there:
    // the CA file's merge with the system's roots and the keyring (which may prompt for
    // minutes) never hold back the window's first paint. Both start once the window has
    // painted, or at once when it is not shown, and within a second in any case.
    serviceSetUp = new ServiceSetUp(settings, this);
    connect(serviceSetUp, &ServiceSetUp::ready, this, [this] {
        const UpdateServiceSettings &complete = serviceSetUp->settings();
        updater->setCredentials(complete.userName, complete.password);
        updater->setTrustedCaCertificates(serviceSetUp->trustedCertificates());
        updater->requestManifest();
    });
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            startServiceSetUp();
    });
    QTimer::singleShot(serviceSetUpLatest, this, &MainWindow::startServiceSetUp);
    historyRecorder = std::make_unique<HistoryRecorder>(HistoryRecorder::Program{
        QStringLiteral("brvFlashmate"), QCoreApplication::applicationVersion(),
        ServiceAddress::originOf(QUrl(settings.baseUrl, QUrl::TolerantMode))});
    updater->installationSequence().setRecorder(historyRecorder.get());
    // Rows the workshop's history server lacks are sent at the start and after each row, by a
    // process of their own: the window never waits for the server.
    const auto sendRows = [] { HistorySender::startInBackground(HistoryDatabase::defaultPath()); };
    historyRecorder->setRowWritten(sendRows);
    QTimer::singleShot(0, this, sendRows);

    // The notice offers the restore as the File menu does, enabled as it is.
    ui->button_RestoreKeptDataFile->setDefaultAction(ui->action_RestoreKeptDataFile);
    ui->lbl_LastUpdateNotice->hide();
    ui->button_RestoreKeptDataFile->hide();

    BRVLoaded();

    connect(updater, &onlineupdate::gotFirmware, this, &MainWindow::FirmwareDownloadStatus);
    connect(updater, &onlineupdate::MessageBroadcast, this,
            &MainWindow::OnlineUpdaterNotifications);
    // A failed installation may leave a retry behind, which the button offers.
    connect(updater, &onlineupdate::installationEnded, this, [this] { showAvailableUpdate(); });
    // Nothing but a running update's own sequence may write its dongle.
    connect(updater, &onlineupdate::updateRunningChanged, this,
            &MainWindow::refreshRestoreAction);
    refreshRestoreAction();
}

// The window outlives the event loop, so the working objects go with it: first cut them off
// from the window, so that nothing they do while going away reaches a half-destroyed form.
MainWindow::~MainWindow()
{
    updater->disconnect(this);
    dongleFile->disconnect(this);
    delete updater;
    delete dongleFile;
    delete ui;
}

void MainWindow::startServiceSetUp()
{
    if (serviceSetUpStarted)
        return;
    serviceSetUpStarted = true;
    serviceSetUp->start();
}

bool MainWindow::event(QEvent *event)
{
    // Whatever the set-up costs comes after the first paint, not before it.
    if (event->type() == QEvent::Paint && !serviceSetUpStarted)
        QTimer::singleShot(0, this, &MainWindow::startServiceSetUp);
    return QMainWindow::event(event);
}

QString MainWindow::findDongleDataFile()
{
    // The Open command takes the data file only from a volume of the main product line.
    const manufacturerDetails::Entry mainLine = manufacturerDetails::mainLine();
    const DongleDataFileLocation location =
        locateDongleDataFile(devices, mainLine.volumeLabel, mainLine.firmwareFile);
    if (location.isFound()) {
        dongleVolume = location.volume;
        dongleFile->setFromDongleDrive(true);
    }
    return location.path;
}

void MainWindow::on_action_Open_triggered()
{
    QString path = findDongleDataFile();
    if (path.isEmpty()) {
        path = QFileDialog::getOpenFileName(this, tr("Import Data"), QString(), tr("*.brv"));
        dongleFile->setFromDongleDrive(false);
    }
    if (path.isEmpty())
        return;

    if (!dongleFile->loadFile(path)) {
        const bool onDongleVolume = dongleFile->fromDongleDrive;
        // Both markers are filled in one go, so a "%2" inside the path stays as it is.
        QMessageBox::warning(this, tr("Import File"),
                             tr("Error accessing %1:\n%2.").arg(path, dongleFile->errorString),
                             QMessageBox::Ok);
        // The dongle's file may be gone because an update was cut off there: the history
        // tells what happened at the volume.
        if (onDongleVolume)
            showLastUpdateNotice(path, false);
        return;
    }
    if (dongleFile->fromDongleDrive)
        showLastUpdateNotice(path, true);
    // Another dongle or file ends what a failed installation kept; the same dongle, opened
    // again after it came back, keeps its retry.
    if (updater->canRetryInstallation()
        && !(dongleFile->fromDongleDrive && updater->boundDongle().isNamedBy(*dongleFile))) {
        updater->dropRetry();
        showAvailableUpdate();
    }
}

void MainWindow::showLastUpdateNotice(const QString &path, bool loaded)
{
    const QString serial = loaded ? dongleFile->serialNumberText() : QString();
    const QString notice = LastUpdateNotice::text(path, loaded, serial, dongleVolume.rootPath);
    if (!notice.isEmpty()) {
        ui->lbl_LastUpdateNotice->setText(notice);
        ui->lbl_LastUpdateNotice->show();
        ui->button_RestoreKeptDataFile->show();
    }
    noticeSerial.clear();
    // The dongle may have been updated on another machine since.
    if (LastUpdateNotice::namesTheDongle(path, loaded) && !serial.isEmpty())
        askWorkshopHistory(serial);
}

void MainWindow::askWorkshopHistory(const QString &serialNumber)
{
    if (!noticeHistory) {
        const HistoryServerSettings server = HistoryServerSettings::load();
        if (!server.isConfigured())
            return;
        noticeHistory = new WorkshopHistoryReader(server, this);
        connect(noticeHistory, &WorkshopHistoryReader::rowsRead, this,
                &MainWindow::showWorkshopNotice);
    }
    noticeSerial = serialNumber;
    noticeHistory->read(serialNumber);
}

void MainWindow::showWorkshopNotice(const QString &serialNumber)
{
    // Another dongle or file was opened since.
    if (serialNumber != noticeSerial)
        return;
    const std::optional<QString> elsewhere = LastUpdateNotice::elsewhereText(
        noticeHistory->rows().rows, noticeHistory->machineId());
    if (!elsewhere)
        return;
    // The copy that update kept is on that machine: nothing here restores it.
    ui->button_RestoreKeptDataFile->hide();
    if (elsewhere->isEmpty()) {
        ui->lbl_LastUpdateNotice->hide();
        return;
    }
    ui->lbl_LastUpdateNotice->setText(*elsewhere);
    ui->lbl_LastUpdateNotice->show();
}

void MainWindow::on_action_UpdateHistory_triggered()
{
    HistoryDialog dialog(HistoryDatabase::defaultPath(), this);
    dialog.exec();
}

void MainWindow::refreshRestoreAction()
{
    ui->action_RestoreKeptDataFile->setEnabled(!updater->isUpdateRunning());
    // The source of a running update's firmware stays what it was.
    ui->action_OpenUpdateFolder->setEnabled(!updater->isUpdateRunning());
}

void MainWindow::on_action_OpenUpdateFolder_triggered()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Open Update Folder"));
    if (!folder.isEmpty())
        openUpdateFolder(folder);
}

bool MainWindow::openUpdateFolder(const QString &folder)
{
    if (updater->isUpdateRunning())
        return false;
    if (!updater->useUpdateFolder(folder)) {
        QMessageBox::warning(this, tr("Open Update Folder"),
                             StatusLineTranslation::shown(updater->manifestProblem().reason));
        return false;
    }
    // The folder is the source until the program ends; what it offers shows at once.
    connect(updater, &onlineupdate::manifestSettled, this, &MainWindow::showFolderOffer,
            Qt::UniqueConnection);
    updater->requestManifest();
    return true;
}

// Puts a kept copy of a data file back onto the dongle present: a copy of the serial and article
// number its data file names, or, when its data file is gone or torn within the header, the copy
// the technician picks; the history's word for this volume is only a suggestion.
void MainWindow::on_action_RestoreKeptDataFile_triggered()
{
    if (updater->isUpdateRunning())
        return;
    const QString title = tr("Restore a kept data file");
    const RestoreOffer offer = RestoreOffer::lookAt(devices, FirmwareBackups());
    if (!offer.volume) {
        QMessageBox::information(this, title, tr("No dongle volume found."));
        return;
    }
    const QString root = offer.volume->rootPath;
    if (!offer.unreadable.isEmpty()) {
        QMessageBox::warning(this, title,
                             tr("The data file on %1 cannot be read (%2).")
                                 .arg(root, StatusLineTranslation::shown(offer.unreadable)));
        return;
    }
    const QVector<FirmwareBackups::Copy> &offered = offer.copies;
    if (offered.isEmpty()) {
        QMessageBox::information(this, title,
                                 tr("No kept data file fits the dongle on %1.").arg(root));
        return;
    }
    QStringList items;
    for (const FirmwareBackups::Copy &copy : offered) {
        items.append(tr("%1, serial number %2, article %3")
                         .arg(copy.taken.toLocalTime().toString(
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                              copy.serialNumber, copy.articleNumber));
    }

    QString label = tr("Kept data files, newest first:");
    // The newest copy of the dongle's own serial number, after the item that chooses nothing.
    int current = 1;
    if (!offer.identified()) {
        current = 0;
        const QString why =
            tr("The data file on %1 does not tell which dongle this is (%2 bytes).")
                .arg(root)
                .arg(offer.held.size);
        if (offer.preselected >= 0) {
            label = why + QLatin1Char('\n')
                    + tr("The update of serial number %1 did not complete on this volume; its "
                         "copy is chosen. Check the label on the dongle.")
                          .arg(offer.unfinished->serialNumber)
                    + QLatin1Char('\n') + label;
            current = offer.preselected + 1;
        } else if (offer.unfinished) {
            label = why + QLatin1Char('\n')
                    + tr("The update of serial number %1 did not complete on this volume, but no "
                         "whole copy it kept is listed, so no copy is chosen. Pick the one of "
                         "the serial number on the dongle's label.")
                          .arg(offer.unfinished->serialNumber)
                    + QLatin1Char('\n') + label;
        } else {
            label = why + QLatin1Char('\n')
                    + tr("This computer's history names no update that did not complete on this "
                         "volume, so no copy is chosen. Pick the one of the serial number on the "
                         "dongle's label.")
                    + QLatin1Char('\n') + label;
        }
    }
    // The first item chooses nothing: a dongle that can't be told is never given a copy by
    // default.
    const QString noChoice = tr("(no copy chosen)");
    items.prepend(noChoice);

    bool chosen = false;
    const QString item =
        QInputDialog::getItem(this, title, label, items, current, false, &chosen);
    const int index = items.indexOf(item) - 1;
    if (!chosen || index < 0)
        return;
    const FirmwareBackups::Copy &copy = offered.at(index);
    const QString question =
        offer.identified()
            ? tr("Write the data file of serial number %1 kept at %2 back onto the dongle on %3?")
            : tr("The dongle on %3 cannot be identified from its data file. Write the data file "
                 "of serial number %1 kept at %2 back onto it all the same?");
    if (QMessageBox::question(this, title,
                              question.arg(copy.serialNumber, items.at(index + 1), root))
        != QMessageBox::Yes)
        return;

    DongleRestore restore(devices);
    if (!offer.identified())
        restore.acceptUnidentified(root);
    if (restore.restoreFile(copy.path, copy.serialNumber) == DongleRestore::Outcome::Restored)
        QMessageBox::information(this, title, StatusLineTranslation::shown(restore.statusLine()));
    else
        QMessageBox::warning(this, title, StatusLineTranslation::shown(restore.statusLine()));
}

void MainWindow::on_action_Exit_triggered()
{
    close();
}

void MainWindow::BRVLoaded()
{
    const BrvHeaderBlock1 &block1 = dongleFile->headerBlock1;
    const BrvHeaderBlock2 &block2 = dongleFile->headerBlock2;

    ui->lbl_Locked->setText(block1.lockedFlag
                                ? QStringLiteral("<font color='red'>%1</font>").arg(tr("Yes"))
                                : QStringLiteral("<font color=green>%1</font>").arg(tr("No")));
    ui->lbl_Artikelnr->setText(DongelBRVFile::headerText(block2.articleNumber));
    ui->lineEdit_PN1->setText(DongelBRVFile::headerText(block2.partNumber1));
    ui->lineEdit_PN2->setText(DongelBRVFile::headerText(block2.partNumber2));
    ui->lineEdit_VIN->setText(DongelBRVFile::headerText(block2.vin));
    ui->lbl_SN->setText(DongelBRVFile::headerText(block2.serialNumber));
    ui->lbl_SWVersion->setText(DongleDataView::softwareVersionText(block2.softwareVersion));
    ui->lbl_SW1->setText(DongleDataView::softwareNumbersText(block2.partNumber1Software));
    ui->lbl_SW2->setText(DongleDataView::softwareNumbersText(block2.partNumber2Software));
    ui->lineEdit_modstat->setText(DongleDataView::stateFlagsText(block2.stateFlags));
    // Whatever is shown now, Open tells afresh whether its last update completed.
    noticeSerial.clear();
    ui->lbl_LastUpdateNotice->hide();
    ui->button_RestoreKeptDataFile->hide();
    showAvailableUpdate();
}

// The update button follows its rule on every refresh: only data read from the dongle volume,
// older than the firmware online, may start an update.
// Nothing of the service's offer stays on show once the folder is the source.
void MainWindow::showFolderOffer()
{
    ui->lbl_OnlineSW->clear();
    showAvailableUpdate();
}

void MainWindow::showAvailableUpdate()
{
    const QString text = updater->availableUpdateText(dongleFile->articleNumberText());
    const bool newerOnline = quint32(updater->availableVersion()) > dongleFile->versionNumber;
    // A running update holds its dongle: whatever Open loads meanwhile, no press may start
    // a second one or move this one elsewhere.
    ui->button_OnlineUpdatepushButton->setEnabled(
        !updater->isUpdateRunning()
        && ((!text.isEmpty() && newerOnline && dongleFile->fromDongleDrive)
            || updater->canRetryInstallation()));
    if (!text.isEmpty())
        ui->lbl_OnlineSW->setText(text);
}

void MainWindow::on_button_OnlineUpdatepushButton_clicked()
{
    // The button is disabled while an update runs; a press that got through anyway must not
    // clear that update's lines, nor the data opened meanwhile.
    if (updater->isUpdateRunning())
        return;
    if (!progressBox)
        createProgressWindow();
    QTextBrowser *browser = findProgressBrowser(this);
    browser->clear();
    const bool retry = updater->canRetryInstallation();
    const QString firstLine =
        retry ? QStringLiteral("trying to install the downloaded firmware again...")
              : QStringLiteral("trying to download firmware...");
    // The update client logs its own lines; this one is the window's.
    qCInfo(lcApp).noquote() << "Status:" << firstLine;
    appendStatusLine(browser, firstLine);
    progressBox->show();

    if (retry) {
        // The image of the failed attempt goes onto the same dongle, without a new download.
        updater->startInstallation();
    } else {
        const QString articleNumber = dongleFile->articleNumberText();
        // Bound before the data is cleared: only this dongle may receive the firmware. A press
        // that sends no request (no article number) leaves a pending attempt's binding alone.
        // A dongle that another process is updating gets nothing; the client said why.
        const bool bound =
            articleNumber.isEmpty()
            || updater->bindDongle(dongleFile->fromDongleDrive
                                       ? DongleIdentity::of(*dongleFile, dongleVolume.rootPath,
                                                            dongleVolume.displayName)
                                       : DongleIdentity());
        if (bound) {
            updater->startUpdate(articleNumber);
        } else if (!updater->bindingProblem().isEmpty()) {
            appendStatusLine(browser, updater->bindingProblem());
        }
        progressBar->followDownload();
    }
    dongleFile->clear(); // refreshes the view and the button
}

// The update's own window, not modal: its status lines, and under them the bar of the step
// that runs.
void MainWindow::createProgressWindow()
{
    auto *browser = new QTextBrowser;
    browser->setObjectName(progressBrowserName);
    browser->setFixedSize(progressBrowserSize);
    browser->setAccessibleName(tr("Update status"));
    browser->setAccessibleDescription(tr("The steps of the update, one line each"));
    progressBar = new UpdateProgressBar(*updater);
    auto *panel = new QWidget;
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(browser);
    panelLayout->addWidget(progressBar);

    progressBox = new QMessageBox(this);
    progressBox->setStandardButtons(QMessageBox::Ok);
    // A message box is born modal; this one must leave the main window usable.
    progressBox->setWindowModality(Qt::NonModal);
    progressBox->setAccessibleName(tr("Online update"));
    progressBox->layout()->addWidget(panel);
    progressBox->button(QMessageBox::Ok)->setAccessibleDescription(
        tr("Closes this window; an update that has not reached the dongle yet is cancelled"));
    // Closing the window gives up an update that has not touched the dongle yet.
    connect(progressBox, &QMessageBox::finished, updater, &onlineupdate::cancelUpdate);
}

void MainWindow::OnlineUpdaterNotifications(QString txt)
{
    if (QTextBrowser *browser = findProgressBrowser(notifyRoot))
        appendStatusLine(browser, txt);
}

// Lines carry texts from the service and the dongle: they are shown as text, never as markup.
// They come in English, as the support log keeps them, and are shown in the user's language.
void MainWindow::appendStatusLine(QTextBrowser *browser, const QString &line)
{
    browser->append(
        Qt::convertFromPlainText(StatusLineTranslation::shown(line), Qt::WhiteSpaceNormal));
}

void MainWindow::FirmwareDownloadStatus(downloadState_t state, QString notifyTxt)
{
    OnlineUpdaterNotifications(notifyTxt);
    if (state == DOWNLOAD_FINISHED)
        updater->startInstallation();
    else if (state != DOWNLOAD_FAILED)
        return;
    ui->button_OnlineUpdatepushButton->setEnabled(false);
    ui->lbl_OnlineSW->clear();
}

// A day's log file is made with its first line; before that the folder may not be there.
void MainWindow::on_action_OpenSupportFolder_triggered()
{
    const QString folder = SupportLog::windowDirectory();
    const QString title = tr("Open Support Folder");
    if (folder.isEmpty()) {
        QMessageBox::warning(this, title, tr("The system names no folder for the support log."));
        return;
    }
    if (!QDir().mkpath(folder) || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        QMessageBox::warning(this, title, tr("Cannot open the support folder %1.")
                                              .arg(QDir::toNativeSeparators(folder)));
    }
}

void MainWindow::on_action_CopySupportInformation_triggered()
{
    QGuiApplication::clipboard()->setText(SupportInformation().text());
    statusBar()->showMessage(tr("Support information copied to the clipboard."),
                             statusMessageMs);
}

void MainWindow::on_action_About_triggered()
{
    QMessageBox box(this);
    box.setIconPixmap(QPixmap(QStringLiteral(":/brvDongle.png")));
    const QString text = tr("<p><center><b>brvFlashmate v %1.%2.%3.0</b></center></p>"
                            "<p>Copyright &copy; 2026 Brevant. All rights reserved.</p>"
                            "")
                             .arg(1)
                             .arg(0)
                             .arg(2);
    box.setText(text);
    box.exec();
}
