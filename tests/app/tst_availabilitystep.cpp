/*
 * Checks when the main window enables its online update button, and what the online version label
 * shows, as a data file is loaded against a given manifest. Each row makes two loads: the first
 * brings button and label into a known state, the second applies the row's own manifest, article,
 * version and origin. Both widgets are read right after each load, so a row catches a button left
 * on from before as well as one that fails to come on.
 */
#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "standarderrorcapture.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

namespace {

// Upper limit for the wait on the start-up request; a reply that comes sooner ends the wait at
// once.
constexpr std::chrono::milliseconds replyTimeout{10000};

// version: the entry's "version" attribute, or a null array for an entry without one.
QByteArray manifestWith(const QByteArray &version)
{
    QByteArray entry = "<model id=\"58012\" url=\"https://127.0.0.1:1/fw/58012.bin\"";
    // isNull() and not isEmpty(): an empty but non-null array would still write the attribute, as
    // version="".
    if (!version.isNull())
        entry += " version=\"" + version + '"';
    return "<?xml version=\"1.0\"?>\n<firmware>" + entry + "/></firmware>\n";
}

} // namespace

class AvailabilityStepTest : public QObject
{
    Q_OBJECT

private slots:
    void refresh_data();
    void refresh();

private:
    // Loads a data file the way the Open command does: fromDongle tells where it came from.
    static bool loadDongle(MainWindow &window, const QString &path, const QByteArray &article,
                           quint8 major, quint8 minor, bool fromDongle);
};

// False when the file cannot be written or the window's loadFile() rejects it, so callers wrap it
// in QVERIFY.
bool AvailabilityStepTest::loadDongle(MainWindow &window, const QString &path,
                                      const QByteArray &article, quint8 major, quint8 minor,
                                      bool fromDongle)
{
    if (!BrvHeaderBuilder().articleNumber(article).version(major, minor).writeTo(path))
        return false;
    // Set before loadFile(), so that the origin is already known while the load is handled.
    window.dongleFile->setFromDongleDrive(fromDongle);
    return window.dongleFile->loadFile(path);
}

void AvailabilityStepTest::refresh_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QByteArray>("onlineVersion");
    QTest::addColumn<QByteArray>("article");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("fromDongle");
    // Two inputs and a result: enabledEarlier sets the button's state after the first load,
    // fromDongle the origin of the second file, and `enabled` is what the button must be at the
    // end.
    QTest::addColumn<bool>("enabledEarlier");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("label");

    // The earlier refresh always showed "58012 / 9.99".
    const QString earlierLabel = QStringLiteral("58012 / 9.99");
    const QByteArray v106("1.06");
    const QByteArray id("58012");

    // The file's 1.05 is older than the manifest's 1.06 and comes from the dongle, so the button
    // comes on.
    QTest::newRow("newer online, from the dongle")
        << true << v106 << id << 1 << 5 << true << false << true << "58012 / 1.06";
    QTest::newRow("newer online, from the dongle, enabled earlier")
        << true << v106 << id << 1 << 5 << true << true << true << "58012 / 1.06";
    // The file says 58231 but the label shows 58012, the id of the manifest entry it is matched
    // to.
    QTest::newRow("alias, newer online, from the dongle")
        << true << v106 << QByteArray("58231") << 1 << 5 << true << false << true
        << "58012 / 1.06";
    // Equal is not newer: 1.05 against 1.05 leaves the button off, while the label still follows
    // the manifest.
    QTest::newRow("equal versions")
        << true << QByteArray("1.05") << id << 1 << 5 << true << false << false
        << "58012 / 1.05";
    QTest::newRow("equal versions, enabled earlier")
        << true << QByteArray("1.05") << id << 1 << 5 << true << true << false
        << "58012 / 1.05";
    QTest::newRow("older online, enabled earlier")
        << true << QByteArray("1.04") << id << 1 << 5 << true << true << false
        << "58012 / 1.04";
    // The versions are those of the first row; the origin alone keeps the button off.
    QTest::newRow("hand-picked file, newer online")
        << true << v106 << id << 1 << 5 << false << false << false << "58012 / 1.06";
    QTest::newRow("hand-picked file after an enabled refresh")
        << true << v106 << id << 1 << 5 << false << true << false << "58012 / 1.06";
    // Without a version the entry is absent: the label stays as an article without entry's.
    QTest::newRow("entry without version, enabled earlier")
        << true << QByteArray() << id << 0 << 0 << true << true << false << earlierLabel;
    // The manifest's one entry is for 58012, so 11111 finds nothing and the label keeps its
    // earlier text.
    QTest::newRow("article without entry")
        << true << v106 << QByteArray("11111") << 1 << 5 << true << false << false
        << earlierLabel;
    QTest::newRow("article without entry, enabled earlier")
        << true << v106 << QByteArray("11111") << 1 << 5 << true << true << false
        << earlierLabel;
    QTest::newRow("empty article, enabled earlier")
        << true << v106 << QByteArray() << 1 << 5 << true << true << false << earlierLabel;
    // The manifest does hold 1.06, but it is marked as not ready: the label must stay at 9.99 and
    // the button must go off.
    QTest::newRow("manifest not ready, enabled earlier")
        << false << v106 << id << 1 << 5 << true << true << false << earlierLabel;
}

void AvailabilityStepTest::refresh()
{
    QFETCH(bool, ready);
    QFETCH(QByteArray, onlineVersion);
    QFETCH(QByteArray, article);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, fromDongle);
    QFETCH(bool, enabledEarlier);
    QFETCH(bool, enabled);
    QFETCH(QString, label);

    // The window is declared after the settings and the scanner, so it is destroyed before them.
    IsolatedSettings settings; // the service address can never answer
    FakeDeviceScanner scanner;
    // Starts before the window is made, to catch what the failing start-up request prints.
    StandardErrorCapture capture;
    MainWindow window(scanner);
    // The start-up manifest request fails first, so that it cannot replace the manifest that
    // is put in place below.
    QSignalSpy startupReply(window.updater->manifestManager(), &QNetworkAccessManager::finished);
    QVERIFY(startupReply.wait(int(replyTimeout.count())));
    QVERIFY(!window.updater->manifestReady());
    QCOMPARE(StandardErrorCapture::downloadFailureLines(capture.finish()).size(), 1);

    auto *button =
        window.findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    auto *onlineLabel = window.findChild<QLabel *>(QStringLiteral("lbl_OnlineSW"));
    QVERIFY(button);
    QVERIFY(onlineLabel);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("firmware.brv"));

    // First load: 9.99 is newer than the file's 1.00, so the origin alone decides, and passing
    // enabledEarlier as fromDongle gives the button that very state. No row uses 9.99 online, so a
    // label kept from here can be told from a refreshed one.
    window.updater->manifestSource().putForTest(manifestWith("9.99"), true);
    QVERIFY(loadDongle(window, path, "58012", 1, 0, enabledEarlier));
    QCOMPARE(button->isEnabled(), enabledEarlier);
    QCOMPARE(onlineLabel->text(), QStringLiteral("58012 / 9.99"));

    // Second load, in the same window and at the same path, so that whatever the first one left
    // behind is still there to be replaced.
    window.updater->manifestSource().putForTest(manifestWith(onlineVersion), ready);
    QVERIFY(loadDongle(window, path, article, quint8(major), quint8(minor), fromDongle));
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(onlineLabel->text(), label);
}

QTEST_MAIN(AvailabilityStepTest)
#include "tst_availabilitystep.moc"
