// The window's side of the update history: Tools > Update History with its serial filter and
// CSV export, the notice under a dongle whose last update did not complete, and the copy the
// restore list chooses for a dongle whose file can't tell which one it is.
#include "modalanswerer.h"
#include "brvheaderbuilder.h"
#include "dongleimages.h"
#include "dongleupdatelock.h"
#include "fakedevicescanner.h"
#include "firmwarebackups.h"
#include "historydatabase.h"
#include "historydialog.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "testfiles.h"
#include "ui_mainwindow.h"
#include "updatehistory.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Builds a finished update: the end is 42 seconds after the start, and durationMs says the same in
// milliseconds. copyPath and volume keep their defaults. A test that needs an unfinished update
// clears endedUtc and sets durationMs to -1 on the result.
HistoryRow row(const QString &serial, const QString &startedUtc, const QString &outcome)
{
    HistoryRow r;
    r.startedUtc = QDateTime::fromString(startedUtc, Qt::ISODate);
    r.endedUtc = r.startedUtc.addSecs(42);
    r.program = QStringLiteral("brvFlashmate");
    r.programVersion = QStringLiteral("1.0.2.0");
    r.serialNumber = serial;
    r.articleNumber = QStringLiteral("58012");
    r.oldVersion = QStringLiteral("1.00");
    r.newVersion = QStringLiteral("1.05");
    r.outcome = outcome;
    r.durationMs = 42000;
    r.pid = 999999999; // no process has this id
    return r;
}

// The column of the table with this heading.
int columnOf(QTableView *table, const QString &heading)
{
    // Compares the headings one by one and returns the first match, so an empty heading finds the
    // leftmost column that has none. The result is -1 when nothing matches, so it has to be
    // checked before it goes into an index.
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        if (table->model()->headerData(column, Qt::Horizontal).toString() == heading)
            return column;
    }
    return -1;
}

QString local(const QString &utc, const QString &format)
{
    // The trailing Z makes Qt read the text as UTC, so the expected text follows the time zone of
    // the machine that runs the test, just as the window's does.
    return QDateTime::fromString(utc, Qt::ISODate).toLocalTime().toString(format);
}

// What the history says about the volume of the dongle present.
enum class VolumeHistory {
    None,
    InterruptedHere,
    InterruptedElsewhere,
    CompletedHereSince,
    InterruptedHereWithoutACopy,
};

} // namespace

// QTest::addColumn and QFETCH carry the value in a QVariant, which needs the type known to Qt's
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(VolumeHistory)

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dialogFiltersBySerialNumber_data();
    void dialogFiltersBySerialNumber();
    void dialogShowsTimesAndOutcomes();
    void dialogExportsTheRowsShown();
    void dialogWithoutHistory();
    void toolsMenuOpensTheDialog();
    void noticeAfterOpen_data();
    void noticeAfterOpen();
    void noticeOffersTheRestore();
    void restoreListChoosesOnlyTheHistorysCopy_data();
    void restoreListChoosesOnlyTheHistorysCopy();

private:
    void insert(const QVector<HistoryRow> &rows);
    void openDongle(const QByteArray &serial);

    // Members are destroyed in reverse order, so the window goes first, while the settings and the
    // scanner it was built with are still there. Keep window last.
    IsolatedSettings settings;
    FakeDeviceScanner devices;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
};

// Runs before each test function, and before each row of a data-driven one, so the rows inserted
// and the copies kept by one case can't show up in the next.
void tst_HistoryWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The window's history: this test's own data folder, fresh for each function.
    const QString path = HistoryDatabase::defaultPath();
    QVERIFY(!path.isEmpty());
    // SQLite may leave its write-ahead log and shared-memory file beside the database, and a
    // leftover log must not meet a new database. For a missing file remove() returns false, which
    // is fine here, so the result isn't checked.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    // removeRecursively() returns true for a directory that doesn't exist, so this check also
    // holds on the first run.
    QVERIFY(QDir(FirmwareBackups::defaultDirectory()).removeRecursively());
    devices.volumes.clear();
    window = std::make_unique<MainWindow>(devices);
}

void tst_HistoryWindow::cleanup()
{
    window.reset();
}

// Writes the rows through a connection of its own, which goes out of scope before the caller goes
// on to read them. insertEnded() gives a number above zero for a row that was stored.
void tst_HistoryWindow::insert(const QVector<HistoryRow> &rows)
{
    HistoryDatabase database;
    QVERIFY2(database.open(), qPrintable(database.errorString()));
    UpdateHistory history(database);
    for (const HistoryRow &r : rows)
        QVERIFY2(history.insertEnded(r) > 0, qPrintable(history.errorString()));
}

// Puts a dongle at a folder named after its serial number, with a header in firmware.brv, and
// opens it through the window's own action. The label check at the end shows that the window has
// read this dongle, so callers can go straight on to the notice. Rows that are meant to matter
// have to be inserted before this call.
void tst_HistoryWindow::openDongle(const QByteArray &serial)
{
    const QString root = dir->filePath(QString::fromLatin1(serial));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(BrvHeaderBuilder()
                .articleNumber("58012")
                .serialNumber(serial)
                .vin("WVWZZZ1JZXW000001")
                .version(1, 0)
                .writeTo(root + QStringLiteral("/firmware.brv")));
    // The list is replaced, not extended: exactly one dongle is present, even when a test calls
    // this twice.
    devices.volumes = {FakeDeviceScanner::volume(root)};
    window->ui->action_Open->trigger();
    QCOMPARE(window->ui->lbl_SN->text(), QString::fromLatin1(serial));
}

void tst_HistoryWindow::dialogFiltersBySerialNumber_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("serials");
    // A null filter types nothing, so the four rows stay, newest first: the reverse of the order
    // in which the test inserts them.
    QTest::newRow("none") << QString()
                          << QStringList{"SN-10", "SN-1", "SN-2", "SN-1"};
    // The filter matches from the start of the serial number: SN-1 also finds SN-10, and SN-2
    // drops out.
    QTest::newRow("one serial's start") << QStringLiteral("SN-1")
                                        << QStringList{"SN-10", "SN-1", "SN-1"};
    QTest::newRow("whole serial") << QStringLiteral("SN-10") << QStringList{"SN-10"};
    QTest::newRow("blanks around it") << QStringLiteral(" SN-2 ") << QStringList{"SN-2"};
    QTest::newRow("no such serial") << QStringLiteral("SN-3") << QStringList();
}

void tst_HistoryWindow::dialogFiltersBySerialNumber()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, serials);
    // The rows go in before the dialog is built, because the dialog loads the history when it is
    // constructed.
    insert({row("SN-1", "2026-05-01T08:00:00Z", "installed"),
            row("SN-2", "2026-05-02T08:00:00Z", "busy"),
            row("SN-1", "2026-05-03T08:00:00Z", "installed"),
            row("SN-10", "2026-05-04T08:00:00Z", "cancelled")});
    HistoryDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.serialFilter, filter);

    QTableView *table = dialog.table;
    const int serialColumn = columnOf(table, QStringLiteral("Serial number"));
    QVERIFY(serialColumn >= 0);
    QStringList shown;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        shown << table->model()->index(r, serialColumn).data().toString();
    QCOMPARE(shown, serials);
    // The count follows the filter, not the history: with SN-3 it reads 0 although four updates
    // are stored.
    QCOMPARE(dialog.status->text(), QStringLiteral("Updates shown: %1").arg(serials.size()));
}

void tst_HistoryWindow::dialogShowsTimesAndOutcomes()
{
    HistoryRow interrupted = row("SN-1", "2026-12-16T10:42:00Z", "started");
    interrupted.endedUtc = QDateTime();
    interrupted.durationMs = -1;
    HistoryRow running = row("SN-2", "2026-12-16T11:00:00Z", "started");
    running.endedUtc = QDateTime();
    running.durationMs = -1;
    insert({interrupted, running, row("SN-3", "2026-12-15T09:00:00Z", "dongle needs attention")});
    DongleUpdateLock lock; // SN-2 is being updated by someone
    // Both unfinished rows have the same outcome and a process id that isn't running. The lock on
    // SN-2, taken before the dialog loads, is what makes that one running and the other
    // interrupted.
    QVERIFY(lock.tryLock(QStringLiteral("SN-2")));

    HistoryDialog dialog;
    QAbstractItemModel *model = dialog.table->model();
    QCOMPARE(model->rowCount(), 3);
    // A heading that isn't there yields a text naming it, so a failed comparison tells which
    // column is missing instead of showing an empty cell.
    const auto cell = [&](int r, const char *heading) {
        const int column = columnOf(dialog.table, QString::fromLatin1(heading));
        return column < 0 ? QStringLiteral("(no column %1)").arg(QLatin1String(heading))
                          : model->index(r, column).data().toString();
    };
    // Newest first: SN-2 from 11:00, SN-1 from 10:42, then SN-3 from the day before.
    QCOMPARE(cell(0, "Serial number"), QStringLiteral("SN-2"));
    QCOMPARE(cell(0, "Outcome"), QStringLiteral("running"));
    QCOMPARE(cell(1, "Outcome"), QStringLiteral("interrupted"));
    QCOMPARE(cell(1, "Started"), local(QStringLiteral("2026-12-16T10:42:00Z"),
                                       QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(cell(1, "Ended"), QString());
    QCOMPARE(cell(2, "Outcome"), QStringLiteral("dongle needs attention"));
    QCOMPARE(cell(2, "Duration (s)"), QStringLiteral("42.0"));
    QCOMPARE(cell(2, "Old version"), QStringLiteral("1.00"));
    QCOMPARE(cell(2, "New version"), QStringLiteral("1.05"));
    // The row id and the process id are for the programs, not for the technician.
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString heading = model->headerData(column, Qt::Horizontal).toString();
        // A column is hidden exactly when it has no heading, so a new column for the programs
        // needs both an empty heading and the hidden state.
        QCOMPARE(dialog.table->isColumnHidden(column), heading.isEmpty());
    }
    QCOMPARE(columnOf(dialog.table, QString()), 0);
}

void tst_HistoryWindow::dialogExportsTheRowsShown()
{
    insert({row("SN-1", "2026-05-01T08:00:00Z", "installed"),
            row("SN-2", "2026-05-02T08:00:00Z", "busy"),
            row("SN-1", "2026-05-03T08:00:00Z", "installed")});
    HistoryDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The filter leaves two of the three rows; the export has to follow it rather than the whole
    // history.
    QTest::keyClicks(dialog.serialFilter, QStringLiteral("SN-1"));

    const QString target = dir->filePath(QStringLiteral("history.csv"));
    ModalAnswerer answerer;
    answerer.pickFile = target;
    // Has to run before the click: the file dialog is modal, so mouseClick() returns once the
    // answerer has picked the file and the export is done.
    answerer.start();
    QTest::mouseClick(dialog.exportButton, Qt::LeftButton);
    answerer.stop();
    QCOMPARE(answerer.count(QStringLiteral("QFileDialog")), 1);
    QCOMPARE(answerer.count(QStringLiteral("QMessageBox")), 0);

    const QList<QByteArray> lines = readFile(target).split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, and nothing after the last line end
    QVERIFY(lines.at(0).startsWith("started_utc,ended_utc,program,"));
    // The file keeps UTC with milliseconds where the table shows local time, and the rows stand in
    // the table's order: 3 May before 1 May.
    QVERIFY(lines.at(1).startsWith("2026-05-03T08:00:00.000Z,"));
    QVERIFY(lines.at(2).startsWith("2026-05-01T08:00:00.000Z,"));
    // The commas on both sides make this match a whole field, so SN-10 would not pass for SN-1.
    QVERIFY(lines.at(1).contains(",SN-1,") && lines.at(2).contains(",SN-1,"));
    QCOMPARE(lines.at(3), QByteArray());
}

void tst_HistoryWindow::dialogWithoutHistory()
{
    HistoryDialog dialog;
    QCOMPARE(dialog.status->text(), QStringLiteral("No updates recorded."));
    QVERIFY(!dialog.exportButton->isEnabled());
    QCOMPARE(dialog.table->model()->rowCount(), 0);
    // Looking makes no file.
    QVERIFY(!QFile::exists(HistoryDatabase::defaultPath()));
}

void tst_HistoryWindow::toolsMenuOpensTheDialog()
{
    auto *tools = window->findChild<QMenu *>(QStringLiteral("menu_Tools"));
    QVERIFY(tools);
    QCOMPARE(tools->title(), QStringLiteral("&Tools"));
    const QList<QAction *> barActions = window->menuBar()->actions();
    QCOMPARE(barActions.indexOf(tools->menuAction()),
             barActions.indexOf(window->ui->menu_File->menuAction()) + 1);
    QCOMPARE(tools->actions(), QList<QAction *>{window->ui->action_UpdateHistory});
    QCOMPARE(window->ui->action_UpdateHistory->text(), QStringLiteral("Update &History…"));

    ModalAnswerer answerer;
    answerer.start();
    // The dialog runs its own event loop inside trigger(), so the answerer that closes it has to
    // be started first. After stop() its list tells which modal windows appeared.
    window->ui->action_UpdateHistory->trigger();
    answerer.stop();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QStringLiteral("HistoryDialog"));
    QCOMPARE(answerer.seen.first().title, QStringLiteral("Update History"));
    QCOMPARE(answerer.seen.first().parent, window.get());
}

void tst_HistoryWindow::noticeAfterOpen_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("lockHeld");
    QTest::addColumn<bool>("copyKept");
    QTest::addColumn<QString>("notice"); // empty: none shown

    const QString when = local(QStringLiteral("2026-12-16T10:42:00Z"),
                               QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString didNotComplete =
        QStringLiteral("The last update of this dongle on %1 did not complete. ").arg(when);
    const QString kept = QStringLiteral("A copy of its old data file is kept.");
    const QString notKept = QStringLiteral("No copy of its old data file is kept.");
    // Of the outcomes here, started and dongle needs attention count as not completed; installed
    // and old firmware restored don't, even with a copy on disk.
    QTest::newRow("interrupted, copy kept")
        << "started" << false << true << didNotComplete + kept;
    QTest::newRow("interrupted, no copy")
        << "started" << false << false << didNotComplete + notKept;
    QTest::newRow("dongle needs attention") << "dongle needs attention" << false << true
                                     << didNotComplete + kept;
    // The same row as the first, but someone holds the dongle's lock: the update may still be
    // going on, so the window says nothing.
    QTest::newRow("still running elsewhere") << "started" << true << true << QString();
    QTest::newRow("installed") << "installed" << false << true << QString();
    QTest::newRow("old firmware restored") << "old firmware restored" << false << true
                                           << QString();
}

void tst_HistoryWindow::noticeAfterOpen()
{
    QFETCH(QString, outcome);
    QFETCH(bool, lockHeld);
    QFETCH(bool, copyKept);
    QFETCH(QString, notice);

    HistoryRow last = row("SN-4711", "2026-12-16T10:42:00Z", outcome);
    if (copyKept) {
        // An empty file will do: the notice counts it as a kept copy without needing valid
        // contents.
        last.copyPath = dir->filePath(QStringLiteral("SN-4711_58012.brv"));
        QFile copy(last.copyPath);
        QVERIFY(copy.open(QIODevice::WriteOnly));
    }
    // An older row of the same dongle and the last row of another say nothing here.
    HistoryRow other = row("SN-0815", "2026-12-17T10:00:00Z", "started");
    // The other dongle's row is the newest of the three, and the older row of SN-4711 has an
    // outcome that would raise the notice. So the installed case fails if the window takes another
    // dongle's row or an outdated one.
    insert({row("SN-4711", "2026-12-01T10:00:00Z", "dongle needs attention"), last, other});
    // Declared outside the condition so that it stays locked while the dongle is opened and its
    // notice worked out.
    DongleUpdateLock lock;
    if (lockHeld)
        QVERIFY(lock.tryLock(QStringLiteral("SN-4711")));

    openDongle("SN-4711");
    // The window isn't shown in this test, so isVisible() would be false in every case.
    // isVisibleTo() tells whether the label would appear if the window did.
    QCOMPARE(window->ui->lbl_LastUpdateNotice->isVisibleTo(window.get()), !notice.isEmpty());
    QCOMPARE(window->ui->button_RestoreKeptDataFile->isVisibleTo(window.get()),
             !notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(window->ui->lbl_LastUpdateNotice->text(), notice);

    // Another dongle, whose history says nothing: the notice goes.
    openDongle("SN-0001");
    QVERIFY(!window->ui->lbl_LastUpdateNotice->isVisibleTo(window.get()));
    QVERIFY(!window->ui->button_RestoreKeptDataFile->isVisibleTo(window.get()));
}

void tst_HistoryWindow::noticeOffersTheRestore()
{
    // No copyPath is set: the restore is offered even when the history names no copy.
    HistoryRow last = row("SN-4711", "2026-12-16T10:42:00Z", "started");
    insert({last});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    openDongle("SN-4711");
    QToolButton *restore = window->ui->button_RestoreKeptDataFile;
    QVERIFY(restore->isVisible());
    QCOMPARE(restore->defaultAction(), window->ui->action_RestoreKeptDataFile);
    QVERIFY(restore->isEnabled());

    QSignalSpy triggered(window->ui->action_RestoreKeptDataFile, &QAction::triggered);
    ModalAnswerer answerer; // the restore's own dialogs: no copy fits this dongle
    answerer.start();
    QTest::mouseClick(restore, Qt::LeftButton);
    answerer.stop();
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(answerer.seen.size(), 1);
}

void tst_HistoryWindow::restoreListChoosesOnlyTheHistorysCopy_data()
{
    QTest::addColumn<QByteArray>("held"); // null: the dongle holds no data file
    QTest::addColumn<VolumeHistory>("history");
    QTest::addColumn<QString>("chosen"); // the serial number of the copy chosen; empty: none
    QTest::addColumn<int>("offered");    // copies in the list

    const QByteArray whole = dongleDataFile("SN-4711", 0x0100, 300000, 3);
    // Cut to its first 32 bytes, the file no longer tells that it came from SN-0815.
    const QByteArray piece = dongleDataFile("SN-0815", 0x0100, 250000, 5).left(32);
    using H = VolumeHistory;
    QTest::newRow("torn within the header, no history") << piece << H::None << QString() << 3;
    QTest::newRow("no data file, no history") << QByteArray() << H::None << QString() << 3;
    // A null array stands for no file, an empty one for a file of 0 bytes; isNull() keeps them
    // apart when the test writes the dongle.
    QTest::newRow("empty data file, no history") << QByteArray("") << H::None << QString() << 3;
    QTest::newRow("torn within the header, the update interrupted here")
        << piece << H::InterruptedHere << QStringLiteral("SN-0815") << 3;
    QTest::newRow("no data file, the update interrupted here")
        << QByteArray() << H::InterruptedHere << QStringLiteral("SN-0815") << 3;
    QTest::newRow("torn within the header, an update interrupted on another volume")
        << piece << H::InterruptedElsewhere << QString() << 3;
    // The completed update is newer than the interrupted one, so the history no longer vouches for
    // what is on the volume.
    QTest::newRow("torn within the header, an update here completed since")
        << piece << H::CompletedHereSince << QString() << 3;
    QTest::newRow("torn within the header, the update interrupted here kept no copy")
        << piece << H::InterruptedHereWithoutACopy << QString() << 3;
    // The history speaks of SN-0815, but the file's header says SN-4711, and the header wins; the
    // list shrinks to that dongle's two copies.
    QTest::newRow("its whole header") << whole << H::InterruptedHere
                                      << QStringLiteral("SN-4711") << 2;
}

void tst_HistoryWindow::restoreListChoosesOnlyTheHistorysCopy()
{
    QFETCH(QByteArray, held);
    QFETCH(VolumeHistory, history);
    QFETCH(QString, chosen);
    QFETCH(int, offered);

    const QString root = dir->filePath(QStringLiteral("dongle"));
    QVERIFY(QDir().mkpath(root));
    if (!held.isNull())
        QVERIFY(BrvHeaderBuilder().writeTo(root + QStringLiteral("/firmware.brv"), held));
    devices.volumes = {FakeDeviceScanner::volume(root)};

    FirmwareBackups backups;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The three copies are 2, 1 and 3 days old. The one of SN-0815 is the oldest, so a list that
    // simply chose the newest copy would not arrive at it by chance.
    QVERIFY(!backups.keep(QStringLiteral("SN-4711"), QStringLiteral("58012"),
                          dongleDataFile("SN-4711", 0x0100, 280000, 1), now.addDays(-2))
                 .isEmpty());
    QVERIFY(!backups.keep(QStringLiteral("SN-4711"), QStringLiteral("58012"),
                          dongleDataFile("SN-4711", 0x0100, 300000, 3), now.addDays(-1))
                 .isEmpty());
    const QString copyB = backups.keep(QStringLiteral("SN-0815"), QStringLiteral("58012"),
                                       dongleDataFile("SN-0815", 0x0100, 250000, 5),
                                       now.addDays(-3));
    QVERIFY(!copyB.isEmpty());

    HistoryRow cut = row("SN-0815", "2026-12-16T10:42:00Z", UpdateHistory::startedOutcome());
    cut.endedUtc = QDateTime();
    cut.durationMs = -1;
    cut.copyPath = history == VolumeHistory::InterruptedHereWithoutACopy ? QString() : copyB;
    cut.volume = history == VolumeHistory::InterruptedElsewhere
                     ? dir->filePath(QStringLiteral("elsewhere"))
                     : root;
    if (history != VolumeHistory::None)
        insert({cut});
    if (history == VolumeHistory::CompletedHereSince) {
        HistoryRow later = row("SN-0815", "2026-12-16T11:00:00Z", QStringLiteral("installed"));
        later.volume = root;
        insert({later});
    }

    // The list is looked at and closed: nothing is written.
    QString label;
    QString current;
    QStringList items;
    QTimer answer;
    answer.setInterval(10);
    // trigger() doesn't return while a modal window is open, so this timer does its work from
    // within that window's event loop. It reads the list before rejecting it, and closes other
    // modal windows so that the test can't hang on them.
    connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *list = qobject_cast<QInputDialog *>(modal)) {
            label = list->labelText();
            current = list->textValue();
            items = list->comboBoxItems();
            list->reject();
        } else if (modal) {
            modal->close();
        }
    });
    answer.start();
    window->ui->action_RestoreKeptDataFile->trigger();
    answer.stop();

    // One more than the copies, for the entry that stands for no choice, which comes first.
    QCOMPARE(items.size(), offered + 1);
    QCOMPARE(items.first(), QStringLiteral("(no copy chosen)"));
    if (chosen.isEmpty()) {
        QCOMPARE(current, items.first());
        QVERIFY2(label.contains(QStringLiteral("so no copy is chosen")), qPrintable(label));
        // Compares two truth values: the sentence has to appear when the interrupted update kept
        // no copy, and must be absent in the other cases without a choice.
        QCOMPARE(label.contains(QStringLiteral("The update of serial number SN-0815 did not "
                                               "complete on this volume, but")),
                 history == VolumeHistory::InterruptedHereWithoutACopy);
    } else {
        QVERIFY2(current.contains(QStringLiteral("serial number ") + chosen), qPrintable(current));
    }
    // Covers the 32-byte piece and the empty file, whose text has to name 32 and 0 bytes. A
    // missing file has no size to name and is left out.
    if (!held.isNull() && held.size() < 371) {
        QVERIFY2(label.contains(QStringLiteral("does not tell which dongle this is (%1 bytes)")
                                    .arg(held.size())),
                 qPrintable(label));
    }
    QCOMPARE(readFile(root + QStringLiteral("/firmware.brv")),
             held.isNull() ? QByteArray() : held);
}

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
