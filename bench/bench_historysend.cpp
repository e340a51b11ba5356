// An update's history with a workshop server: what the installation path does for its history
// (the `started` row committed, then naming the old data file's copy, before the dongle's first
// change; the row completed at the end), the image written and synced between them, and what a
// history server adds: HistorySender::startInBackground() after each of the three writes (it
// returns at once; a moment later a thread reads the settings and, with a server configured,
// starts the sender `brvflashmate-cli history --forward` detached, one for the update's rows).
// Timed with no server configured (the baseline), with a server configured and up, and
// configured but stopped, in turns, in one run. The settings are the system-wide file, as a
// workshop's IT writes it; the sender is the companion built beside this benchmark. Needs a
// PostgreSQL server to start.
#include "benchcommon.h"
#include "dongleidentity.h"
#include "historydatabase.h"
#include "historyrecorder.h"
#include "historysender.h"
#include "historyserver.h"
#include "historyserversettings.h"
#include "postgresserver.h"
#include "systemwidesettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

constexpr int rounds = 24; // each of the three kinds takes each place in the order equally
constexpr double targetRatio = 1.05;
// Between two timed updates: the detached senders of the last one start meanwhile, as they
// would while the technician plugs in the next dongle.
constexpr unsigned long settleMs = 150;
constexpr int imageBytes = 512 * 1024;
const QString figureName =
    QStringLiteral("update's history recording, image written and synced, sender start");

int fail(const QString &why)
{
    bench::note(QStringLiteral("%1: %2").arg(figureName, why));
    bench::printRow(figureName, QStringLiteral("failed: ") + why, QStringLiteral("-"),
                    QStringLiteral("-"), QStringLiteral("<= 1.05x"), QStringLiteral("MISS"));
    return 1;
}

QByteArray image(int seed)
{
    QByteArray bytes(imageBytes, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed) % 251);
    return bytes;
}

bool writeSettings(const QString &folder, const QString &server, const QString &caFile)
{
    if (!QDir().mkpath(folder + QStringLiteral("/Brevant")))
        return false;
    QFile file(folder + QStringLiteral("/Brevant/Flashmate.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(QStringLiteral("[History]\nserver=%1\ncaCertificates=%2\n")
                          .arg(server, caFile)
                          .toUtf8())
           > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The senders find this run's history and settings by the environment they inherit.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));

    if (!QFileInfo(HistorySender::senderProgram()).isExecutable())
        return fail(QStringLiteral("no sender %1").arg(HistorySender::senderProgram()));
    if (!HistoryServer::isDriverAvailable()) {
        bench::printSkip(figureName, QStringLiteral("Qt SQL's PostgreSQL driver is not "
                                                    "installed (libqt5sql5-psql)"));
        return 0;
    }
    PostgresServer server;
    if (!server.start()) {
        bench::printSkip(figureName, server.errorString());
        return 0;
    }
    if (!server.runSql(HistoryServer::schemaStatements()))
        return fail(server.errorString());

    // No file in /etc/xdg is read: the machine's own settings stay out of it.
    const QString fixed = home.filePath(QStringLiteral("etc-xdg"));
    const QString configured = home.filePath(QStringLiteral("workshop-xdg"));
    QDir().mkpath(fixed);
    SystemWideSettings::setFixedFolder(fixed);
    if (!writeSettings(configured,
                       QStringLiteral("postgresql://flashmate@%1:%2/%3?sslmode=verify-full")
                           .arg(server.host())
                           .arg(server.port())
                           .arg(server.databaseName()),
                       server.caCertificateFile()))
        return fail(QStringLiteral("cannot write the settings in %1").arg(configured));

    const QString historyPath = HistoryDatabase::defaultPath();
    HistoryRecorder recorder({QStringLiteral("brvflashmate-cli"), QStringLiteral("1.0.2.0"),
                              QStringLiteral("https://updates.example.com")},
                             historyPath);
    InstallationRecorder::Start start;
    start.dongle = DongleIdentity(QStringLiteral("/media/technician/BRV_DONGLE"),
                                  QStringLiteral("BRV_DONGLE"), QStringLiteral("58012"),
                                  QStringLiteral("BRV-2026-004713"));
    start.image = image(7);
    // Before the old data file is read; then again with it read and its copy kept.
    InstallationRecorder::Start kept = start;
    kept.oldDataFile = image(3);
    kept.copyPath = home.filePath(QStringLiteral("data/backups/BRV-2026-004713.brv"));

    // The installation's history, as the sequence calls it, and the sender after each write;
    // between them the image written and synced where the dongle's file would be (a local
    // disk: quicker than any USB volume, so the sender's share is not hidden by it).
    const QString onDongle = home.filePath(QStringLiteral("dongle/firmware.brv"));
    QDir().mkpath(QFileInfo(onDongle).path());
    const auto update = [&]() -> qint64 {
        const qint64 begin = bench::nowNs();
        recorder.started(start);
        HistorySender::startInBackground(historyPath);
        recorder.started(kept);
        HistorySender::startInBackground(historyPath);
        QSaveFile file(onDongle);
        if (!file.open(QIODevice::WriteOnly) || file.write(start.image) != start.image.size()
            || !file.commit())
            return -1;
        recorder.ended(start.dongle, start.image, InstallationOutcome::Installed);
        HistorySender::startInBackground(historyPath);
        return bench::nowNs() - begin;
    };
    // The settings' part alone: what startInBackground costs without a server.
    const auto sender = [&]() -> qint64 {
        const qint64 begin = bench::nowNs();
        HistorySender::startInBackground(historyPath);
        return bench::nowNs() - begin;
    };
    update(); // the history file and its machine id made
    if (!QFileInfo::exists(historyPath))
        return fail(QStringLiteral("no history written at %1").arg(historyPath));

    struct Kind
    {
        QString name;
        bool serverConfigured;
        bool serverUp;
        bench::Sample updates;
        bench::Sample senderAlone;
    };
    Kind kinds[] = {{QStringLiteral("no server"), false, true, {}, {}},
                    {QStringLiteral("server configured, up"), true, true, {}, {}},
                    {QStringLiteral("server configured, down"), true, false, {}, {}}};
    constexpr int kindCount = int(sizeof kinds / sizeof kinds[0]);
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < kindCount; ++step) {
            Kind &kind = kinds[(round + step) % kindCount];
            if (kind.serverUp != server.isRunning()
                && !(kind.serverUp ? server.start() : server.stop()))
                return fail(server.errorString());
            qputenv("XDG_CONFIG_DIRS",
                    QFile::encodeName(kind.serverConfigured ? configured : fixed));
            if (HistoryServerSettings::load().isUsable() != kind.serverConfigured)
                return fail(QStringLiteral("the settings of \"%1\" are not in effect")
                                .arg(kind.name));
            QThread::msleep(settleMs);
            kind.updates.perCallNs.append(double(update()));
            QThread::msleep(settleMs);
            kind.senderAlone.perCallNs.append(double(sender()));
        }
    }
    if (!server.isRunning())
        server.start();

    const Kind &without = kinds[0];
    bench::note(QStringLiteral("  startInBackground alone: %1 %2, %3 %4, %5 %6")
                    .arg(kinds[0].name, bench::formatNs(kinds[0].senderAlone.median()),
                         kinds[1].name, bench::formatNs(kinds[1].senderAlone.median()),
                         kinds[2].name, bench::formatNs(kinds[2].senderAlone.median())));
    for (int k = 1; k < kindCount; ++k) {
        const Kind &kind = kinds[k];
        bench::describe(QStringLiteral("%1, %2 vs %3").arg(figureName, kind.name, without.name),
                        kind.updates, without.updates);
        const double ratio = kind.updates.median() / without.updates.median();
        bench::printRow(QStringLiteral("%1, %2 (%3 KiB image, median of %4)")
                            .arg(figureName, kind.name)
                            .arg(imageBytes / 1024)
                            .arg(rounds),
                        bench::formatNs(kind.updates.median()),
                        without.name + QLatin1Char(' ')
                            + bench::formatNs(without.updates.median()),
                        bench::formatRatio(ratio), QStringLiteral("<= 1.05x"),
                        bench::verdict(ratio <= targetRatio));
    }
    return 0;
}
