#include "supportlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstdlib>
#include <cstring>

#ifndef FLASHMATE_VERSION
#define FLASHMATE_VERSION "unknown"
#endif

Q_LOGGING_CATEGORY(lcLog, "flashmate.log", QtInfoMsg)

namespace {

const QString filePrefix = QStringLiteral("flashmate-");
const QString fileSuffix = QStringLiteral(".log");

// Where the messages go. Messages may come from any thread (Qt's network code has its own), so
// everything in here is guarded by the mutex; it is never destroyed before the program ends, so
// a late message from another thread finds it still there.
struct Sink
{
    QMutex mutex;
    bool active = false;
    QString directory;
    QFile file;
    QDate day; // of the open file, or of the last failed attempt
    QString error;
    QtMessageHandler previous = nullptr;

    bool openFor(const QDate &today);
    bool write(QtMsgType type, const char *category, const QString &message);
};

Sink &sink()
{
    static Sink instance;
    return instance;
}

// Set while this thread writes, so that a message raised by the writing itself cannot lock the
// mutex a second time.
thread_local bool writing = false;
// Set by SupportLog::FileOnly: the line has been said on standard error in other words.
thread_local int fileOnlyDepth = 0;

// The program's own categories; everything else is Qt's (or a library's) own talk.
bool isProgramCategory(const char *category)
{
    return category && std::strncmp(category, "flashmate.", 10) == 0;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "message";
}

// ISO 8601 with the offset written out: Qt's own ISO format leaves it off for local time.
QString timeStamp(const QDateTime &now)
{
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
           + QLatin1Char(offset < 0 ? '-' : '+')
           + QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

bool Sink::openFor(const QDate &today)
{
    if (day == today)
        return file.isOpen();
    file.close();
    day = today;
    file.setFileName(QDir(directory).filePath(SupportLog::fileNameFor(today)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    error.clear();
    return true;
}

bool Sink::write(QtMsgType type, const char *category, const QString &message)
{
    // The file follows the date, so a run past midnight goes on in the next day's file.
    const QDateTime now = QDateTime::currentDateTime();
    if (!openFor(now.date()))
        return false;
    // Every line of a message gets the stamp, so that no line of the file is without a time.
    const QString prefix = timeStamp(now) + QLatin1Char(' ') + QLatin1String(levelName(type))
                           + QLatin1Char(' ') + QLatin1String(category ? category : "default")
                           + QLatin1String(": ");
    QByteArray lines;
    const QStringList parts = message.split(QLatin1Char('\n'));
    for (const QString &part : parts)
        lines += (prefix + part + QLatin1Char('\n')).toUtf8();
    const bool written = file.write(lines) == lines.size();
    // A crash must not take the last lines with it.
    return file.flush() && written;
}

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Sink &s = sink();
    bool written = false;
    if (!writing) {
        writing = true;
        {
            QMutexLocker lock(&s.mutex);
            if (s.active)
                written = s.write(type, context.category, message);
        }
        writing = false;
    }
    // Qt's own warnings ("QStandardPaths: XDG_RUNTIME_DIR not set …") mean nothing to a
    // technician: they stay in the file, unless no file took them. A fatal one ends the
    // program and is always shown.
    bool toTerminal = type != QtInfoMsg && fileOnlyDepth == 0
                      && (isProgramCategory(context.category) || !written);
    if (type == QtFatalMsg)
        toTerminal = true;
    if (toTerminal && s.previous)
        s.previous(type, context, message);
}

// Removes the files of days before the kept period. Only names of the log's own pattern with a
// real date count; anything else in the folder is left alone.
int removeOldFiles(const QString &directory, const QDate &today)
{
    static const QRegularExpression pattern(
        QStringLiteral("^flashmate-(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    const QDate oldestKept = today.addDays(-SupportLog::keptDays);
    const QDir folder(directory);
    int removed = 0;
    const QStringList names =
        folder.entryList({filePrefix + QLatin1Char('*') + fileSuffix}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
        if (day.isValid() && day < oldestKept && QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

QString versionLine()
{
    return QStringLiteral("%1 %2 started on %3; Qt %4 (built with %5)")
        .arg(QCoreApplication::applicationName(), QStringLiteral(FLASHMATE_VERSION),
             QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()),
             QStringLiteral(QT_VERSION_STR));
}

} // namespace

SupportLog::SupportLog(const QString &directory)
    : folder(directory)
{
    Sink &s = sink();
    int removed = 0;
    {
        QMutexLocker lock(&s.mutex);
        Q_ASSERT_X(!s.active, "SupportLog", "only one support log at a time");
        s.directory = directory;
        s.day = QDate();
        s.error.clear();
        const QDate today = QDate::currentDate();
        if (directory.isEmpty()) {
            s.error = QStringLiteral("the system names no folder for application data");
            s.day = today; // nothing to retry
        } else if (!QDir().mkpath(directory)) {
            s.error = QStringLiteral("cannot create %1").arg(directory);
            s.day = today;
        } else {
            removed = removeOldFiles(directory, today);
            s.openFor(today);
        }
        s.active = true;
    }
    s.previous = qInstallMessageHandler(writeMessage);

    qCInfo(lcLog).noquote() << versionLine();
    if (removed > 0)
        qCInfo(lcLog, "Removed %d log file(s) older than %d days", removed, keptDays);
    const QString problem = errorString();
    if (!problem.isEmpty())
        qCWarning(lcLog).noquote() << "No support log is written:" << problem;
}

SupportLog::~SupportLog()
{
    Sink &s = sink();
    qInstallMessageHandler(s.previous);
    QMutexLocker lock(&s.mutex);
    s.active = false;
    s.file.close();
}

void SupportLog::logTlsLibrary()
{
    QString library = QSslSocket::sslLibraryVersionString();
    if (library.isEmpty())
        library = QStringLiteral("none");
    qCInfo(lcLog).noquote() << QStringLiteral("TLS library: %1 (built with %2)")
                                   .arg(library, QSslSocket::sslLibraryBuildVersionString());
}

SupportLog::FileOnly::FileOnly()
{
    ++fileOnlyDepth;
}

SupportLog::FileOnly::~FileOnly()
{
    --fileOnlyDepth;
}

QString SupportLog::defaultDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/logs");
}

QString SupportLog::windowDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    return data + QLatin1Char('/') + QCoreApplication::organizationName()
           + QStringLiteral("/brvFlashmate/logs");
}

QString SupportLog::fileNameFor(const QDate &day)
{
    return filePrefix + day.toString(Qt::ISODate) + fileSuffix;
}

QString SupportLog::currentFile() const
{
    return QDir(folder).filePath(fileNameFor(QDate::currentDate()));
}

QString SupportLog::errorString() const
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    return s.error;
}
