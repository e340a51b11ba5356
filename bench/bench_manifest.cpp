// Manifest lookup: onlineupdate::availableUpdateText on manifests of growing size, the wanted
// model last, against one plain QXmlStreamReader pass over the same bytes. The lookup parses
// the whole stored manifest on every call, so the pass is the floor it can be held to.

#include "benchcommon.h"
#include "onlineupdate.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace {

const QString wantedId = QStringLiteral("99999");
constexpr int repetitions = 21;
constexpr int targetEntries = 10000;
constexpr double targetRatio = 3.0;

// Entries as the service writes them: id, download address, version and checksum.
QByteArray manifest(int entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmware>\n";
    const QByteArray sha256(64, 'c');
    for (int i = 0; i < entries; ++i) {
        const bool last = i == entries - 1;
        const QByteArray id = last ? wantedId.toLatin1() : QByteArray::number(10000 + i);
        xml += "  <model id=\"" + id + "\" url=\"https://updates.example.com/files/" + id
               + "-1.05.brv\" version=\"1.05\" sha256=\"" + sha256 + "\"/>\n";
    }
    xml += "</firmware>\n";
    return xml;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    onlineupdate updater;

    for (const int entries : {10, 1000, targetEntries}) {
        const QByteArray bytes = manifest(entries);
        updater.manifestData = bytes;
        updater.manifestReady = true;

        const QString expected = wantedId + QStringLiteral(" / 1.05");
        if (updater.availableUpdateText(wantedId) != expected) {
            bench::note(QStringLiteral("lookup did not find the last entry of %1").arg(entries));
            return 1;
        }

        const auto lookup = [&] { bench::consume(updater.availableUpdateText(wantedId).size()); };
        const auto plainPass = [&] {
            QXmlStreamReader reader(bytes);
            while (!reader.atEnd())
                reader.readNext();
            bench::consume(reader.characterOffset());
        };
        const auto [figure, baseline] = bench::compare(lookup, plainPass, repetitions,
                                                       bench::Clock::ThreadCpu);
        const QString name = QStringLiteral("manifest lookup, %L1 entries (%2 KiB)")
                                 .arg(entries)
                                 .arg(bytes.size() / 1024.0, 0, 'f', 1);
        bench::describe(name, figure, baseline);

        const double ratio = figure.median() / baseline.median();
        const bool hasTarget = entries == targetEntries;
        bench::printRow(name, bench::formatNs(figure.median()),
                        QStringLiteral("QXmlStreamReader pass ")
                            + bench::formatNs(baseline.median()),
                        bench::formatRatio(ratio),
                        hasTarget ? QStringLiteral("<= 3x") : QStringLiteral("-"),
                        hasTarget ? bench::verdict(ratio <= targetRatio) : QStringLiteral("-"));
    }
    return 0;
}
