#include "updateprogressbar.h"

#include <limits>

UpdateProgressBar::UpdateProgressBar(onlineupdate &updater, QWidget *parent)
    : QProgressBar(parent)
    , updater(updater)
{
    setObjectName(QStringLiteral("progressBar_Update"));
    setAccessibleName(tr("Update progress"));
    setTextVisible(true);
    // The progress window keeps its size whether a step runs or not: it does not jump under
    // the technician's eyes.
    QSizePolicy keepsItsPlace = sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    setSizePolicy(keepsItsPlace);
    hide();
    connect(&updater, &onlineupdate::firmwareDownloadProgress, this,
            &UpdateProgressBar::showBytes);
    connect(&updater, &onlineupdate::gotFirmware, this, &UpdateProgressBar::showDownloadEnd);
    connect(&updater.installationSequence(), &InstallationSequence::progressChanged, this,
            &UpdateProgressBar::showInstallation);
}

void UpdateProgressBar::followDownload()
{
    downloading = updater.firmwarePending();
    if (downloading)
        showBusy(tr("Downloading the firmware"));
    else if (updater.installationSequence().phase() == InstallationSequence::Phase::Idle)
        showNothing();
}

void UpdateProgressBar::showBytes(qint64 received, qint64 total)
{
    if (!downloading)
        return;
    // A length the service does not announce leaves nothing to measure against.
    if (total <= 0) {
        showBusy(tr("Downloading the firmware"));
        return;
    }
    // The bar counts in int; a length past that is shown in larger units.
    const qint64 unit = total / std::numeric_limits<int>::max() + 1;
    showSteps(int(qMin(received, total) / unit), int(total / unit), tr("%p% downloaded"),
              tr("Downloading the firmware: %1 of %2 bytes").arg(received).arg(total));
}

void UpdateProgressBar::showDownloadEnd(downloadState_t state)
{
    downloading = false;
    // A finished download goes on with the installation, whose phases the bar shows next.
    if (state == DOWNLOAD_FAILED)
        showNothing();
}

void UpdateProgressBar::showInstallation(InstallationSequence::Phase phase, int stepsDone)
{
    switch (phase) {
    case InstallationSequence::Phase::Idle:
        showNothing();
        break;
    case InstallationSequence::Phase::WaitingForDongle:
        showBusy(tr("Waiting for the dongle"));
        break;
    case InstallationSequence::Phase::WritingDongle:
        showSteps(stepsDone, InstallationSequence::writeSteps,
                  tr("Writing the dongle: step %v of %m"),
                  tr("Writing the dongle: step %1 of %2")
                      .arg(stepsDone)
                      .arg(InstallationSequence::writeSteps));
        // The write and its read-back hold the event loop: without a paint now, the bar
        // would never show the step.
        repaint();
        break;
    case InstallationSequence::Phase::WaitingForReboot:
        showBusy(tr("Waiting for the dongle to restart"));
        break;
    }
}

void UpdateProgressBar::showBusy(const QString &description)
{
    setRange(0, 0);
    setAccessibleDescription(description);
    show();
}

void UpdateProgressBar::showSteps(int done, int steps, const QString &format,
                                  const QString &description)
{
    setRange(0, steps);
    setValue(done);
    setFormat(format);
    setAccessibleDescription(description);
    show();
}

void UpdateProgressBar::showNothing()
{
    hide();
    reset();
    setAccessibleDescription(QString());
}
