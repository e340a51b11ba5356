// Renders the main window with a sample dongle loaded, for the README:
//   QT_QPA_PLATFORM=offscreen flashmate-screenshot docs/mainwindow.png
#include "mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

namespace {

void putText(QByteArray &header, int offset, const char *text)
{
    std::memcpy(header.data() + offset, text, std::strlen(text));
}

QByteArray sampleHeader()
{
    QByteArray header(371, '\0');
    header[18] = 1; // coded and locked
    qToLittleEndian<quint32>(0x00000001, header.data() + 20);
    qToLittleEndian<quint32>(0x0000ABCD, header.data() + 24);
    putText(header, 32, "BRV-2026-004711");
    putText(header, 160, "WVWZZZ1KZAW000123");
    putText(header, 180, "5K0035180");
    qToLittleEndian<quint16>(258, header.data() + 212);
    qToLittleEndian<quint16>(4100, header.data() + 214);
    putText(header, 216, "5K0035180B");
    qToLittleEndian<quint16>(17, header.data() + 344);
    qToLittleEndian<quint16>(4096, header.data() + 346);
    qToLittleEndian<quint16>(0x0103, header.data() + 349); // version 1.03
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
