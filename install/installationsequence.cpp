/*
 * Carries one update of the bound dongle through timer ticks. pollState is 0 when no installation
 * runs, 1 while the volume is sought, 2 once the old file is gone, and 3 or 4 while a reboot is
 * awaited through the serial port or the volume. bind() claims the dongle's lock, start() begins
 * polling, and end() stops the clocks, unlocks and announces the outcome; stop() does so without
 * an outcome. When neither the new nor the old image could be written, the retry fields survive
 * end() for the next start().
 */
#include "installationsequence.h"

#include "bounddonglevolumesearch.h"
#include "firmwarereplacement.h"
#include "olddatafilecopyrule.h"
#include "updatelogging.h"

#include <utility>

namespace {

const QString pressAgainAdvice =
    QStringLiteral("Reconnect the dongle and press Start Online-Update again.");

} // namespace

InstallationSequence::InstallationSequence(const DeviceScanner &devices, QObject *parent)
    : QObject(parent)
    , devices(devices)
    , rebootedPort(devices)
    , volumeGone(devices)
    , restoreFailedAdvice(pressAgainAdvice)
{
    connect(&pollClock, &QTimer::timeout, this, &InstallationSequence::tick);
    connect(&rebootClock, &QTimer::timeout, this, &InstallationSequence::rebootTimedOut);
}

InstallationSequence::~InstallationSequence() = default;

bool InstallationSequence::bind(const DongleIdentity &dongle)
{
    if (running)
        return false;
    // The kept old firmware belongs to the dongle that failed; a new binding must not carry it
    // over to another one.
    if (retryPending)
        dropRetry();
    this->dongle = dongle;
    return claim();
}

// Takes the bound dongle's lock for the update that starts now.
bool InstallationSequence::claim()
{
    claimFailure.clear();
    // Without a dongle there is nothing to lock; the sequence refuses to write anyway.
    if (dongle.isNull() || lock.tryLock(dongle.serialNumber)) {
        setRunning(true);
        return true;
    }
    // A lock held elsewhere and a lock that can't be taken for another reason get different texts,
    // and only the first is recorded as busy. bind() just returns false, while start() also
    // broadcasts claimFailure.
    if (lock.isBusy()) {
        qCInfo(lcUpdate, "Dongle %s is being updated by another process",
               qUtf8Printable(dongle.serialNumber));
        claimFailure = DongleUpdateLock::busyLine(dongle.serialNumber);
    } else {
        claimFailure = QStringLiteral("Dongle with serial number %1 cannot be locked for the "
                                      "update (%2). Nothing was written.")
                           .arg(dongle.serialNumber, lock.errorString());
    }
    qCInfo(lcUpdate).noquote() << "Status:" << claimFailure;
    if (recorder && lock.isBusy())
        recorder->busy(dongle);
    return false;
}

void InstallationSequence::setRunning(bool value)
{
    if (running == value)
        return;
    running = value;
    emit runningChanged(running);
}

void InstallationSequence::release()
{
    // Undoes a bind() that no start() has followed. Once polling has begun, the lock must stay
    // until end() or stop().
    if (pollState != 0)
        return;
    setRunning(false);
    lock.unlock();
}

void InstallationSequence::start(QByteArray image)
{
    this->image = std::move(image);
    // A retry starts without a new binding: it takes the lock again first.
    if (!running && !claim()) {
        // Every refused lock ends as DongleBusy, whatever the cause; the exact reason is in the
        // line.
        end(claimFailure, InstallationOutcome::DongleBusy);
        return;
    }
    pollClock.start(pollInterval);
    pollState = 1;
    waitAnnounced = false;
    reasonsSaid.clear();
    recorded = false;
    copyPath.clear();
    // Counted from start(), not from bind(), so time spent between the two doesn't shorten the
    // wait.
    dongleDeadline.setRemainingTime(dongleWait);
    setProgress(Phase::WaitingForDongle);
}

// Unlike end(), this emits no outcome, writes no record and leaves a pending retry in place.
void InstallationSequence::stop()
{
    pollClock.stop();
    rebootClock.stop();
    pollState = 0;
    setRunning(false);
    lock.unlock();
    setProgress(Phase::Idle);
}

void InstallationSequence::cancel()
{
    // Only the search can be cancelled. Once the old file is gone the state is 2, and giving up
    // there would leave the dongle without firmware.
    if (pollState == 1)
        end(QStringLiteral("Update cancelled. Nothing was written."),
            InstallationOutcome::Cancelled);
}

void InstallationSequence::cancelDownload(const QString &offeredVersion)
{
    // Applies only between bind() and start(). It just notes the cancellation; the lock stays held
    // until release() or stop().
    if (pollState != 0 || !running || dongle.isNull())
        return;
    qCInfo(lcUpdate).noquote() << "Download cancelled for the dongle with serial number"
                               << dongle.serialNumber;
    if (recorder)
        recorder->downloadCancelled(dongle, offeredVersion);
}

void InstallationSequence::dropRetry()
{
    // These three belong together: a null keptOldFirmware lets the next replacement take its old
    // image from the volume again.
    retryPending = false;
    keptOldFirmware.clear();
    failedRoot.clear();
}

QString InstallationSequence::findDongleVolume()
{
    const std::optional<MountedVolume> volume = findVolume();
    return volume ? volume->rootPath : QString();
}

std::optional<MountedVolume> InstallationSequence::findVolume()
{
    return searchVolumes().taken;
}

InstallationSequence::VolumeSearch InstallationSequence::searchVolumes()
{
    const BoundDongleVolumeSearch finder(devices, table);
    // A failed write can leave no data file or a torn one on the volume, so the retry search also
    // gets the root where it failed and the image to install.
    return retryPending ? finder.forRetry(dongle, failedRoot, image) : finder.forDongle(dongle);
}

void InstallationSequence::tick()
{
    // States 0 and 2 have no work here: the replacement runs from start to finish inside one tick
    // of state 1.
    switch (pollState) {
    case 1:
        installOnDongle();
        break;
    case 3:
        if (rebootedPort.sawReboot())
            end(QStringLiteral("Update successfull. Done."), InstallationOutcome::Installed);
        break;
    case 4:
        if (volumeGone.sawReboot())
            end(QStringLiteral("Update successfull. Please disconnect usb from device."),
                InstallationOutcome::Installed);
        break;
    default:
        break;
    }
}

// State 1: find the bound dongle, then replace its data file within this tick.
void InstallationSequence::installOnDongle()
{
    if (dongle.isNull()) {
        end(QStringLiteral("No dongle was chosen for this update. Nothing was written."),
            InstallationOutcome::NothingWritten);
        return;
    }
    const VolumeSearch search = searchVolumes();
    const std::optional<MountedVolume> &volume = search.taken;
    if (!volume) {
        // Waiting would not make a read-only volume writable.
        if (search.refused && search.refused->verdict == DongleVolumes::Verdict::ReadOnly)
            refuse(*search.refused, true);
        else
            waitForDongle(search.reasons);
        return;
    }

    // State 4 asks about this root later, so it is noted while the volume is known to be mounted.
    volumeGone.watch(volume->rootPath);
    setProgress(Phase::WritingDongle);
    // On record before the old data file is read: a kill while it is read and kept leaves
    // an interrupted update too.
    recordStart(QByteArray());
    FirmwareReplacement replacement([this](const QString &line) { emit statusLine(line); },
                                    [this] {
                                        // Runs inside replacement.run(), between the removal and
                                        // the first write; from here cancel() has no effect.
                                        pollState = 2;
                                        setProgress(Phase::WritingDongle, 2);
                                    });
    replacement.setRestoreFailedAdvice(restoreFailedAdvice);
    replacement.setKeepCopy([this](const QByteArray &old) -> QString {
        // A non-empty return stops the replacement with OldNotKept before the old file is touched.
        // Where the rule asks for no copy, copyPath stays empty as start() left it, and the record
        // carries no path.
        if (OldDataFileCopyRule::keepsCopyOf(old, image, retryPending)) {
            copyPath = backups.keep(dongle.serialNumber, dongle.articleNumber, old);
            if (copyPath.isEmpty())
                return backups.errorString();
            qCInfo(lcUpdate).noquote() << "Old data file kept in" << copyPath;
        }
        // The removal comes next, the first change on the dongle: the record names the old
        // data file and its copy before it.
        recordStart(old);
        setProgress(Phase::WritingDongle, 1);
        return QString();
    });
    // keptOldFirmware is null except in a retry, where it takes precedence over whatever the
    // volume now holds.
    const FirmwareReplacement::Outcome outcome =
        replacement.run(*volume, table.firmwareFileName(), image, keptOldFirmware);
    switch (outcome) {
    case FirmwareReplacement::Outcome::Saved:
        // The new image is proven on the device, so the old one is no longer needed in memory,
        // even if the reboot is never seen.
        dropRetry();
        setProgress(Phase::WritingDongle, writeSteps);
        rebootClock.start(rebootTimeout);
        pollState = rebootBySerialPort ? 3 : 4;
        setProgress(Phase::WaitingForReboot);
        break;
    // The retry fields are left alone here: if a retry ends this way, the old firmware of the
    // first failure is still there for the next start().
    case FirmwareReplacement::Outcome::OldNotReadable:
    case FirmwareReplacement::Outcome::OldNotKept:
    case FirmwareReplacement::Outcome::OldNotRemoved:
        end(QString(), InstallationOutcome::NothingWritten);
        break;
    case FirmwareReplacement::Outcome::DoesNotFit:
        end(QString(), InstallationOutcome::DoesNotFit);
        break;
    case FirmwareReplacement::Outcome::FailedOldRestored:
        dropRetry();
        end(QString(), InstallationOutcome::OldFirmwareRestored);
        break;
    case FirmwareReplacement::Outcome::FailedNotRestored:
        // In a repeated failure this is the fallback that was passed in, so the first attempt's
        // old firmware survives any number of retries.
        keptOldFirmware = replacement.oldImage();
        failedRoot = volume->rootPath;
        // Must be set before end(), whose signal may lead a listener to call start() at once.
        retryPending = true;
        end(QString(), InstallationOutcome::DongleNeedsAttention);
        break;
    }
}

void InstallationSequence::waitForDongle(const QStringList &reasons)
{
    if (!waitAnnounced) {
        waitAnnounced = true;
        emit statusLine(QStringLiteral("Waiting for the dongle with serial number %1")
                            .arg(dongle.serialNumber));
    }
    // At once, and each once: a technician sees why the volume in front of them is not taken.
    for (const QString &reason : reasons) {
        if (reasonsSaid.contains(reason))
            continue;
        reasonsSaid.append(reason);
        emit statusLine(QStringLiteral("Reason: %1").arg(reason));
    }
    // Looked at only after a search without result, so a dongle found on a tick past the deadline
    // is still updated. The reasons go out first and precede the final line.
    if (dongleDeadline.hasExpired()) {
        end(QStringLiteral("Dongle with serial number %1 not found. Nothing was written.")
                .arg(dongle.serialNumber),
            InstallationOutcome::DongleNotFound);
    }
}

// Meant for the time between bind() and start(). True means that refuse() has already ended the
// update and given up the lock, so no start() should follow.
bool InstallationSequence::refuseBeforeDownload()
{
    // A retry downloads nothing; an unbound update is refused by the sequence itself.
    if (!running || pollState != 0 || dongle.isNull() || retryPending)
        return false;
    const VolumeSearch search = searchVolumes();
    // Not there at all: it may come back during the download, and the wait looks for it.
    if (search.taken || !search.refused)
        return false;
    // The member image may still hold the bytes of an earlier update; false makes end() record an
    // empty one instead.
    refuse(*search.refused, false);
    return true;
}

void InstallationSequence::refuse(const DongleVolumes::Candidate &volume, bool imageFetched)
{
    const QString reason = volume.reason();
    qCInfo(lcUpdate).noquote() << "Dongle volume refused:" << reason;
    // Only a read-only volume counts as NotWritable; every other verdict is reported as
    // DongleNotFound.
    end(QStringLiteral("Dongle with serial number %1 cannot be updated: %2. Nothing was "
                       "written.")
            .arg(dongle.serialNumber, reason),
        volume.verdict == DongleVolumes::Verdict::ReadOnly ? InstallationOutcome::NotWritable
                                                           : InstallationOutcome::DongleNotFound,
        imageFetched);
}

// By now the new image was read back and found equal, so nothing is restored. The copies aren't
// pruned either, as that needs the outcome Installed.
void InstallationSequence::rebootTimedOut()
{
    end(QStringLiteral("Reboot failed. Please contact Brevant Support."),
        InstallationOutcome::RebootNotSeen);
}

// The first call opens the record; a later one adds the old data file read and its copy.
void InstallationSequence::recordStart(const QByteArray &oldDataFile)
{
    // The first call passes null and opens the record; the second passes the old bytes and gets
    // through because they aren't null. Without an old file there is no second call, since the
    // copy callback isn't run.
    if (!recorder || (recorded && oldDataFile.isNull()))
        return;
    recorded = true;
    recorder->started({dongle, oldDataFile, image, copyPath});
}

void InstallationSequence::setProgress(Phase phase, int stepsDone)
{
    // Repeated values are dropped, so listeners hear only real changes.
    if (phase == currentPhase && stepsDone == currentSteps)
        return;
    currentPhase = phase;
    currentSteps = stepsDone;
    emit progressChanged(phase, stepsDone);
}

// Ends the sequence; an empty line means its last line has already been broadcast.
void InstallationSequence::end(const QString &line, InstallationOutcome outcome,
                               bool imageFetched)
{
    if (!line.isEmpty())
        emit statusLine(line);
    pollClock.stop();
    rebootClock.stop();
    pollState = 0;
    setRunning(false);
    lock.unlock();
    setProgress(Phase::Idle);
    // Older copies go only after the reboot was seen; until then each of them may still be needed.
    if (outcome == InstallationOutcome::Installed)
        backups.prune(dongle.serialNumber);
    qCInfo(lcUpdate).noquote() << "Installation ended:" << installationOutcomeText(outcome);
    // A busy dongle was told as such when its lock was refused.
    if (recorder && outcome != InstallationOutcome::DongleBusy)
        recorder->ended(dongle, imageFetched ? image : QByteArray(), outcome);
    // Emitted last, because a listener may bind or start the next update at once and so replace
    // the dongle and image used above.
    emit ended(outcome);
}
