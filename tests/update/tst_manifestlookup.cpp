/*
 * Looks up articles in manifests planted straight into the updater, with no network involved.
 * availableUpdateText takes an article number and gives back "id / major.minor" for the entry that
 * matches, or an empty text, and leaves the number major * 100 + minor in availableVersion. The
 * table covers nesting, damaged XML, version syntax and the aliases that are answered with another
 * article. Its rows tell three results apart: an offer, a lookup that found nothing and set the
 * version to 0, and a call that returned before looking and left the version alone.
 */
#include "fakedevicescanner.h"
#include "onlineupdate.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A value availableVersion never gets from a lookup of these manifests, so that "left as it
// was" is told apart from "set to 0". An offer of a manifest of its own leaves it there.
constexpr qint32 untouchedVersion = 4711;
// Planted with version 47.11, this id gives 47 * 100 + 11 = 4711, the value above.
const QByteArray untouchedId = "untouched";

QByteArray document(const QByteArray &content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmware>\n" + content
           + "\n</firmware>\n";
}

// Both arguments go in unescaped. An empty version still writes version="", which is a different
// case from an entry without the attribute. Nothing is fetched from the url in these tests.
QByteArray entry(const QByteArray &id, const QByteArray &version)
{
    return "<model id=\"" + id + "\" url=\"https://127.0.0.1:1/fw/" + id + ".bin\" version=\""
           + version + "\"/>";
}

QByteArray nestedManifest()
{
    // Entry 100 sits one level below the root, 200 two levels and 300 four. Entry 400 follows the
    // closed group, so it is found only if the walk carries on after leaving nested elements.
    return document(entry("100", "1.01")
                    + "<group>" + entry("200", "2.02")
                    + "<sub><deeper>" + entry("300", "3.03") + "</deeper></sub>"
                    + "</group>"
                    + entry("400", "4.04"));
}

QByteArray manyEntriesManifest(int count)
{
    QByteArray content;
    // For a count of 5000 the ids run from 100000 to 104999 and never equal 58012, which comes
    // last, so the lookup has to pass them all.
    for (int i = 0; i < count; ++i)
        content += entry(QByteArray::number(100000 + i), "1.00");
    content += entry("58012", "3.14");
    return document(content);
}

// Nested entity definitions that would expand to a billion copies of "lol".
QByteArray entityExpansionManifest()
{
    QByteArray body = "<?xml version=\"1.0\"?>\n<!DOCTYPE firmware [\n"
                      "<!ENTITY lol0 \"lol\">\n";
    // Each level names the one below ten times: lol1 stands for 10 copies, lol2 for 100 and lol9
    // for 10^9, from a body of only a few hundred bytes.
    for (int level = 1; level <= 9; ++level) {
        body += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            body += "&lol" + QByteArray::number(level - 1) + ';';
        body += "\">\n";
    }
    // The entry stands behind the reference to lol9. Its row expects no offer, so the lookup must
    // give up at the expansion instead of working through it.
    body += "]>\n<firmware><note>&lol9;</note>" + entry("58012", "1.00") + "</firmware>\n";
    return body;
}

} // namespace

// Holds no state: each row and each test builds its own scanner and updater, so no version carries
// over from one to the next.
class ManifestLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void availableUpdateText_data();
    void availableUpdateText();
    void eachLookupSeesTheStoredBody();
};

void ManifestLookupTest::availableUpdateText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("article");
    QTest::addColumn<QString>("expectedText");
    // Holds major * 100 + minor for an offer, 0 when the lookup ran without a match, and
    // untouchedVersion when it returned before looking.
    QTest::addColumn<qint32>("expectedVersion");
    QTest::addColumn<int>("aliasMessages");

    const QByteArray nested = nestedManifest();
    QTest::newRow("entry below the root") << nested << true << "100" << "100 / 1.01" << 101 << 0;
    QTest::newRow("entry two levels down") << nested << true << "200" << "200 / 2.02" << 202 << 0;
    QTest::newRow("entry four levels down") << nested << true << "300" << "300 / 3.03" << 303 << 0;
    QTest::newRow("entry after a nested group")
        << nested << true << "400" << "400 / 4.04" << 404 << 0;

    // The root carries an id and a version like an entry, yet only elements below it count.
    const QByteArray modelRoot = "<model id=\"58012\" version=\"1.00\">" + entry("1", "2.00")
                                 + "</model>";
    QTest::newRow("root named model is no entry")
        << modelRoot << true << "58012" << "" << 0 << 0;
    QTest::newRow("entry below a root named model")
        << modelRoot << true << "1" << "1 / 2.00" << 200 << 0;

    // The search ends at the first entry with a usable version, so 1.00 is offered although 2.00
    // follows.
    QTest::newRow("duplicate id: first wins")
        << document(entry("58012", "1.00") + entry("58012", "2.00")) << true << "58012"
        << "58012 / 1.00" << 100 << 0;
    // A match without a version does not end the search; the next entry with the same id is still
    // considered.
    QTest::newRow("duplicate id: one without version is passed over")
        << document("<model id=\"58012\"/>" + entry("58012", "2.00")) << true << "58012"
        << "58012 / 2.00" << 200 << 0;
    QTest::newRow("id differs in case")
        << document(entry("AB12", "1.00")) << true << "ab12" << "" << 0 << 0;
    // Ids are compared exactly: spaces are trimmed neither from the entry nor, in the next row,
    // from the article.
    QTest::newRow("entry id with trailing space")
        << document(entry("58012 ", "1.00")) << true << "58012" << "" << 0 << 0;
    QTest::newRow("article with trailing space")
        << document(entry("12345", "1.00")) << true << "12345 " << "" << 0 << 0;
    QTest::newRow("element named Model")
        << document("<Model id=\"58012\" version=\"1.00\"/>") << true << "58012" << "" << 0
        << 0;
    // A prefixed name does not match, although its local part is model.
    QTest::newRow("element named x:model")
        << document("<x:model xmlns:x=\"urn:x\" id=\"58012\" version=\"1.00\"/>") << true
        << "58012" << "" << 0 << 0;

    // The NUL is added as an array of length 1, since a string literal would end at it. Entries in
    // front of it still count, those behind it do not.
    const QByteArray withNul = "<firmware>" + entry("1", "1.00") + QByteArray(1, '\0')
                               + entry("2", "2.00") + "</firmware>";
    QTest::newRow("NUL: entry before it") << withNul << true << "1" << "1 / 1.00" << 100 << 0;
    QTest::newRow("NUL: entry after it is ignored") << withNul << true << "2" << "" << 0 << 0;

    // The wrong closing tag is an error in the middle of the body. What was read before it stays
    // valid, so a damaged manifest can still offer its earlier entries.
    const QByteArray malformed = "<firmware>" + entry("1", "1.00") + "<group></other>"
                                 + entry("2", "2.00") + "</firmware>";
    QTest::newRow("malformed: entry before the error")
        << malformed << true << "1" << "1 / 1.00" << 100 << 0;
    QTest::newRow("malformed: entry after the error") << malformed << true << "2" << "" << 0 << 0;

    // The cut falls inside an attribute name. Entry 2 is complete and counts although its group is
    // never closed, while entry 3 never becomes an element.
    const QByteArray truncated = "<firmware>" + entry("1", "1.00") + "<group>" + entry("2", "2.00")
                                 + "<model id=\"3\" vers";
    QTest::newRow("truncated: first entry") << truncated << true << "1" << "1 / 1.00" << 100 << 0;
    QTest::newRow("truncated: nested entry before the cut")
        << truncated << true << "2" << "2 / 2.00" << 200 << 0;
    QTest::newRow("truncated: entry cut short") << truncated << true << "3" << "" << 0 << 0;
    QTest::newRow("body is no XML")
        << QByteArray("id=58012 version=1.00\n") << true << "58012" << "" << 0 << 0;
    QTest::newRow("empty body") << QByteArray() << true << "58012" << "" << 0 << 0;

    struct VersionCase
    {
        const char *name;
        QByteArray text;
        // Null when nothing is to be offered; the number is 0 then.
        const char *shown;
        qint32 number;
    };
    // The minor part is read as a number and shown with at least two digits, so 1.5 and 1.05 are
    // the same version, 105, while 1.50 is 150. A minor above 99 runs into the hundreds: 1.123
    // gives 100 + 123 = 223, and 255.255 gives 25500 + 255 = 25755.
    const VersionCase versions[] = {
        {"version 1.5", "1.5", "1.05", 105},
        {"version 1.05", "1.05", "1.05", 105},
        {"version 1.50", "1.50", "1.50", 150},
        // Only major.minor with numbers from 0 to 255: anything else offers nothing.
        {"version 2", "2", nullptr, 0},
        {"version 1.2.3", "1.2.3", nullptr, 0},
        {"version 1.123", "1.123", "1.123", 223},
        {"version abc", "abc", nullptr, 0},
        {"version with spaces", " 2 . 07 ", nullptr, 0},
        {"version minor not a number", "1.x", nullptr, 0},
        {"version 255.255, the largest a dongle holds", "255.255", "255.255", 25755},
        // A version the dongle's version word cannot hold is offered as no update at all.
        {"version major beyond 32 bits", "99999999999.5", nullptr, 0},
        {"version major 256", "256.00", nullptr, 0},
        {"version minor 256", "1.256", nullptr, 0},
        {"version with a minus sign", "-1.05", nullptr, 0},
        {"version with a plus sign", "+1.05", nullptr, 0},
        {"version minor with a sign", "1.-5", nullptr, 0},
    };
    for (const VersionCase &v : versions) {
        const QString shown =
            v.shown ? QStringLiteral("58012 / ") + QLatin1String(v.shown) : QString();
        QTest::newRow(v.name) << document(entry("58012", v.text)) << true << "58012" << shown
                              << v.number << 0;
    }
    QTest::newRow("entry without version")
        << document("<model id=\"58012\" url=\"https://127.0.0.1:1/fw.bin\"/>") << true
        << "58012" << "" << 0 << 0;
    QTest::newRow("entry with empty version")
        << document(entry("58012", "")) << true << "58012" << "" << 0 << 0;

    // 58230 has an entry of its own with the higher version 9.99. As an alias it must still be
    // answered with 58012 and 1.07, so the alias is replaced before the lookup.
    const QByteArray aliasManifest = document(entry("58230", "9.99") + entry("58012", "1.07"));
    // Not ready and no article both return before the lookup, so the version keeps its earlier
    // value.
    QTest::newRow("manifest not ready")
        << aliasManifest << false << "58012" << "" << untouchedVersion << 0;
    QTest::newRow("empty article number")
        << aliasManifest << true << "" << "" << untouchedVersion << 0;
    // Here the lookup does run and finds nothing, which sets the version to 0.
    QTest::newRow("no entry for the article")
        << aliasManifest << true << "11111" << "" << 0 << 0;
    for (const char *alias : {"58231", "58230", "59604"}) {
        QTest::newRow(qPrintable(QStringLiteral("alias %1").arg(QLatin1String(alias))))
            << aliasManifest << true << QString::fromLatin1(alias) << "58012 / 1.07" << 107 << 1;
    }
    // Readiness is tested before the alias is replaced, so no message is sent either.
    QTest::newRow("alias while not ready")
        << aliasManifest << false << "58231" << "" << untouchedVersion << 0;
    QTest::newRow("alias with trailing space is no alias")
        << aliasManifest << true << "58231 " << "" << 0 << 0;

    QTest::newRow("thousands of entries")
        << manyEntriesManifest(5000) << true << "58012" << "58012 / 3.14" << 314 << 0;
    QTest::newRow("entity expansion")
        << entityExpansionManifest() << true << "58012" << "" << 0 << 0;
}

void ManifestLookupTest::availableUpdateText()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ready);
    QFETCH(QString, article);
    QFETCH(QString, expectedText);
    QFETCH(qint32, expectedVersion);
    QFETCH(int, aliasMessages);

    FakeDeviceScanner scanner;
    onlineupdate updater(scanner);
    // A first lookup sets the version to 4711, so that a later call which leaves it alone can be
    // recognised. The check below makes sure it worked.
    updater.manifestSource().putForTest(document(entry(untouchedId, "47.11")), true);
    QVERIFY(!updater.availableUpdateText(QString::fromLatin1(untouchedId)).isEmpty());
    QCOMPARE(updater.availableVersion(), untouchedVersion);
    updater.manifestSource().putForTest(body, ready);
    // Made after the first lookup, so that only messages from the call under test are counted.
    QSignalSpy messages(&updater, &onlineupdate::MessageBroadcast);

    QCOMPARE(updater.availableUpdateText(article), expectedText);
    QCOMPARE(updater.availableVersion(), expectedVersion);
    QCOMPARE(messages.count(), aliasMessages);
    // as_const keeps the loop from detaching the spy's list. Rows without an alias expect no
    // messages, so the body then never runs.
    for (const QList<QVariant> &message : std::as_const(messages))
        QCOMPARE(message.at(0).toString(), QStringLiteral("Using 58012 as update"));
    // A lookup reads the stored body and must not use it up or alter it.
    QCOMPARE(updater.manifestData(), body);
}

// Guards against a result or a parsed manifest being kept from an earlier call: the same article
// is asked three times while the body changes underneath.
void ManifestLookupTest::eachLookupSeesTheStoredBody()
{
    FakeDeviceScanner scanner;
    onlineupdate updater(scanner);
    updater.manifestSource().putForTest(document(entry("58012", "1.00")), true);
    QCOMPARE(updater.availableUpdateText(QStringLiteral("58012")), QStringLiteral("58012 / 1.00"));

    updater.manifestSource().putForTest(document(entry("58012", "1.01")), true);
    QCOMPARE(updater.availableUpdateText(QStringLiteral("58012")), QStringLiteral("58012 / 1.01"));
    QCOMPARE(updater.availableVersion(), 101);

    // An empty body that counts as ready is looked up like any other, so the version drops from
    // 101 to 0 instead of staying.
    updater.manifestSource().putForTest(QByteArray(), true);
    QCOMPARE(updater.availableUpdateText(QStringLiteral("58012")), QString());
    QCOMPARE(updater.availableVersion(), 0);
}

QTEST_GUILESS_MAIN(ManifestLookupTest)
#include "tst_manifestlookup.moc"
