/*
 * Writes each input to a scratch file, loads it and compares the loader's state with values worked
 * out here from the raw bytes. check() runs this on two loaders that are kept from input to input,
 * so it first brings each into a known state; checkLoad() then applies the same rules to both.
 * Snapshots around the load show whether a refused file left traces. Broken rules are collected as
 * text lines instead of stopping at the first.
 */
#include "brvfilecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// A tmpfs keeps the one write per input off the disk.
QString scratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/flashmate-fuzz-XXXXXX");
    // QTemporaryDir replaces the XXXXXX with a unique suffix, so runs side by side do not share a
    // folder.
    return QDir::tempPath() + QStringLiteral("/flashmate-fuzz-XXXXXX");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

// The input bytes at [offset, offset + size), zero-filled where the input is shorter: what the
// loader must hold after accepting it.
QByteArray bytesAt(const QByteArray &input, int offset, int size)
{
    // mid() stops at the end of the input: for 350 bytes, offset 349 and size 2 give one input
    // byte and one zero.
    QByteArray bytes = input.mid(offset, size);
    return bytes + QByteArray(size - bytes.size(), '\0');
}

// A header whose every byte differs from zero, so that leftovers of it stand out after a later
// short file.
QByteArray earlierHeader()
{
    QByteArray header(DongelBRVFile::headerSize, 'P');
    header[18] = char(1); // locked and coded
    // Read low byte first this is the word 0x0309, which must not be the foreign file word, as
    // check() needs this header to be accepted.
    header[349] = char(9); // version 3.09
    header[350] = char(3);
    return header;
}

// Holds copies of the header bytes, not views, so a snapshot taken before a load keeps its values
// while the loader overwrites its own.
struct Snapshot
{
    QByteArray block1;
    QByteArray block2;
    quint32 versionNumber;
    bool fromDongleDrive;

    explicit Snapshot(const DongelBRVFile &loader)
        : block1(reinterpret_cast<const char *>(&loader.headerBlock1), sizeof loader.headerBlock1)
        , block2(reinterpret_cast<const char *>(&loader.headerBlock2), sizeof loader.headerBlock2)
        , versionNumber(loader.versionNumber)
        , fromDongleDrive(loader.fromDongleDrive)
    {
    }
};

// N comes from the field's declared array size, so the length limit follows the header layout by
// itself.
template<int N>
QStringList checkText(const char (&span)[N], const char *name)
{
    const QString text = DongelBRVFile::headerText(span);
    QStringList problems;
    if (text.size() > N)
        problems << QStringLiteral("%1 decodes to %2 characters from a %3-byte span")
                        .arg(QLatin1String(name)).arg(text.size()).arg(N);
    if (text.contains(QChar(0)))
        problems << QStringLiteral("%1 decodes with a NUL inside").arg(QLatin1String(name));
    return problems;
}

} // namespace

BrvFileCheck::BrvFileCheck()
    : scratch(scratchTemplate())
{
    if (!scratch.isValid()) {
        problem = QStringLiteral("no scratch folder: %1").arg(scratch.errorString());
        return;
    }
    inputPath = scratch.filePath(QStringLiteral("input.brv"));
    earlierPath = scratch.filePath(QStringLiteral("earlier.brv"));
    // Written once and loaded again for every input, so nothing may alter this file later.
    if (!writeFile(earlierPath, earlierHeader()))
        problem = QStringLiteral("cannot write %1").arg(earlierPath);
}

QStringList BrvFileCheck::check(const QByteArray &input)
{
    if (!problem.isEmpty())
        return {problem};
    if (!writeFile(inputPath, input))
        return {QStringLiteral("cannot write %1").arg(inputPath)};

    resetLoader.clear();
    QStringList problems = checkLoad(resetLoader, input, QStringLiteral("reset loader"));

    // Set before the loads so that a loader which drops the flag is caught by the comparison in
    // checkLoad().
    loadedLoader.setFromDongleDrive(true);
    if (!loadedLoader.loadFile(earlierPath))
        return problems << QStringLiteral("the earlier header was refused: %1")
                               .arg(loadedLoader.errorString);
    return problems << checkLoad(loadedLoader, input, QStringLiteral("after an earlier file"));
}

QStringList BrvFileCheck::checkLoad(DongelBRVFile &loader, const QByteArray &input,
                                    const QString &where)
{
    // A text left over from an earlier refusal must not stand in for this one's.
    loader.errorString.clear();
    const Snapshot before(loader);
    int announced = 0;
    // The lambda refers to a local counter while the loader outlives this call, hence the
    // disconnect right after the load.
    const QMetaObject::Connection counting = QObject::connect(
        &loader, &DongelBRVFile::BRVFileProcessed, [&announced] { ++announced; });
    const bool accepted = loader.loadFile(inputPath);
    QObject::disconnect(counting);
    const Snapshot after(loader);

    const QByteArray versionBytes = bytesAt(input, 349, 2);
    // The quint8 casts keep a byte of 0x80 or more from being sign-extended into the other half.
    // Bytes 09 03 give 0x0309, and an input too short to hold them counts as zero there.
    const quint16 word = quint16(quint8(versionBytes[0]) | quint8(versionBytes[1]) << 8);

    QStringList problems;
    // The version word alone decides: any other word must be accepted, even from an empty file,
    // and the foreign word must be refused.
    if (accepted != (word != DongelBRVFile::foreignFileVersionWord))
        problems << QStringLiteral("version word 0x%1 was %2")
                        .arg(word, 4, 16, QLatin1Char('0'))
                        .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("refused"));
    if (after.fromDongleDrive != before.fromDongleDrive)
        problems << QStringLiteral("loading changed where the file came from");

    if (accepted) {
        if (announced != 1)
            problems << QStringLiteral("an accepted file was announced %1 times").arg(announced);
        if (after.block1 != bytesAt(input, 0, int(sizeof loader.headerBlock1)))
            problems << QStringLiteral("header block 1 differs from the file bytes 0..18");
        // Byte 19 lies between the two blocks and is not compared.
        if (after.block2 != bytesAt(input, 20, int(sizeof loader.headerBlock2)))
            problems << QStringLiteral("header block 2 differs from the file bytes 20..370");
        // The high byte counts hundreds: 0x0309 gives 9 + 3 * 100 = 309, and the largest word,
        // 0xFFFF, gives 25755.
        const quint32 expected = quint32(word & 0xFF) + quint32(word >> 8) * 100;
        if (loader.versionNumber != expected)
            problems << QStringLiteral("version number %1 for the word 0x%2, expected %3")
                            .arg(loader.versionNumber)
                            .arg(word, 4, 16, QLatin1Char('0'))
                            .arg(expected);
    } else {
        if (announced != 0)
            problems << QStringLiteral("a refused file was announced %1 times").arg(announced);
        if (loader.errorString.isEmpty())
            problems << QStringLiteral("a refused file left no error text");
        // A refusal must be all or nothing, so the header and version loaded earlier have to
        // survive it byte for byte.
        if (after.block1 != before.block1 || after.block2 != before.block2
            || after.versionNumber != before.versionNumber)
            problems << QStringLiteral("a refused file changed the header that was shown");
    }

    // Checked after a refusal too, since the loader still offers these texts then. The spans hold
    // arbitrary input bytes and need not end in a NUL.
    const BrvHeaderBlock2 &block2 = loader.headerBlock2;
    problems << checkText(block2.serialNumber, "serial number") << checkText(block2.vin, "VIN")
             << checkText(block2.partNumber1, "part number 1")
             << checkText(block2.partNumber2, "part number 2")
             << checkText(block2.articleNumber, "article number");
    if (loader.articleNumberText() != DongelBRVFile::headerText(block2.articleNumber))
        problems << QStringLiteral("articleNumberText() differs from the article number span");

    // The prefix tells which of the two passes broke the rule.
    for (QString &line : problems)
        line = where + QStringLiteral(": ") + line;
    return problems;
}
