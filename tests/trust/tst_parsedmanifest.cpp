/*
 * Table-driven checks of ParsedManifest, which turns the bytes of a firmware manifest into usable
 * entries, entries left out, and an offer for an article number. The helpers build small XML
 * bodies, and a flag passed to the constructor says whether the body counts as signed, so no
 * signature is needed here. A data slot fills the rows for the slot of the same name, which parses
 * the row's body and compares the result. The remaining tests check that asking for an offer
 * changes and logs nothing, and that a parsed manifest recognises the body it came from.
 */
#include "parsedmanifest.h"

#include <QtTest>

namespace {

// The content goes in unescaped, so callers can pass finished elements, side by side or nested in
// another element.
QByteArray document(const QByteArray &content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmware>\n" + content
           + "\n</firmware>\n";
}

// A null sha256 leaves the attribute out, while an empty or blank one is still written. The
// default of 64 characters has the length of a SHA-256 in hex.
QByteArray entry(const QByteArray &id, const QByteArray &version,
                 const QByteArray &sha256 = QByteArray(64, 'a'))
{
    QByteArray element = "<model id=\"" + id + "\" url=\"https://127.0.0.1:1/fw/" + id
                         + ".bin\" version=\"" + version + "\"";
    if (!sha256.isNull())
        element += " sha256=\"" + sha256 + "\"";
    return element + "/>";
}

// Every message logged while it lives; offerFor must not say anything.
class LogCapture
{
public:
    // The handler must be a plain function pointer, so the lambda cannot capture and writes to a
    // static list. That list outlives the object and is therefore cleared here.
    LogCapture()
    {
        lines.clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { lines << text; });
    }
    // A failed check returns from the test early, and the destructor still puts the former handler
    // back.
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList lines;

private:
    QtMessageHandler previous = nullptr;
};
QStringList LogCapture::lines;

} // namespace

// Qt Test runs the private slots as tests, and calls a slot ending in _data first to fill the
// table of its namesake.
class ParsedManifestTest : public QObject
{
    Q_OBJECT

private slots:
    void offerFor_data();
    void offerFor();
    void leftOut_data();
    void leftOut();
    void offerForHasNoSideEffects();
    void isOfTheParsedBodyOnly();
};

void ParsedManifestTest::offerFor_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<QString>("article");
    QTest::addColumn<QString>("expectedId");
    // True when the article was mapped to another id, even if that id has no entry to offer.
    QTest::addColumn<bool>("viaAlias");
    // The version attribute of the entry offered (it tells duplicates apart), empty for none.
    QTest::addColumn<QString>("expectedVersion");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<qint32>("expectedNumber");

    // The part after the dot is a whole number, not a fraction: "2.5" is shown as 2.05 and
    // numbered 2 * 100 + 5 = 205, and "1.07" gives 107.
    const QByteArray plain = document(entry("11111", "2.5") + entry("58012", "1.07"));
    QTest::newRow("exact id") << plain << false << "11111" << "11111" << false << "2.5"
                              << "11111 / 2.05" << 205;
    QTest::newRow("shared firmware itself") << plain << false << "58012" << "58012" << false
                                            << "1.07" << "58012 / 1.07" << 107;
    for (const char *alias : {"58231", "58230", "59604"}) {
        QTest::newRow(qPrintable(QStringLiteral("alias %1").arg(QLatin1String(alias))))
            << plain << false << QString::fromLatin1(alias) << "58012" << true << "1.07"
            << "58012 / 1.07" << 107;
    }
    // The alias is resolved before the lookup, so an entry under the alias's own id 58231 is not
    // offered.
    QTest::newRow("alias without an entry for 58012")
        << document(entry("58231", "1.00")) << false << "58231" << "58012" << true << ""
        << "" << 0;
    // Without an offer, the id still tells which one was looked up.
    QTest::newRow("unknown id") << plain << false << "22222" << "22222" << false << "" << ""
                                << 0;
    // The entry's id is empty too, but an empty article must not match it.
    QTest::newRow("empty article") << document("<model id=\"\" version=\"1.00\"/>") << false
                                   << "" << "" << false << "" << "" << 0;

    // 256 is just past the range, as 255.255 still counts as usable in the leftOut() table.
    QTest::newRow("unusable version is absent")
        << document(entry("11111", "256.0")) << false << "11111" << "11111" << false << ""
        << "" << 0;
    QTest::newRow("entry without version is absent")
        << document("<model id=\"11111\" url=\"https://127.0.0.1:1/fw.bin\"/>") << false
        << "11111" << "11111" << false << "" << "" << 0;

    const QByteArray noChecksum = document(entry("11111", "1.00", QByteArray()));
    QTest::newRow("signed: entry without sha256 is absent")
        << noChecksum << true << "11111" << "11111" << false << "" << "" << 0;
    // A single space is an attribute with a value, yet it counts as no checksum.
    QTest::newRow("signed: entry with a blank sha256 is absent")
        << document(entry("11111", "1.00", " ")) << true << "11111" << "11111" << false << ""
        << "" << 0;
    QTest::newRow("signed: entry with sha256") << plain << true << "11111" << "11111" << false
                                               << "2.5" << "11111 / 2.05" << 205;
    // The same body as in the signed row above: the flag alone decides whether the missing
    // checksum matters.
    QTest::newRow("unsigned: entry without sha256")
        << noChecksum << false << "11111" << "11111" << false << "1.00" << "11111 / 1.00"
        << 100;

    // Document order decides, not the higher version: 1.00 is offered although 2.00 follows.
    QTest::newRow("duplicate ids: the first")
        << document(entry("11111", "1.00") + entry("11111", "2.00")) << false << "11111"
        << "11111" << false << "1.00" << "11111 / 1.00" << 100;
    // "1.x" is passed over as unusable, then the search stops at 2.00 and does not go on to 3.00.
    QTest::newRow("duplicate ids: the first usable")
        << document(entry("11111", "1.x") + entry("11111", "2.00") + entry("11111", "3.00"))
        << false << "11111" << "11111" << false << "2.00" << "11111 / 2.00" << 200;
    QTest::newRow("signed duplicate ids: the first with sha256")
        << document(entry("11111", "1.00", QByteArray()) + entry("11111", "2.00"))
        << true << "11111" << "11111" << false << "2.00" << "11111 / 2.00" << 200;
}

void ParsedManifestTest::offerFor()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isSigned);
    QFETCH(QString, article);
    QFETCH(QString, expectedId);
    QFETCH(bool, viaAlias);
    QFETCH(QString, expectedVersion);
    QFETCH(QString, expectedText);
    QFETCH(qint32, expectedNumber);

    const ParsedManifest manifest(body, isSigned);
    const ParsedManifest::Offer offer = manifest.offerFor(article);
    QCOMPARE(offer.id, expectedId);
    QCOMPARE(offer.viaAlias, viaAlias);
    // An empty expected version stands for no offer. The entry of a null offer must then give an
    // empty attribute as well.
    QCOMPARE(offer.isNull(), expectedVersion.isEmpty());
    QCOMPARE(offer.entry.attribute(QStringLiteral("version")), expectedVersion);
    QCOMPARE(offer.displayText, expectedText);
    if (!offer.isNull()) {
        // For an alias this is the id mapped to: asking for 58231 must bring the entry of 58012.
        QCOMPARE(offer.entry.attribute(QStringLiteral("id")), expectedId);
        QCOMPARE(offer.version.number(), expectedNumber);
        QVERIFY(offer.version.fitsDongle);
    }
}

void ParsedManifestTest::leftOut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<QStringList>("usableIds");
    // "id:reason" for each entry left out, in document order
    QTest::addColumn<QStringList>("leftOut");

    // Entry 2 has one version part too many, 3 lacks the checksum, 4 has a negative version and no
    // checksum, and 5 is at the top of the range. Entry 4 sits inside a group, so nested entries
    // must be found too.
    const QByteArray mixed =
        document(entry("1", "1.00") + entry("2", "1.2.3") + entry("3", "1.00", QByteArray())
                 + "<group>" + entry("4", "-1.05", QByteArray()) + "</group>"
                 + entry("5", "255.255"));
    QTest::newRow("unsigned") << mixed << false << QStringList{"1", "3", "5"}
                              << QStringList{"2:version", "4:version"};
    // The version counts first: an entry lacking both is left out for its version.
    QTest::newRow("signed") << mixed << true << QStringList{"1", "5"}
                            << QStringList{"2:version", "3:checksum", "4:version"};
    // A body that does not parse gives two empty lists, not an entry left out.
    QTest::newRow("no XML") << QByteArray("id=1 version=1.00") << true << QStringList()
                            << QStringList();
}

void ParsedManifestTest::leftOut()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isSigned);
    QFETCH(QStringList, usableIds);
    QFETCH(QStringList, leftOut);

    const ParsedManifest manifest(body, isSigned);
    QStringList ids;
    for (const FirmwareManifest::Entry &usable : manifest.entries())
        ids << usable.attribute(QStringLiteral("id"));
    QCOMPARE(ids, usableIds);
    QStringList omitted;
    for (const ParsedManifest::Omission &omission : manifest.leftOut()) {
        omitted << omission.entry.attribute(QStringLiteral("id")) + QLatin1Char(':')
                       + (omission.reason == ParsedManifest::LeftOut::Version
                              ? QStringLiteral("version")
                              : QStringLiteral("checksum"));
    }
    QCOMPARE(omitted, leftOut);
}

void ParsedManifestTest::offerForHasNoSideEffects()
{
    // The articles asked for below cover an alias, an exact id and one without an entry.
    const ParsedManifest manifest(document(entry("58012", "1.07") + entry("1", "1.00")), false);
    for (const QString &article : {QStringLiteral("58231"), QStringLiteral("1"),
                                   QStringLiteral("404")}) {
        const LogCapture log;
        const ParsedManifest::Offer first = manifest.offerFor(article);
        const ParsedManifest::Offer second = manifest.offerFor(article);
        QVERIFY2(LogCapture::lines.isEmpty(), qPrintable(LogCapture::lines.join('\n')));
        QCOMPARE(second.id, first.id);
        QCOMPARE(second.viaAlias, first.viaAlias);
        QCOMPARE(second.displayText, first.displayText);
        QCOMPARE(second.version.number(), first.version.number());
        QCOMPARE(second.entry.attribute(QStringLiteral("url")),
                 first.entry.attribute(QStringLiteral("url")));
    }
    // The lookups must not have moved or removed entries.
    QCOMPARE(manifest.entries().size(), 2);
    QVERIFY(manifest.leftOut().isEmpty());
}

void ParsedManifestTest::isOfTheParsedBodyOnly()
{
    const QByteArray body = document(entry("1", "1.00"));
    const ParsedManifest manifest(body, false);
    QVERIFY(manifest.isOf(body, false));
    // Equal bytes in a buffer of their own
    QVERIFY(manifest.isOf(QByteArray(body.constData(), body.size()), false));
    // The flag is part of the identity, because the same bytes can give other usable entries when
    // signed.
    QVERIFY(!manifest.isOf(body, true));
    QVERIFY(!manifest.isOf(document(entry("1", "1.01")), false));
    QVERIFY(!manifest.isOf(QByteArray(), false));
    // A default-constructed manifest equals that of an empty unsigned body, and offers nothing.
    QVERIFY(ParsedManifest().isOf(QByteArray(), false));
    QVERIFY(ParsedManifest().offerFor(QStringLiteral("1")).isNull());
}

QTEST_GUILESS_MAIN(ParsedManifestTest)
#include "tst_parsedmanifest.moc"
