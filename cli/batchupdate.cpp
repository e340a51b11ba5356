#include "batchupdate.h"

#include "companionsession.h"
#include "confirmation.h"
#include "dongelbrvfile.h"
#include "dongleidentity.h"
#include "donglevolumesearch.h"
#include "interruptsignals.h"
#include "manufacturerdetails.h"
#include "outcometranslation.h"
#include "terminal.h"
#include "updatecommand.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <optional>

namespace {

// The dongles already served whose volumes are still mounted, by root path.
class ServedDongles
{
public:
    // `dongle` has had its result; a null identity stands for a volume whose data file was
    // refused, passed over for as long as it stays mounted.
    void add(const DongleIdentity &dongle)
    {
        forget(dongle.rootPath);
        served.append(dongle);
    }

    // Forgets every dongle whose volume is no longer listed: one that comes back is new.
    void keepOnly(const QVector<MountedVolume> &listed)
    {
        served.erase(std::remove_if(served.begin(), served.end(),
                                    [&listed](const DongleIdentity &dongle) {
                                        return std::none_of(
                                            listed.cbegin(), listed.cend(),
                                            [&dongle](const MountedVolume &volume) {
                                                return volume.rootPath == dongle.rootPath;
                                            });
                                    }),
                     served.end());
    }

    // The volume still holds a dongle that was served there. Another dongle mounted at the
    // same place between two looks is new.
    bool holdsServed(const MountedVolume &volume, const QString &dataFilePath) const
    {
        return std::any_of(served.cbegin(), served.cend(), [&](const DongleIdentity &dongle) {
            return dongle.rootPath == volume.rootPath
                   && (dongle.isNull() || dongle.isNamedByDataFile(dataFilePath));
        });
    }

private:
    void forget(const QString &rootPath)
    {
        served.erase(std::remove_if(served.begin(), served.end(),
                                    [&rootPath](const DongleIdentity &dongle) {
                                        return dongle.rootPath == rootPath;
                                    }),
                     served.end());
    }

    QVector<DongleIdentity> served;
};

// The system's volumes as the batch looks at them: without those that hold no data file yet
// (one being mounted or written) and without those still holding a dongle already served.
// Only the volumes of the labels asked for are looked into, as the system scanner examines
// only those; the listing as a whole tells which served volumes are gone.
class WaitingVolumes : public DeviceScanner
{
public:
    WaitingVolumes(const DeviceScanner &system, ServedDongles &served, const QString &fileName)
        : system(system)
        , served(served)
        , fileName(fileName)
    {
    }

    QVector<MountedVolume> mountedVolumes() const override { return system.mountedVolumes(); }

    QVector<MountedVolume> mountedVolumes(const QStringList &labels) const override
    {
        QVector<MountedVolume> volumes = system.mountedVolumes(labels);
        served.keepOnly(volumes);
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                     [&](const MountedVolume &volume) {
                                         return labels.contains(volume.displayName)
                                                && !isWaiting(volume);
                                     }),
                      volumes.end());
        return volumes;
    }

    QVector<SerialPortIds> serialPorts() const override { return system.serialPorts(); }

private:
    bool isWaiting(const MountedVolume &volume) const
    {
        const QString path = volume.rootPath + fileName;
        // A file shorter than a header is still being written, or none at all.
        const QFileInfo file(path);
        return file.isFile() && file.size() >= DongelBRVFile::headerSize
               && !served.holdsServed(volume, path);
    }

    const DeviceScanner &system;
    ServedDongles &served;
    const QString fileName;
};

// The results so far: how many dongles ended with each outcome, which failed, and the exit
// code of the batch.
class BatchTally
{
public:
    void add(const QString &dongle, const QString &outcome, ExitCode code)
    {
        if (!counts.contains(outcome))
            order.append(outcome);
        ++counts[outcome];
        if (code != ExitCode::Done) {
            failed.append(dongle);
            worst = std::max(worst, code);
        }
    }

    // The summary: the batch's result in JSON, two lines in the technician's language otherwise.
    void report(CompanionOutput &output) const
    {
        if (!failed.isEmpty())
            output.setReason(QStringLiteral("dongles that did not end installed or up to date: %1")
                                 .arg(failed.join(QStringLiteral(", "))));
        if (output.isJson()) {
            QJsonObject countObject;
            for (const QString &outcome : order)
                countObject.insert(outcome, counts.value(outcome));
            output.addResult({{QStringLiteral("counts"), countObject},
                              {QStringLiteral("failed"), QJsonArray::fromStringList(failed)}});
            return;
        }
        QStringList parts;
        for (const QString &outcome : order)
            parts.append(QStringLiteral("%1 %2")
                             .arg(counts.value(outcome))
                             .arg(OutcomeTranslation::shown(outcome)));
        output.line(QStringLiteral("Summary: %1")
                        .arg(parts.isEmpty()
                                 ? QCoreApplication::translate("BatchUpdate", "no dongle")
                                 : parts.join(QStringLiteral(", "))));
        if (!failed.isEmpty())
            output.line(QStringLiteral("Failed: %1").arg(failed.join(QStringLiteral(", "))));
    }

    ExitCode exitCode() const { return worst; }

private:
    QStringList order; // the outcomes as they first came
    QHash<QString, int> counts;
    QStringList failed;
    ExitCode worst = ExitCode::Done;
};

// One line in the technician's language, or one "dongle" object in English, per dongle; the
// batch's own result comes at its end.
void reportResult(CompanionOutput &output, const QString &serialNumber,
                  const UpdateCommand::Result &result)
{
    if (output.isJson()) {
        QJsonObject object = UpdateCommand::fieldsOf(serialNumber, result);
        object.insert(QStringLiteral("event"), QStringLiteral("dongle"));
        object.insert(QStringLiteral("exitCode"), int(result.code));
        if (result.code != ExitCode::Done)
            object.insert(QStringLiteral("reason"), result.reason);
        output.object(object);
        return;
    }
    QString text = OutcomeTranslation::shown(result.outcome);
    if (result.outcome == QLatin1String("installed"))
        text = QCoreApplication::translate("BatchUpdate", "installed %1").arg(result.version);
    else if (result.outcome == QLatin1String("up to date"))
        text = QCoreApplication::translate("BatchUpdate", "up to date (%1)").arg(result.version);
    output.line(QStringLiteral("%1: %2").arg(serialNumber, text));
}

} // namespace

ExitCode BatchUpdate::run(CompanionSession &session, bool confirmed)
{
    CompanionOutput &output = session.output;
    onlineupdate &updater = session.updater;
    // Complete from the start: a batch refused at once has served no dongle.
    output.addResult({{QStringLiteral("each"), true},
                      {QStringLiteral("counts"), QJsonObject()},
                      {QStringLiteral("failed"), QJsonArray()}});
    if (!confirmed && !Terminal::inputIsTerminal()) {
        // Refused at once, in update's words, rather than at the first dongle.
        confirmOnTerminal(output, QString(), QStringLiteral("updating"));
        return ExitCode::OtherError;
    }
    // Never asked in this run: no dongle needs to wait for that answer.
    const QString addressProblem = updater.serviceAddressProblem();
    if (updater.updateFolderPath().isEmpty() && !addressProblem.isEmpty()) {
        output.error(addressProblem);
        return ExitCode::ServiceError;
    }

    // The companion's own handler, there since before the first request.
    std::optional<InterruptSignals> ownInterrupts;
    InterruptSignals &interrupts =
        session.interrupts ? *session.interrupts : ownInterrupts.emplace();
    bool stopping = false;
    const QObject batch;
    QObject::connect(&interrupts, &InterruptSignals::interrupted, &batch,
                     [&stopping] { stopping = true; });

    const manufacturerDetails::Entry mainLine = manufacturerDetails::mainLine();
    ServedDongles served;
    const WaitingVolumes volumes(DeviceScanner::system(), served, mainLine.firmwareFile);
    const auto nextDongle = [&] {
        return locateDongleDataFile(volumes, mainLine.volumeLabel, mainLine.firmwareFile);
    };
    BatchTally tally;
    const UpdateCommand::Options options{confirmed, false};

    while (!stopping) {
        output.line(QStringLiteral("Waiting for a dongle. Ctrl+C ends the batch."));
        DongleDataFileLocation location = nextDongle();
        if (!location.isFound()) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                location = nextDongle();
                if (location.isFound())
                    loop.quit();
            });
            QObject::connect(&interrupts, &InterruptSignals::interrupted, &loop,
                             &QEventLoop::quit);
            poll.start(pollInterval);
            loop.exec();
            if (stopping)
                break;
        }

        DongelBRVFile dongle;
        // As File > Open: the support log's line tells where the file came from.
        dongle.setFromDongleDrive(true);
        QString name = location.volume.rootPath;
        UpdateCommand::Result result;
        if (!session.loadDataFile(dongle, location.path)) {
            served.add(DongleIdentity(location.volume.rootPath, location.volume.displayName,
                                      QString(), QString()));
            result.outcome = QStringLiteral("unreadable");
            result.reason = output.lastError();
        } else {
            name = dongle.serialNumberText();
            served.add(DongleIdentity::of(dongle, location.volume.rootPath,
                                          location.volume.displayName));
            // Fetched for the first dongle, and again for the next one after a failure.
            CompanionSession::ServiceProblem problem;
            if (!updater.manifestReady())
                problem = session.fetchManifest();
            if (stopping || problem.isInterrupted())
                break; // an interrupt while the manifest came: this dongle was not begun
            if (!problem.isNull()) {
                output.error(problem.reason);
                result.code = problem.exitCode();
                result.outcome = QStringLiteral("service error");
                result.reason = problem.reason;
            } else {
                result = UpdateCommand::updateDongle(session, dongle, location, options,
                                                     &interrupts);
            }
        }
        // Up to date is as good as installed here.
        if (result.outcome == QLatin1String("up to date"))
            result.code = ExitCode::Done;
        reportResult(output, name, result);
        tally.add(name, result.outcome, result.code);
    }
    tally.report(output);
    return tally.exitCode();
}
