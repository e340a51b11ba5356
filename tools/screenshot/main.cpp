// Renders the main window with a sample dongle loaded, for the README:
//   QT_QPA_PLATFORM=offscreen flashmate-screenshot docs/mainwindow.png
#include "mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

namespace {

void putText(QByteArray &header, int offset, const char *text)
{
    header.replace(offset, int(std::strlen(text)), text);
}

// Byte by byte, little-endian, as the data file stores its numbers.
void putNumber(QByteArray &header, int offset, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        header[offset + i] = char((value >> (8 * i)) & 0xFF);
}

QByteArray sampleHeader()
{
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral("mainwindow.png");

    // Keep the machine's own settings out of the picture, and ask no real service.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.path());
    {
        QSettings settings(QStringLiteral("Brevant"), QStringLiteral("Flashmate"));
        settings.setValue(QStringLiteral("UpdateService/baseUrl"),
                          QStringLiteral("https://127.0.0.1:1/api/firmware/"));
    }

    MainWindow window;
    window.updater->manifestData =
        "<firmware><model id=\"58012\" url=\"https://updates.invalid/58012.brv\" "
        "version=\"1.05\"/></firmware>";
    window.updater->manifestReady = true;

    QTemporaryDir dataDir;
    const QString path = dataDir.filePath(QStringLiteral("firmware.brv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sampleHeader()) != 371)
        return 1;
    file.close();
    window.dongleFile->setFromDongleDrive(true);
    if (!window.dongleFile->loadFile(path))
        return 1;

    window.show();
    QApplication::processEvents();
    return window.grab().save(output) ? 0 : 1;
}
