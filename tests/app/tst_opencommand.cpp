/*
 * Drives the main window's Open command against scripted volumes and checks which data file it
 * loads, when it offers the file dialog instead, and what a failure shows. A test creates folders
 * that stand for volume roots, lists them in the shared fake scanner and triggers the action. It
 * then compares the window's texts, the loaded article and the origin flag with what the row
 * expects, along with the modal boxes that were recorded. The scanner outlives the rows, while the
 * temporary directory, window and box recorder are built anew for each row and dropped in reverse
 * order.
 */
#include "brvheaderbuilder.h"
#include "fakedevicescanner.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "testfiles.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Holds a folder name rather than a path, because Qt Test runs the data functions before init()
// has created the temporary directory. volumeRule() turns the name into a root path through
// makeRoot().
struct VolumeSetup
{
    QString dir; // also the article number of the data file written into it
    QString label;
    qint64 bytesTotal;
    qint64 bytesAvailable;
    bool ready;
};
using VolumeSetups = QVector<VolumeSetup>;

const QString dongleLabel = QStringLiteral("RAREZERUVAZ");
constexpr qint64 dongleBytes = 512000;
const QString refusalText = QStringLiteral("Es handelt sich um Kein OBD-Dongel!!");

VolumeSetup dongle(const QString &dir)
{
    return {dir, dongleLabel, dongleBytes, 0, true};
}

// The article number doubles as a marker: volumeRule() gives each volume a file named after its
// folder, so a shown "vol-b" proves that the file came from the second volume.
QByteArray dataFile(const QString &article)
{
    return BrvHeaderBuilder().version(1, 0).articleNumber(article.toLatin1()).header();
}

// A header that Open refuses with refusalText. Its article number would appear in the form if the
// file were accepted after all.
QByteArray foreignFile()
{
    return BrvHeaderBuilder().softwareVersion(0x7777).articleNumber("FOREIGN").header();
}

} // namespace

// QFETCH and addColumn carry the value in a QVariant, which needs this declaration. The macro
// specialises a Qt template, so it must stand outside the anonymous namespace.
Q_DECLARE_METATYPE(VolumeSetups)

class TestOpenCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void volumeRule_data();
    void volumeRule();
    void warnings_data();
    void warnings();
    void pickedFile_data();
    void pickedFile();
    void cancelledDialogKeepsShownData();
    void tornDataFileIsNoticed_data();
    void tornDataFileIsNoticed();

private:
    // A directory standing for a volume's root; content null: no data file in it.
    QString makeRoot(const QString &name, const QByteArray &content);
    void open();
    QString text(const char *name) const;
    QStringList shownTexts() const;
    void verifyFileDialog(const ModalAnswerer::Seen &seen);

    IsolatedSettings settings; // before any window: the real settings are never read
    // Declared before the window so that it is destroyed after it. Tests change its volumes after
    // the window is built, and the next Open sees the change.
    FakeDeviceScanner devices;
    std::unique_ptr<QTemporaryDir> dir;
    QString base;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalAnswerer> answerer;
};

void TestOpenCommand::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(dir->isValid(), qPrintable(dir->errorString()));
    // Resolves symbolic links in the temporary path, so that the roots built from it are
    // canonical. warnings() and pickedFile() compare the path in the message character by
    // character.
    base = QFileInfo(dir->path()).canonicalFilePath();
    // This object is shared by the rows, so volumes and the listing count left by an earlier row
    // would otherwise count for the next one.
    devices.volumes.clear();
    devices.volumeListings = 0;
    window = std::make_unique<MainWindow>(devices);
    answerer = std::make_unique<ModalAnswerer>();
}

void TestOpenCommand::cleanup()
{
    answerer.reset();
    window.reset();
    dir.reset();
}

QString TestOpenCommand::makeRoot(const QString &name, const QByteArray &content)
{
    const QString root = base + QLatin1Char('/') + name;
    // qFatal stands in for QVERIFY here, because QVERIFY leaves the function with a plain return
    // and this one has to return a string.
    if (!QDir().mkpath(root))
        qFatal("cannot create %s", qPrintable(root));
    // Null and empty differ: a null array leaves the folder without a data file, while an empty
    // one that is not null writes a file of zero bytes, as the "empty" row of the torn file test
    // needs.
    if (!content.isNull() && !BrvHeaderBuilder().writeTo(root + "/firmware.brv", content))
        qFatal("cannot write the data file in %s", qPrintable(root));
    return root;
}

void TestOpenCommand::open()
{
    auto *action = window->findChild<QAction *>(QStringLiteral("action_Open"));
    QVERIFY(action);
    // Must come before trigger(), which does not return while a modal dialog is open; nothing
    // after it could answer the dialog.
    answerer->start();
    action->trigger();
    answerer->stop();
}

// Tries a label first, then a line edit, so callers need not know the widget's kind. The name must
// belong to one of the two in the window.
QString TestOpenCommand::text(const char *name) const
{
    const QString objectName = QString::fromLatin1(name);
    if (auto *label = window->findChild<QLabel *>(objectName))
        return label->text();
    return window->findChild<QLineEdit *>(objectName)->text();
}

// A snapshot in fixed order, taken before and after a command to show that the form did not
// change. A text left out of this list is not covered by those comparisons.
QStringList TestOpenCommand::shownTexts() const
{
    QStringList texts;
    for (const char *name : {"lbl_Locked", "lbl_Artikelnr", "lineEdit_PN1", "lineEdit_PN2",
                             "lineEdit_VIN", "lbl_SN", "lbl_SWVersion", "lbl_SW1", "lbl_SW2",
                             "lineEdit_modstat", "lbl_OnlineSW"}) {
        texts << text(name);
    }
    return texts;
}

void TestOpenCommand::verifyFileDialog(const ModalAnswerer::Seen &seen)
{
    QCOMPARE(seen.className, QStringLiteral("QFileDialog"));
    QCOMPARE(seen.title, QStringLiteral("Import Data"));
    QCOMPARE(seen.nameFilters, QStringList{QStringLiteral("*.brv")});
    QCOMPARE(seen.parent, window.get());
}

void TestOpenCommand::volumeRule_data()
{
    QTest::addColumn<VolumeSetups>("volumes");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<QString>("loadedArticle"); // empty: nothing loaded

    QTest::newRow("no volumes") << VolumeSetups{} << true << QString();
    QTest::newRow("dongle volume") << VolumeSetups{dongle("vol-a")} << false << "vol-a";
    // This row and the next pin an exact match of the label: neither case nor surrounding spaces
    // are forgiven.
    QTest::newRow("label in small letters")
        << VolumeSetups{{"vol-a", "rarezeruvaz", dongleBytes, 0, true}} << true << QString();
    QTest::newRow("label with a trailing space")
        << VolumeSetups{{"vol-a", "RAREZERUVAZ ", dongleBytes, 0, true}} << true << QString();
    QTest::newRow("label of another product line")
        << VolumeSetups{{"vol-a", "ZURURUZUDAR", dongleBytes, 0, true}} << true << QString();
    // The label matches but the size does not: 524288 bytes instead of 512000, so the dialog is
    // offered.
    QTest::newRow("524288 bytes")
        << VolumeSetups{{"vol-a", dongleLabel, 524288, 0, true}} << true << QString();
    QTest::newRow("not ready")
        << VolumeSetups{{"vol-a", dongleLabel, dongleBytes, 0, false}} << true << QString();
    QTest::newRow("free space left")
        << VolumeSetups{{"vol-a", dongleLabel, dongleBytes, 200000, true}} << false << "vol-a";
    QTest::newRow("two dongle volumes: the last one")
        << VolumeSetups{dongle("vol-a"), dongle("vol-b")} << false << "vol-b";
    // With the row above, this shows that the last volume that qualifies wins, not the last one
    // listed: vol-b is skipped for not being ready, and vol-a is loaded.
    QTest::newRow("dongle volume before one that does not qualify")
        << VolumeSetups{dongle("vol-a"), {"vol-b", dongleLabel, dongleBytes, 0, false}} << false
        << "vol-a";
    QTest::newRow("dongle volume after some that do not qualify")
        << VolumeSetups{{"vol-a", "DAVERIREDUV", dongleBytes, 0, true},
                       {"vol-b", dongleLabel, 524288, 0, true},
                       dongle("vol-c")}
        << false << "vol-c";
}

void TestOpenCommand::volumeRule()
{
    QFETCH(VolumeSetups, volumes);
    QFETCH(bool, dialogShown);
    QFETCH(QString, loadedArticle);

    for (const VolumeSetup &setup : std::as_const(volumes)) {
        const QString root = makeRoot(setup.dir, dataFile(setup.dir));
        devices.volumes.append(FakeDeviceScanner::volume(root, setup.label, setup.bytesTotal,
                                                         setup.bytesAvailable, setup.ready));
    }
    // Start from the opposite, so the command must set where the data came from.
    window->dongleFile->setFromDongleDrive(dialogShown);

    open();

    QVERIFY(devices.volumeListings > 0);
    // Open reads the data file only from the main product line: only that label's volumes
    // are worth reading the size of.
    QVERIFY(devices.labelsAsked);
    // The scanner was asked for this one label, although some rows list volumes with other labels.
    QCOMPARE(*devices.labelsAsked, QStringList{dongleLabel});
    QCOMPARE(answerer->count(QStringLiteral("QFileDialog")), dialogShown ? 1 : 0);
    QCOMPARE(answerer->seen.size(), dialogShown ? 1 : 0); // no warning box
    if (dialogShown)
        verifyFileDialog(answerer->seen.first());
    QCOMPARE(window->dongleFile->fromDongleDrive, !dialogShown);
    // When the dialog is cancelled, the article is empty because the window is new and nothing was
    // loaded into it.
    QCOMPARE(window->dongleFile->articleNumberText(), loadedArticle);
    QCOMPARE(text("lbl_Artikelnr"), loadedArticle);
}

void TestOpenCommand::warnings_data()
{
    QTest::addColumn<QString>("rootName");
    QTest::addColumn<QByteArray>("content"); // null: no data file on the volume
    QTest::addColumn<QString>("error"); // empty: the file system's text

    QTest::newRow("no data file") << "dongle" << QByteArray() << QString();
    QTest::newRow("foreign file") << "dongle" << foreignFile() << refusalText;
    // Guards the way the message is put together. If the path were inserted with arg() and the
    // error with a second arg(), the "%1" inside the path would be replaced by the error text. The
    // expected text is therefore joined with plus signs.
    QTest::newRow("place markers in the path, no data file")
        << "dongle%2x%1" << QByteArray() << QString();
    QTest::newRow("place markers in the path, foreign file")
        << "dongle%2x%1" << foreignFile() << refusalText;
}

void TestOpenCommand::warnings()
{
    QFETCH(QString, rootName);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    // Data shown from an earlier load stays when the new file fails.
    const QString earlier = makeRoot(QStringLiteral("earlier"), dataFile(QStringLiteral("OLD")));
    // Loads directly, without the Open command, so that the form holds "OLD" before the failing
    // volume appears.
    QVERIFY(window->dongleFile->loadFile(earlier + QStringLiteral("/firmware.brv")));
    const QStringList before = shownTexts();

    const QString root = makeRoot(rootName, content);
    // With the root alone given, the remaining values make a volume that qualifies, so no dialog
    // may come up below.
    devices.volumes = {FakeDeviceScanner::volume(root)};
    const QString path = root + QStringLiteral("/firmware.brv");
    // The wording depends on the system, so it is taken from a failed open of the same path, once
    // the folder exists.
    if (error.isEmpty())
        error = openErrorOf(path);
    QVERIFY(!error.isEmpty());

    open();

    QCOMPARE(answerer->count(QStringLiteral("QFileDialog")), 0);
    QCOMPARE(answerer->seen.size(), 1);
    const ModalAnswerer::Seen &box = answerer->seen.first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.parent, window.get());
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Import File"));
    QCOMPARE(box.text, QStringLiteral("Error accessing ") + path + QStringLiteral(":\n") + error
                           + QLatin1Char('.'));
    // The refusal ends in "!!" and the message adds its own full stop, so "!!." is the expected
    // ending.
    if (error == refusalText)
        QVERIFY(box.text.endsWith(QLatin1String("!!.")));
    QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});

    QCOMPARE(shownTexts(), before);
    QCOMPARE(window->dongleFile->articleNumberText(), QStringLiteral("OLD"));
    // The origin flag follows the volume that was chosen, even though its file failed and the
    // older data is still shown.
    QVERIFY(window->dongleFile->fromDongleDrive);
}

void TestOpenCommand::pickedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("onDongleVolume");
    QTest::addColumn<QString>("loadedArticle"); // empty: refused

    QTest::newRow("file in a folder") << dataFile(QStringLiteral("PICKED")) << false << "PICKED";
    // Not being ready rules the volume out for automatic loading, so the dialog appears. A file
    // picked there still counts as not coming from the dongle.
    QTest::newRow("file on a dongle volume that is not ready")
        << dataFile(QStringLiteral("PICKED")) << true << "PICKED";
    QTest::newRow("foreign file") << foreignFile() << false << QString();
}

void TestOpenCommand::pickedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, onDongleVolume);
    QFETCH(QString, loadedArticle);

    const QString root = makeRoot(QStringLiteral("picked"), content);
    if (onDongleVolume) {
        devices.volumes = {FakeDeviceScanner::volume(root, dongleLabel, dongleBytes, 0, false)};
    }
    const QString path = root + QStringLiteral("/firmware.brv");
    // Set to the opposite of the expected result, so the check below passes only if the command
    // itself clears it.
    window->dongleFile->setFromDongleDrive(true);
    answerer->pickFile = path;

    open();

    QVERIFY(!answerer->seen.isEmpty());
    verifyFileDialog(answerer->seen.first());
    QVERIFY(!window->dongleFile->fromDongleDrive);
    QCOMPARE(window->dongleFile->articleNumberText(), loadedArticle);
    QCOMPARE(text("lbl_Artikelnr"), loadedArticle);
    if (!loadedArticle.isEmpty()) {
        QCOMPARE(answerer->seen.size(), 1);
    } else {
        // A refused file gives two boxes in order: the file dialog first, then the warning.
        QCOMPARE(answerer->seen.size(), 2);
        QCOMPARE(answerer->seen.at(1).className, QStringLiteral("QMessageBox"));
        QCOMPARE(answerer->seen.at(1).text, QStringLiteral("Error accessing ") + path
                                               + QStringLiteral(":\n") + refusalText
                                               + QLatin1Char('.'));
    }
}

// Cancelling refreshes nothing: the form, and with it the update button that the dongle's data
// enabled, stay as they were; only the origin of the data is now "not from the dongle".
void TestOpenCommand::cancelledDialogKeepsShownData()
{
    // Let the start-up manifest request fail first, so it can't overwrite the manifest below.
    QSignalSpy manifestDone(window->updater->manifestManager(), &QNetworkAccessManager::finished);
    // The spy is in place before the event loop runs again, so the reply's end cannot slip by
    // unseen.
    QVERIFY(manifestDone.wait());
    // The manifest offers 9.99 for the article, while dataFile() writes version 1.0, so the update
    // counts as newer and the button becomes enabled.
    window->updater->manifestSource().putForTest(
        QByteArrayLiteral("<firmware><model id=\"ART-DONGLE\" url=\"https://127.0.0.1:1/fw.brv\" "
                          "version=\"9.99\"/></firmware>"),
        true);

    devices.volumes = {FakeDeviceScanner::volume(
        makeRoot(QStringLiteral("dongle"), dataFile(QStringLiteral("ART-DONGLE"))))};
    open();
    QVERIFY(answerer->seen.isEmpty());
    auto *button =
        window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"));
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), "newer firmware online for data from the dongle");
    QVERIFY(window->dongleFile->fromDongleDrive);
    const QStringList before = shownTexts();
    // Makes sure the snapshot contains a real offer. With an empty text, the later comparison
    // could not show that the offer survived the cancelled dialog.
    QVERIFY(!text("lbl_OnlineSW").isEmpty());

    devices.volumes.clear(); // the dongle is gone: the dialog is offered and cancelled
    open();

    QCOMPARE(answerer->count(QStringLiteral("QFileDialog")), 1);
    QCOMPARE(answerer->seen.size(), 1);
    QVERIFY(!window->dongleFile->fromDongleDrive);
    QCOMPARE(shownTexts(), before);
    QVERIFY(button->isEnabled());
    QCOMPARE(window->dongleFile->articleNumberText(), QStringLiteral("ART-DONGLE"));
}

// A data file shorter than its header is shown, zeros where its bytes are missing, and the
// notice under the data says it is possibly torn.
void TestOpenCommand::tornDataFileIsNoticed_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("100 bytes") << 100;
    // Together with the next row this marks the boundary: 370 bytes still bring up the notice, 371
    // do not.
    QTest::newRow("one byte short") << 370;
    QTest::newRow("the whole header") << 371;
}

void TestOpenCommand::tornDataFileIsNoticed()
{
    QFETCH(int, size);
    const QString root = makeRoot(QStringLiteral("dongle"), dataFile(QStringLiteral("58012"))
                                                                 .left(size));
    devices.volumes = {FakeDeviceScanner::volume(root)};
    // isVisible() is true only when the parents are shown too, so without this the notice would
    // read as hidden even for a torn file.
    window->show();
    open();

    // A short file is not refused: it loads from the volume without any box, and the notice is the
    // sign that bytes are missing.
    QCOMPARE(answerer->seen.size(), 0);
    QVERIFY(window->dongleFile->fromDongleDrive);
    auto *notice = window->findChild<QLabel *>(QStringLiteral("lbl_LastUpdateNotice"));
    QVERIFY(notice);
    QCOMPARE(notice->isVisible(), size < 371);
    if (size < 371) {
        QCOMPARE(notice->text(),
                 QStringLiteral("Its data file is shorter than its header (%1 of 371 bytes): "
                                "possibly torn; see restore.")
                     .arg(size));
    }
}

// Creates the application object before the test object, which the window and its widgets depend
// on.
QTEST_MAIN(TestOpenCommand)
#include "tst_opencommand.moc"
