/*
 * Checks two functions of `labellinks`: `decodeName`, which turns a link's name into the label it
 * stands for, and `read`, which turns a folder of such links into a hash from device path to
 * label. Decoding is tested by a table of names. Reading is tested on folders built in a fresh
 * `QTemporaryDir` per test, with FIFOs in place of devices, so the tests share no state and need
 * no real volumes. Targets are made before the folder is read, because what a link leads to
 * decides whether it counts.
 */
#include "devicescanner_linux.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>

// How the Linux volume listing reads labels from udev's /dev/disk/by-label. The expected
// names are what QStorageInfo (Qt 5.15) shows for volumes with such links; the root test
// tst_devicescanner_linux compares with QStorageInfo itself on real volumes.
class TestLabelLinks : public QObject
{
    Q_OBJECT

private slots:
    void decodeName_data();
    void decodeName();
    void readsLinksToDevices();
    void firstLinkInFolderOrderWins();
    void missingFolderHasNoLabels();

private:
    // A stand-in device that a label link may name: a FIFO is neither file nor folder.
    QString makeDevice(const QTemporaryDir &dir, const QString &name);
};

// Doubled backslashes are C++ source: "A\\x20B" is the name A\x20B. An escape is a backslash, a
// small x and exactly two hex digits, and whatever does not fit that form stays in the label
// unchanged.
void TestLabelLinks::decodeName_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain") << QStringLiteral("RAREZERUVAZ") << QStringLiteral("RAREZERUVAZ");
    QTest::newRow("space") << QStringLiteral("A\\x20B") << QStringLiteral("A B");
    QTest::newRow("slash") << QStringLiteral("E\\x2fF") << QStringLiteral("E/F");
    QTest::newRow("lowercase hex") << QStringLiteral("A\\x4aB") << QStringLiteral("AJB");
    // The B after the escape is a hex digit too, but belongs to the label: 4A gives J and B is
    // left, hence CJB.
    QTest::newRow("uppercase hex") << QStringLiteral("C\\x4AB") << QStringLiteral("CJB");
    QTest::newRow("two escapes in a row")
        << QStringLiteral("\\x28\\x29") << QStringLiteral("()");
    QTest::newRow("escape is the whole name") << QStringLiteral("\\x41") << QStringLiteral("A");
    // 0x7f is the highest value decoded. The label is joined from pieces because in a C++ literal
    // "\x7fB" the B would be read as a third hex digit.
    QTest::newRow("DEL is still ASCII")
        << QStringLiteral("A\\x7fB") << QStringLiteral("A") + QChar(0x7f) + QStringLiteral("B");
    // Kept as they are: decoding them could make one link's name equal another's.
    QTest::newRow("backslash") << QStringLiteral("A\\x5cB") << QStringLiteral("A\\x5cB");
    QTest::newRow("backslash, uppercase") << QStringLiteral("G\\x5C") << QStringLiteral("G\\x5C");
    // 0x1f lies just below the space, 0x20, which is decoded, so these rows mark the lower end of
    // the range.
    QTest::newRow("control character") << QStringLiteral("A\\x1fB") << QStringLiteral("A\\x1fB");
    QTest::newRow("beyond ASCII") << QStringLiteral("A\\xc3B") << QStringLiteral("A\\xc3B");
    QTest::newRow("not hex") << QStringLiteral("A\\xzzB") << QStringLiteral("A\\xzzB");
    // Number parsers such as strtol take "+4" as 4, so each of the two characters has to be a hex
    // digit itself.
    QTest::newRow("sign instead of a digit")
        << QStringLiteral("H\\x+4") << QStringLiteral("H\\x+4");
    QTest::newRow("uppercase X") << QStringLiteral("I\\X41") << QStringLiteral("I\\X41");
    // Here and in the next row the name ends inside the escape; decoding must not look beyond the
    // end.
    QTest::newRow("one digit at the end") << QStringLiteral("AB\\x2") << QStringLiteral("AB\\x2");
    QTest::newRow("backslash at the end") << QStringLiteral("AB\\") << QStringLiteral("AB\\");
    QTest::newRow("non-ASCII as udev keeps it")
        << QStringLiteral("Gr\u00fc\u00dfe") << QStringLiteral("Gr\u00fc\u00dfe");
    QTest::newRow("empty") << QString() << QString();
}

void TestLabelLinks::decodeName()
{
    QFETCH(QString, linkName);
    QFETCH(QString, label);
    QCOMPARE(labellinks::decodeName(linkName), label);
}

// The `dev` folder must exist already, or mkfifo fails. An empty result means failure, which
// callers have to check. Making a FIFO needs no root, unlike a device node.
QString TestLabelLinks::makeDevice(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(QStringLiteral("dev/") + name);
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return QString();
    return path;
}

void TestLabelLinks::readsLinksToDevices()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("by-label")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dev/mapper")));
    // The links, the folder read and the expected keys all start from this one resolved path, so
    // the comparison holds even where the temporary folder is reached through a link.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString labels = base + QStringLiteral("/by-label/");
    QStringList devices;
    for (const QString &name : {QStringLiteral("loop1"), QStringLiteral("loop2"),
                                QStringLiteral("loop3"), QStringLiteral("hidden")}) {
        devices << makeDevice(dir, name);
        QVERIFY2(!devices.last().isEmpty(), qPrintable(name));
    }
    // Must really exist, or the link FILE would be passed over as broken and not for leading to a
    // file.
    QFile file(dir.filePath(QStringLiteral("dev/file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // udev's own form: relative to the links' folder.
    QVERIFY(QFile::link(QStringLiteral("../dev/loop1"), labels + QStringLiteral("A\\x20B")));
    // Absolute with a detour: made clean, not canonical.
    QVERIFY(QFile::link(base + QStringLiteral("/dev/../dev/loop2"),
                        labels + QStringLiteral("Gr\u00fc\u00dfe")));
    // Through another link: compared as it stands, so it names that link's path.
    QVERIFY(QFile::link(base + QStringLiteral("/dev/loop3"),
                        base + QStringLiteral("/dev/mapper/vg-root")));
    QVERIFY(QFile::link(QStringLiteral("../dev/mapper/vg-root"), labels + QStringLiteral("ROOT")));
    // Passed over: hidden, broken, to a file, to a folder, no link at all.
    QVERIFY(QFile::link(QStringLiteral("../dev/hidden"), labels + QStringLiteral(".HIDDEN")));
    QVERIFY(QFile::link(QStringLiteral("../dev/gone"), labels + QStringLiteral("BROKEN")));
    QVERIFY(QFile::link(QStringLiteral("../dev/file"), labels + QStringLiteral("FILE")));
    QVERIFY(QFile::link(QStringLiteral("../dev/mapper"), labels + QStringLiteral("FOLDER")));
    QVERIFY(::mkfifo(QFile::encodeName(labels + QStringLiteral("NOLINK")).constData(), 0600)
            == 0);

    // Comparing the whole hash also proves the links passed over: one entry too many fails. For
    // example, the link A\x20B to ../dev/loop1 becomes the key /dev/loop1 under `base` with the
    // label "A B".
    const QHash<QString, QString> expected{
        {base + QStringLiteral("/dev/loop1"), QStringLiteral("A B")},
        {base + QStringLiteral("/dev/loop2"), QStringLiteral("Gr\u00fc\u00dfe")},
        {base + QStringLiteral("/dev/mapper/vg-root"), QStringLiteral("ROOT")},
    };
    QCOMPARE(labellinks::read(labels), expected);
}

// Three labels lead to one device, which can have just one entry, so the folder's own order has to
// decide.
void TestLabelLinks::firstLinkInFolderOrderWins()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("by-label")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dev")));
    const QString device = makeDevice(dir, QStringLiteral("sdb1"));
    QVERIFY(!device.isEmpty());
    const QString labels = dir.filePath(QStringLiteral("by-label"));
    const QStringList names{QStringLiteral("OLD"), QStringLiteral("NEW"),
                            QStringLiteral("OTHER")};
    for (const QString &name : names)
        QVERIFY(QFile::link(device, labels + QLatin1Char('/') + name));

    // The order the folder itself lists its entries in, which is not sorted.
    QString first;
    // Done after the last link is made and with no change before `read`, since adding entries may
    // alter the order.
    DIR *folder = ::opendir(QFile::encodeName(labels).constData());
    QVERIFY(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        // The listing also yields "." and "..", which are no labels.
        if (names.contains(name)) {
            first = name;
            break;
        }
    }
    ::closedir(folder);

    const QHash<QString, QString> read = labellinks::read(labels);
    QCOMPARE(read.size(), 1);
    // The links hold the absolute device path, so that path is the key. A missing key would give
    // an empty string here, not the expected name.
    QCOMPARE(read.value(QFileInfo(device).absoluteFilePath()), first);
}

// `by-label` is deliberately not created: the result is an empty hash, so looking up a device's
// label simply finds nothing.
void TestLabelLinks::missingFolderHasNoLabels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(labellinks::read(dir.filePath(QStringLiteral("by-label"))).isEmpty());
}

QTEST_GUILESS_MAIN(TestLabelLinks)
#include "tst_labellinks.moc"
