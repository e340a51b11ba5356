#pragma once

#include "installationsequence.h"
#include "onlineupdate.h"

#include <QProgressBar>

// The bar under the progress window's status lines: the bytes of the firmware download, the
// steps of the write on the dongle, busy while the update waits for the dongle or its reboot,
// and hidden while no step runs. Its accessible description names the step shown.
class UpdateProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit UpdateProgressBar(onlineupdate &updater, QWidget *parent = nullptr);

    // After a press: shows the download if the update client has one under way.
    void followDownload();

private:
    void showBytes(qint64 received, qint64 total);
    void showDownloadEnd(downloadState_t state);
    void showInstallation(InstallationSequence::Phase phase, int stepsDone);
    void showBusy(const QString &description);
    void showSteps(int done, int steps, const QString &format, const QString &description);
    void showNothing();

    onlineupdate &updater;
    // Between a press that sent a firmware request and that request's end: only then do the
    // reply's byte counts belong on the bar.
    bool downloading = false;
};
