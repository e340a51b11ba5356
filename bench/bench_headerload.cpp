// Header load and view refresh: DongelBRVFile::loadFile on the main window's data file object,
// which announces the new header and so refreshes every field of the window, against a plain
// read of the 371 header bytes of the same file.

#include "benchcommon.h"
#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "isolatedsettings.h"
#include "mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <array>

namespace {

// Writes two data files, builds the real main window over a fake device scanner, and times loads
// that switch between the files, first without and then with a manifest in place. Each case begins
// with one untimed load whose label texts are compared with the expected ones, so a load that no
// longer reaches the window ends the run with 1 instead of giving a fast figure. The load and the
// plain read share the two paths but keep a counter each, so neither disturbs the other's
// alternation.
constexpr int repetitions = 21;
constexpr int manifestEntries = 1000;
const QByteArray articleNumber = "58012";

// Two files of the same dongle with different serial numbers and versions, loaded in turn so
// that every refresh really changes the texts on screen.
QByteArray dataFile(int variant)
{
    // The article number is the same in both variants, so one manifest entry fits either file. The
    // last digit of the serial number tells them apart: variant 1 gives SN-BENCH-0001.
    return BrvHeaderBuilder()
        .lockedFlag(quint8(variant))
        .stateFlags(0x11, 0x22 + variant, 0x33)
        .serialNumber("SN-BENCH-000" + QByteArray::number(variant))
        .vin("WVWZZZ1JZXW00000" + QByteArray::number(variant))
        .partNumber1("PN1-" + QByteArray::number(variant))
        .partNumber1Software(quint16(100 + variant), 200)
        .partNumber2("PN2-" + QByteArray::number(variant))
        .partNumber2Software(300, quint16(400 + variant))
        .version(1, quint8(variant))
        .articleNumber(articleNumber)
        .fileWithTail(470000);
}

QByteArray manifest(int entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmware>\n";
    for (int i = 0; i < entries; ++i) {
        // Only the last entry carries the article number of the data files. With 1000 entries the
        // ids run from 10000 to 10998 and then comes 58012, so a search from the front passes 999
        // others.
        const QByteArray id = i == entries - 1 ? articleNumber : QByteArray::number(10000 + i);
        xml += "  <model id=\"" + id + "\" url=\"https://updates.example.com/files/" + id
               + "-1.05.brv\" version=\"1.05\" sha256=\"" + QByteArray(64, 'c') + "\"/>\n";
    }
    return xml + "</firmware>\n";
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin when the application object is built, so the default must be in
    // the environment before that. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    IsolatedSettings settings;
    QTemporaryDir folder;
    std::array<QString, 2> paths;
    for (int variant = 0; variant < 2; ++variant) {
        paths[size_t(variant)] = folder.filePath(QStringLiteral("firmware%1.brv").arg(variant));
        if (!BrvHeaderBuilder().writeTo(paths[size_t(variant)], dataFile(variant))) {
            bench::note(QStringLiteral("cannot write %1").arg(paths[size_t(variant)]));
            return 1;
        }
    }

    // Declared before the window so that it is destroyed after it.
    FakeDeviceScanner devices;
    MainWindow window(devices);
    window.show();
    QCoreApplication::processEvents();
    const QLabel *serialLabel = window.findChild<QLabel *>(QStringLiteral("lbl_SN"));
    const QLabel *onlineLabel = window.findChild<QLabel *>(QStringLiteral("lbl_OnlineSW"));
    if (!serialLabel || !onlineLabel) {
        bench::note(QStringLiteral("the window has no serial number or online version label"));
        return 1;
    }

    int nextLoad = 0;
    const auto load = [&] {
        // The lowest bit of the counter runs 0, 1, 0, 1, so no two loads in a row take the same
        // file.
        bench::consume(window.dongleFile->loadFile(paths[size_t(nextLoad++ & 1)]));
    };
    int nextRead = 0;
    const auto plainRead = [&] {
        QFile file(paths[size_t(nextRead++ & 1)]);
        char header[DongelBRVFile::headerSize];
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            bench::consume(file.read(header, sizeof header));
    };

    struct Case
    {
        QString name;
        bool manifestReady;
        int callsPerRepetition;
    };
    const Case cases[] = {
        {QStringLiteral("header load + view refresh, no manifest"), false, 200},
        {QStringLiteral("header load + view refresh, %L1-entry manifest").arg(manifestEntries),
         true, 10},
    };
    for (const Case &c : cases) {
        window.updater->manifestSource().putForTest(
            c.manifestReady ? manifest(manifestEntries) : QByteArray(), c.manifestReady);

        load();
        const QString expectedOnline = QString::fromLatin1(articleNumber + " / 1.05");
        // The counter has already moved on, so the file just loaded is one back: after the first
        // load it is 1, and (1 - 1) & 1 expects SN-BENCH-0000. No events run between the load and
        // this check, so the labels must change within loadFile itself.
        const QString expectedSerial = QStringLiteral("SN-BENCH-000%1").arg((nextLoad - 1) & 1);
        if (serialLabel->text() != expectedSerial
            || (c.manifestReady && onlineLabel->text() != expectedOnline)) {
            bench::note(QStringLiteral("%1: the window did not show the loaded header")
                            .arg(c.name));
            return 1;
        }

        // The window repaints from the event loop, outside the measured call; running the loop
        // between calls keeps repaint requests from piling up.
        const auto settle = [] { QCoreApplication::processEvents(); };
        const auto [figure, baseline] = bench::compareSettled(load, plainRead, settle,
                                                              repetitions, c.callsPerRepetition,
                                                              bench::Clock::ThreadCpu);
        bench::describe(c.name, figure, baseline);
        bench::printRow(c.name, bench::formatNs(figure.median()),
                        QStringLiteral("QFile read of 371 bytes ")
                            + bench::formatNs(baseline.median()),
                        bench::formatRatio(figure.median() / baseline.median()));
        // Handles what the last calls left queued, so that it does not fall into the next case.
        QCoreApplication::processEvents();
    }
    return 0;
}
