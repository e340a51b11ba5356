// Renders the main window with a sample dongle loaded, or the update history with sample rows,
// for the README:
//   QT_QPA_PLATFORM=offscreen flashmate-screenshot docs/mainwindow.png
//   LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen flashmate-screenshot docs/mainwindow-de.png
//   QT_QPA_PLATFORM=offscreen flashmate-screenshot --history docs/history.png
//   QT_QPA_PLATFORM=offscreen flashmate-screenshot --progress docs/progress.png
#include "historydatabase.h"
#include "historydialog.h"
#include "mainwindow.h"
#include "translations.h"
#include "updatehistory.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Overwrites exactly as many bytes as the text has, so the header keeps its length as long as
// offset plus text stays inside it. No terminator is written: the zero bytes already in the header
// end the text.
void putText(QByteArray &header, int offset, const char *text)
{
    header.replace(offset, int(std::strlen(text)), text);
}

// Byte by byte, little-endian, as the data file stores its numbers.
void putNumber(QByteArray &header, int offset, quint32 value, int size)
{
    // The lowest byte goes first: 0x0103 with size 2 at offset 349 puts 03 at 349 and 01 at 350.
    // Bytes of value beyond size are dropped.
    for (int i = 0; i < size; ++i)
        header[offset + i] = char((value >> (8 * i)) & 0xFF);
}

QByteArray sampleHeader()
{
    // Zero filling matters, because whatever is not set below stays zero and each shorter text is
    // followed by zeros. main() compares the number of bytes written with this 371, so the two
    // must change together.
    QByteArray header(371, '\0');
    header[18] = 1; // coded and locked
    putNumber(header, 20, 0x00000001, 4);
    putNumber(header, 24, 0x0000ABCD, 4);
    putText(header, 32, "BRV-2026-004711");
    putText(header, 160, "WVWZZZ1KZAW000123");
    putText(header, 180, "5K0035180");
    putNumber(header, 212, 258, 2);
    putNumber(header, 214, 4100, 2);
    putText(header, 216, "5K0035180B");
    putNumber(header, 344, 17, 2);
    putNumber(header, 346, 4096, 2);
    putNumber(header, 349, 0x0103, 2); // version 1.03
    putText(header, 351, "58012");
    return header;
}

// A workshop's morning: three dongles of one article, one of them interrupted.
int historyScreenshot(const QString &output)
{
    // Declared before the dialog and so destroyed after it: the folder with the database file is
    // there for as long as the dialog is.
    QTemporaryDir dataDir;
    const QString path = dataDir.filePath(QStringLiteral("history.sqlite"));
    {
        // The inner block ends the lives of the history and the database before the dialog is
        // given the same path, so the writing side is gone by the time the rows are shown.
        HistoryDatabase database(path);
        if (!database.open())
            return 1;
        UpdateHistory history(database);
        // The %1 takes the sample's hour and minute: "08:12" becomes 2026-12-16T08:12:00Z, which
        // Qt::ISODate reads as UTC because of the Z.
        const QString start = QStringLiteral("2026-12-16T%1:00Z");
        const struct
        {
            const char *serial;
            const char *time;
            const char *outcome;
            int seconds;
        } samples[] = {{"BRV-2026-004711", "08:12", "installed", 41},
                       {"BRV-2026-004712", "08:20", "installed", 39},
                       {"BRV-2026-004713", "08:27", "busy", 0},
                       {"BRV-2026-004713", "08:29", "dongle needs attention", 23},
                       {"BRV-2026-004714", "08:35", "started", -1}};
        for (const auto &sample : samples) {
            HistoryRow row;
            row.startedUtc = QDateTime::fromString(start.arg(QLatin1String(sample.time)),
                                                   Qt::ISODate);
            row.program = QStringLiteral("brvflashmate-cli");
            row.programVersion = QStringLiteral("1.0.2.0");
            row.serialNumber = QString::fromLatin1(sample.serial);
            row.articleNumber = QStringLiteral("58012");
            row.outcome = QString::fromLatin1(sample.outcome);
            row.source = QStringLiteral("https://updates.brevant.invalid");
            // A busy sample leaves versions, size and checksum unset, so the picture also has a
            // row without firmware details.
            if (row.outcome != QLatin1String("busy")) {
                row.oldVersion = QStringLiteral("1.03");
                row.newVersion = QStringLiteral("1.05");
                row.firmwareSize = 401408;
                row.firmwareSha256 = QStringLiteral(
                    "9f2c4e1b7a6d5c3e8f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a");
            }
            // Zero and negative differ here. The busy sample's 0 gives an end equal to its start
            // and a duration of 0, while -1 leaves both fields unset for the run that never ended.
            // With 41 seconds, 08:12:00 ends at 08:12:41 and lasts 41000 ms.
            if (sample.seconds >= 0) {
                row.endedUtc = row.startedUtc.addSecs(sample.seconds);
                row.durationMs = sample.seconds * 1000;
            }
            row.pid = 999999999; // gone: the started row shows as interrupted
            if (history.insertEnded(row) < 0)
                return 1;
        }
    }
    HistoryDialog dialog(path);
    dialog.resize(1000, 320);
    dialog.show();
    // show() only queues the work of laying out and painting; handling the pending events first
    // lets grab() see the finished dialog.
    QApplication::processEvents();
    return dialog.grab().save(output) ? 0 : 1;
}

} // namespace

// Returns 0 only when a picture was saved; a sample that cannot be prepared or an image that
// cannot be written gives 1. The history picture branches off before settings and main window are
// set up, since it needs neither.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // LANG=de_DE.UTF-8 gives the German pictures (docs/mainwindow-de.png).
    Translations::install(application);
    if (argc > 2 && qstrcmp(argv[1], "--history") == 0)
        return historyScreenshot(QString::fromLocal8Bit(argv[2]));
    // --progress FILE: the progress window during a download instead of the main window.
    const bool progress = argc > 2 && qstrcmp(argv[1], "--progress") == 0;
    const QString output = progress    ? QString::fromLocal8Bit(argv[2])
                           : argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QStringLiteral("mainwindow.png");

    // Keep the machine's own settings out of the picture, and ask no real service.
    QTemporaryDir settingsDir;
    // setPath() affects only QSettings objects made afterwards, so both scopes are redirected
    // before the main window exists. The temporary folder is declared before the window and
    // therefore outlives it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.path());
    {
        // The block destroys this object, which writes the value to disk, before the window is
        // built. The address is port 1 on the loopback interface, so no request leaves the
        // machine.
        QSettings settings(QStringLiteral("Brevant"), QStringLiteral("Flashmate"));
        settings.setValue(QStringLiteral("UpdateService/baseUrl"),
                          QStringLiteral("https://127.0.0.1:1/api/firmware/"));
    }

    MainWindow window;
    // The id is the 58012 that sampleHeader() stores at offset 351, and 1.05 is above the 1.03
    // stored there, so the manifest holds a newer version for this very sample.
    window.updater->manifestSource().putForTest(
        "<firmware><model id=\"58012\" url=\"https://updates.invalid/58012.brv\" "
        "version=\"1.05\"/></firmware>",
        true);

    QTemporaryDir dataDir;
    const QString path = dataDir.filePath(QStringLiteral("firmware.brv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sampleHeader()) != 371)
        return 1;
    // Closing flushes the buffered bytes; loadFile() opens the file by its path and has to find
    // all 371 of them.
    file.close();
    window.dongleFile->setFromDongleDrive(true);
    if (!window.dongleFile->loadFile(path))
        return 1;

    window.show();
    QApplication::processEvents();
    if (!progress)
        return window.grab().save(output) ? 0 : 1;

    // The progress window during a download: its first lines and the bar at 60 %.
    QPushButton *button = window.findChild<QPushButton *>(
        QStringLiteral("button_OnlineUpdatepushButton"));
    // Without a usable update button there is no progress window to show, so this ends with an
    // error instead of saving a wrong picture.
    if (!button || !button->isEnabled())
        return 1;
    button->click();
    // Emitted by hand in place of a real transfer: 289382 is 60 % of 482304, rounded down. It has
    // to follow the click, because the picture is taken of the progress box and not of the main
    // window.
    emit window.updater->firmwareDownloadProgress(289382, 482304);
    QApplication::processEvents();
    return window.progressBox && window.progressBox->grab().save(output) ? 0 : 1;
}
