#include "supportinformation.h"

#include "historyserversettings.h"
#include "historyserverstatus.h"
#include "serviceaddress.h"
#include "updatehistory.h"
#include "updateservicesettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QSysInfo>
#include <QTextStream>
#include <QUrl>

#ifndef FLASHMATE_VERSION
#define FLASHMATE_VERSION "unknown"
#endif

namespace {

QString heading(const QString &title)
{
    return QStringLiteral("== %1 ==\n").arg(title);
}

// The file or registry key a setting comes from; the value only where it is no secret.
QString originLine(const char *key, const QString &shownValue = QString())
{
    const QString origin = UpdateServiceSettings::originOf(key);
    if (shownValue.isEmpty())
        return QStringLiteral("%1: from %2\n").arg(QLatin1String(key), origin);
    return QStringLiteral("%1: %2 (from %3)\n").arg(QLatin1String(key), shownValue, origin);
}

// A setting that the build gives no default for; the password may still be in the keyring.
QString originLineWithoutDefault(const char *key)
{
    if (UpdateServiceSettings::originOf(key) == UpdateServiceSettings::builtInOrigin())
        return QStringLiteral("%1: not in a settings file\n").arg(QLatin1String(key));
    return originLine(key);
}

} // namespace

SupportInformation::SupportInformation(const QString &logDirectory, const QString &historyPath)
    : logDirectory(logDirectory)
    , historyPath(historyPath)
{
}

QString SupportInformation::text() const
{
    QString lines = lastLogLines().join(QLatin1Char('\n'));
    if (!lines.isEmpty())
        lines += QLatin1Char('\n');
    // With the offset from UTC, which the log's lines carry too.
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("Brevant Flashmate support information, %1\n\n")
               .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate))
           + heading(QStringLiteral("Versions")) + versions() + QLatin1Char('\n')
           + heading(QStringLiteral("Settings")) + settingsOrigins() + QLatin1Char('\n')
           + heading(QStringLiteral("Support log (%1, last %2 lines)")
                         .arg(QDir::toNativeSeparators(logDirectory))
                         .arg(logLines))
           + lines + QLatin1Char('\n') + heading(QStringLiteral("Update history"))
           + historySection();
}

QString SupportInformation::versions() const
{
    // Asking for the TLS library loads it; a click or a command can wait the milliseconds.
    QString tls = QSslSocket::sslLibraryVersionString();
    if (tls.isEmpty())
        tls = QStringLiteral("none");
    return QStringLiteral("Program: %1 %2\n").arg(QCoreApplication::applicationName(),
                                                  QStringLiteral(FLASHMATE_VERSION))
           + QStringLiteral("Qt: %1 (built with %2)\n")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))
           + QStringLiteral("TLS library: %1 (built with %2)\n")
                 .arg(tls, QSslSocket::sslLibraryBuildVersionString())
           + QStringLiteral("System: %1, kernel %2\n")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

// The settings files only, never the keyring: reading it may prompt the technician.
QString SupportInformation::settingsOrigins() const
{
    // The files that cannot be read are listed below rather than warned of.
    QString warnings;
    QTextStream unused(&warnings);
    const UpdateServiceSettings settings =
        UpdateServiceSettings::load(unused, UpdateServiceSettings::Reading::SettingsOnly);
    // Scheme, host and port: the address may carry a login or a token in its query.
    const QString service =
        ServiceAddress::originOf(QUrl(settings.baseUrl, QUrl::TolerantMode));
    QString text = originLine(UpdateServiceSettings::baseUrlKey, service)
                   + originLine(UpdateServiceSettings::userNameKey)
                   + originLineWithoutDefault(UpdateServiceSettings::passwordKey)
                   + originLineWithoutDefault(UpdateServiceSettings::caCertificatesKey);
    // The history server's address carries no password; the keyring is not asked.
    const HistoryServerSettings historyServer = HistoryServerSettings::load();
    if (historyServer.address.isConfigured()) {
        text += QStringLiteral("%1: %2 (from %3)\n")
                    .arg(QLatin1String(HistoryServerAddress::settingKey),
                         historyServer.address.displayText(), historyServer.origin);
    }
    for (const UpdateServiceSettings::UnreadableFile &file :
         UpdateServiceSettings::unreadableFiles()) {
        text += QStringLiteral("Cannot read the settings file %1: %2\n")
                    .arg(file.fileName, file.problem);
    }
    return text;
}

QStringList SupportInformation::lastLogLines(int count) const
{
    // The day in each name sorts the files; the newest is read first, older ones only as far
    // as the count needs.
    QStringList names = QDir(logDirectory)
                            .entryList({QStringLiteral("flashmate-*.log")}, QDir::Files,
                                       QDir::Name | QDir::Reversed);
    QStringList lines;
    for (const QString &name : names) {
        if (lines.size() >= count)
            break;
        QFile file(QDir(logDirectory).filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            lines.prepend(QStringLiteral("(cannot read %1: %2)")
                              .arg(file.fileName(), file.errorString()));
            continue;
        }
        QStringList fileLines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!fileLines.isEmpty() && fileLines.constLast().isEmpty())
            fileLines.removeLast();
        lines = fileLines + lines;
    }
    return lines.mid(qMax(0, int(lines.size()) - count));
}

QString SupportInformation::historySection() const
{
    // Where rows go besides this machine, how many wait and why the last send failed.
    QString server = HistoryServerStatus::line(HistoryServerSettings::load(), historyPath);
    if (!server.isEmpty())
        server += QLatin1Char('\n');
    return server + localHistory();
}

QString SupportInformation::localHistory() const
{
    HistoryDatabase database(historyPath);
    if (!database.open(HistoryDatabase::Mode::ExistingOnly)) {
        return database.isMissing() ? QStringLiteral("No update recorded.\n")
                                    : database.errorString() + QLatin1Char('\n');
    }
    UpdateHistory history(database);
    const QVector<HistoryRow> rows = history.rows();
    if (!history.errorString().isEmpty())
        return history.errorString() + QLatin1Char('\n');
    QString csv = QString::fromUtf8(UpdateHistory::csv(rows.mid(0, historyRows)));
    csv.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QStringLiteral("Last %1 of %2 rows, newest first:\n")
               .arg(qMin(int(rows.size()), historyRows))
               .arg(rows.size())
           + csv;
}
