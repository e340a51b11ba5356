#pragma once

#include <QDate>
#include <QString>

// The support log that a technician sends in: one file per day, flashmate-YYYY-MM-DD.log, in
// the program's AppLocalDataLocation under "logs". While an instance lives, every message of
// Qt's logging that passes the category rules (QT_LOGGING_RULES included) is appended to the
// file of the day, each line starting with the local time and its offset from UTC.
//
// Info messages go to the file only. Debug messages, warnings and worse of the program's own
// categories (flashmate.*) also go on to the handler that was installed before (standard error,
// unless a program set another). Qt's own messages (the "default" and qt.* categories) go to
// the file only, and on to that handler when no file took them; a fatal one always does.
//
// One instance at a time, made right after the application object (and its organisation and
// application names, which choose the folder):
//     QApplication application(argc, argv);
//     const SupportLog supportLog;
class SupportLog
{
public:
    // Files of days further back than this are removed when a log starts.
    static constexpr int keptDays = 30;

    // Removes the old files in `directory`, installs the message handler and logs the
    // program's and Qt's versions. A folder or file that cannot be written is
    // reported as a warning on standard error; the program goes on without a file.
    explicit SupportLog(const QString &directory = defaultDirectory());
    // Puts the earlier message handler back.
    ~SupportLog();
    SupportLog(const SupportLog &) = delete;
    SupportLog &operator=(const SupportLog &) = delete;

    // Logs the TLS library's version, and the one Qt was built against. Asking for it loads
    // and initialises the library, which takes milliseconds: the window has it done on a
    // worker, away from its first paint.
    static void logTlsLibrary();

    // While one lives, this thread's messages go to the file only: for a fault that the
    // program has said on standard error in its own words already.
    class FileOnly
    {
    public:
        FileOnly();
        ~FileOnly();
        FileOnly(const FileOnly &) = delete;
        FileOnly &operator=(const FileOnly &) = delete;
    };

    // AppLocalDataLocation/logs; empty when the platform names no such place.
    static QString defaultDirectory();
    // The window's folder (brvFlashmate's AppLocalDataLocation/logs), for the other programs
    // of the tool: a technician sends in one folder, whichever program ran.
    static QString windowDirectory();
    // "flashmate-2026-01-31.log" for 31 January 2026.
    static QString fileNameFor(const QDate &day);

    QString directory() const { return folder; }
    // Today's file, whether or not it could be opened.
    QString currentFile() const;
    // Why no file is written, or empty.
    QString errorString() const;

private:
    QString folder;
};
