#pragma once

#include "devicescanner.h"
#include "dongelbrvfile.h"
#include "historyrecorder.h"
#include "onlineupdate.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QLabel;
class QMessageBox;
class ServiceSetUp;
class QTextBrowser;
class UpdateProgressBar;
class WorkshopHistoryReader;

namespace Ui {
class MainWindow;
}

// The tool's one window: shows the dongle's data, the firmware available online, and the
// progress of an update. The working objects are public so that tests reach them directly.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // For tests: volumes and serial ports come from `devices` instead of the system.
    explicit MainWindow(const DeviceScanner &devices, QWidget *parent = nullptr);
    ~MainWindow() override;

    QWidget *notifyRoot = nullptr;
    Ui::MainWindow *ui = nullptr;
    DongelBRVFile *dongleFile = nullptr;
    onlineupdate *updater = nullptr;
    QMessageBox *progressBox = nullptr;
    // Takes manifest and firmware from this folder from now on; false (and a warning box)
    // while no manifest key is pinned or an update runs.
    bool openUpdateFolder(const QString &folder);
    // Under the progress window's lines: the step of the update that runs.
    UpdateProgressBar *progressBar = nullptr;
    // Finishes the service's settings off the window's path; the manifest waits for it.
    ServiceSetUp *serviceSetUp = nullptr;

private slots:
    void on_action_Open_triggered();
    void on_action_RestoreKeptDataFile_triggered();
    void on_action_OpenUpdateFolder_triggered();
    void on_action_UpdateHistory_triggered();
    void on_action_Exit_triggered();
    void BRVLoaded();
    void on_button_OnlineUpdatepushButton_clicked();

public slots:
    void FirmwareDownloadStatus(downloadState_t state, QString notifyTxt);
    void OnlineUpdaterNotifications(QString txt);

private slots:
    void on_action_OpenSupportFolder_triggered();
    void on_action_CopySupportInformation_triggered();
    void on_action_About_triggered();

private:
    QString findDongleDataFile();
    void showAvailableUpdate();
    void showFolderOffer();
    void createProgressWindow();
    void appendStatusLine(QTextBrowser *browser, const QString &line);
    // Restoring writes the dongle: offered only while no update runs.
    void refreshRestoreAction();
    // Under the data of a dongle whose last update did not complete, or whose data file at
    // path is torn: when, and the restore. `loaded` tells whether the window took the file.
    void showLastUpdateNotice(const QString &path, bool loaded);
    // The notice once the workshop's rows of the dongle are read, with a server configured.
    void askWorkshopHistory(const QString &serialNumber);
    void showWorkshopNotice(const QString &serialNumber);
    void startServiceSetUp();

    const DeviceScanner &devices;
    // Every installation attempt of this window goes into the update history.
    std::unique_ptr<HistoryRecorder> historyRecorder;
    // The volume the shown data was read from; meaningful while it came from the dongle.
    MountedVolume dongleVolume;
    // Reads the workshop's rows for the notice; made when a server is configured.
    WorkshopHistoryReader *noticeHistory = nullptr;
    // The dongle whose notice the workshop's rows may change; empty when none.
    QString noticeSerial;
    bool serviceSetUpStarted = false;

protected:
    bool event(QEvent *event) override;
};
