#pragma once

#include "bounddonglevolumesearch.h"
#include "devicescanner.h"
#include "dongleidentity.h"
#include "donglevolumes.h"
#include "dongleupdatelock.h"
#include "firmwarebackups.h"
#include "installationoutcome.h"
#include "installationrecorder.h"
#include "manufacturerdetails.h"
#include "serialportrebootdetector.h"
#include "volumerebootdetector.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

// The installation of a downloaded image on one dongle, from the moment the update is bound to
// the dongle until its sequence ends: the binding and its lock, the finder, the copy of the old
// data file, the replacement, the retry after a failed restore, and the poll states
//   1  looking for the bound dongle (waits up to dongleWait), then replacing its data file
//   3  waiting for the rebooted dongle's serial port
//   4  waiting for the dongle's volume to go away
// with 0 for no sequence (2, the old file removed, lasts only within a tick). Both timers are
// its own; they repeat and are stopped explicitly when the sequence ends. It reports only
// through its signals, and keeps its own copy of the image it installs.
class InstallationSequence : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{50};
    static constexpr std::chrono::milliseconds rebootTimeout{10000};
    // How long state 1 looks for the bound dongle before it gives up.
    static constexpr std::chrono::milliseconds dongleWaitTimeout{60000};

    explicit InstallationSequence(const DeviceScanner &devices, QObject *parent = nullptr);
    ~InstallationSequence() override;

    // Binds the next installation to `dongle` and takes its lock, so that no other process
    // writes it meanwhile. False when the lock can't be had (claimProblem() says why, for the
    // caller to show) or while an update already runs, which nothing rebinds.
    bool bind(const DongleIdentity &dongle);
    // Why the last bind() could not take the dongle's lock, as a status line; empty otherwise.
    QString claimProblem() const { return claimFailure; }
    const DongleIdentity &boundDongle() const { return dongle; }
    // From a successful bind() (or a retry's start) until the sequence ends or release().
    bool isRunning() const { return running; }
    // The update ended before its installation began (the download failed or was cancelled):
    // the lock goes, the binding stays for a later press.
    void release();

    // Installs `image` on the bound dongle. A retry after a failed restore passes the image of
    // the failed attempt again, and takes the lock again if it was let go.
    void start(QByteArray image);
    // Before the download: when the bound dongle's volume is there but an update could not
    // write it (mounted read-only, or reporting room left, as no dongle in update mode does),
    // ends the update at once with the reason and returns true. Nothing is downloaded then.
    bool refuseBeforeDownload();
    void stop();
    // Ends a sequence that has not touched the dongle yet (state 1).
    void cancel();
    // The update was given up while its firmware was on its way: the recorder hears of a
    // cancelled attempt on the bound dongle. The end of the download lets the dongle go.
    void cancelDownload(const QString &offeredVersion);

    QString findDongleVolume();

    bool canRetry() const { return retryPending; }
    void dropRetry();

    // What the line after a failed restore tells the technician to do; the window's default
    // is to press the button again.
    void setRestoreFailedAdvice(const QString &advice) { restoreFailedAdvice = advice; }
    // Where the copies of old data files go; the shared folder unless a test says otherwise.
    void setBackups(const FirmwareBackups &backups) { this->backups = backups; }
    // The copy of the last old data file kept, or empty.
    QString lastCopyPath() const { return copyPath; }
    // Who keeps a record of each installation; none by default. Not owned.
    void setRecorder(InstallationRecorder *recorder) { this->recorder = recorder; }
    // How the reboot after a write shows: the rebooted dongle's serial port (the default), or
    // else its volume going away. Read when the write is done.
    void setDetectRebootBySerialPort(bool on) { rebootBySerialPort = on; }
    bool detectsRebootBySerialPort() const { return rebootBySerialPort; }

    // Where the sequence is, for a progress display. The waits have no measure; the write on
    // the dongle goes in writeSteps steps: the old data file read (and kept), removed, then
    // the new image written and read back.
    enum class Phase { Idle, WaitingForDongle, WritingDongle, WaitingForReboot };
    Q_ENUM(Phase)
    static constexpr int writeSteps = 3;
    Phase phase() const { return currentPhase; }

    // The poll state (0, 1, 3 or 4, see above).
    int state() const { return pollState; }
    // Read-only views of the two timers, for whoever watches the sequence run.
    const QTimer &pollTimer() const { return pollClock; }
    const QTimer &rebootTimer() const { return rebootClock; }
    // The product lines' table as the last search left it: its row is the line of the volume
    // taken.
    const manufacturerDetails &volumeTable() const { return table; }

    // Test seam: how long state 1 looks for the dongle, from the next start() on.
    void setDongleWaitForTests(std::chrono::milliseconds wait) { dongleWait = wait; }

signals:
    void statusLine(const QString &line);
    // Exactly once per sequence, after its last status line.
    void ended(InstallationOutcome outcome);
    // isRunning() changed: an update took its dongle, or let it go.
    void runningChanged(bool running);
    // Another phase began, or another write step is done (stepsDone counts them within
    // WritingDongle, 0 elsewhere). The write holds the event loop: whoever shows a step paints
    // it at once.
    void progressChanged(InstallationSequence::Phase phase, int stepsDone);

private slots:
    // The poll timer's and the reboot timer's. Test seam: tests call them by name
    // (QMetaObject::invokeMethod) in place of the timers.
    void tick();
    void rebootTimedOut();

private:
    // What state 1 sees of the labelled volumes.
    using VolumeSearch = BoundDongleVolumeSearch::Result;
    VolumeSearch searchVolumes();
    std::optional<MountedVolume> findVolume();
    bool claim();
    void setRunning(bool value);
    void installOnDongle();
    void waitForDongle(const QStringList &reasons);
    // Ends the update without touching the dongle, whose volume an update cannot write.
    void refuse(const DongleVolumes::Candidate &volume, bool imageFetched);
    // imageFetched false: the update ends before its download, the image is not its own.
    void end(const QString &line, InstallationOutcome outcome, bool imageFetched = true);
    void recordStart(const QByteArray &oldDataFile);
    void setProgress(Phase phase, int stepsDone = 0);

    const DeviceScanner &devices;
    manufacturerDetails table;
    QByteArray image; // of the sequence started last
    bool rebootBySerialPort = true;
    QTimer pollClock;
    QTimer rebootClock;
    int pollState = 0;
    std::chrono::milliseconds dongleWait = dongleWaitTimeout;
    SerialPortRebootDetector rebootedPort; // state 3
    VolumeRebootDetector volumeGone;       // state 4, watching where the image was written

    DongleIdentity dongle;
    DongleUpdateLock lock;
    FirmwareBackups backups;
    QString restoreFailedAdvice;
    QString copyPath;
    QString claimFailure;
    InstallationRecorder *recorder = nullptr;
    bool recorded = false; // started() told for this sequence
    bool running = false;
    QString failedRoot;         // where a failed write left the dongle; only a retry goes there
    QByteArray keptOldFirmware; // the dongle's old data file, kept for a retry
    bool retryPending = false;
    bool waitAnnounced = false;
    QStringList reasonsSaid; // in this wait, each said once
    QDeadlineTimer dongleDeadline;
    Phase currentPhase = Phase::Idle;
    int currentSteps = 0;
};
