// Help > Open Support Folder and Help > Copy Support Information: what a technician hands to
// support, and what must never be in it.
#include "fakedevicescanner.h"
#include "historydatabase.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "supportinformation.h"
#include "supportlog.h"
#include "updatehistory.h"
#include "updateservicesettings.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSslSocket>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

#include <memory>

// Info messages are enabled here, so the qCInfo lines of the copy test are not filtered out by the
// category.
Q_LOGGING_CATEGORY(lcHelpTest, "flashmate.helptest", QtInfoMsg)

namespace {

// Three distinct texts, so that a failure shows which secret leaked: the password setting, the
// login inside the address, or the token in its query.
const QString password = QStringLiteral("pa55-w0rd-of-the-test");
const QString addressLogin = QStringLiteral("url-login-secret");
const QString addressToken = QStringLiteral("query-token-secret");

// Stands in for the desktop: receives what QDesktopServices::openUrl would open.
class UrlReceiver : public QObject
{
    Q_OBJECT

public:
    // Qt calls the handler by its method name, so open has to remain a slot. Only addresses with
    // the file scheme are routed here.
    UrlReceiver() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Qt must not keep a handler whose object is gone.
    ~UrlReceiver() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Keeps every call, so a test that compares the whole list also notices a second opening.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

HistoryRow historyRow(const QString &serial)
{
    HistoryRow row;
    row.startedUtc = QDateTime::fromString(QStringLiteral("2026-03-02T09:15:00Z"), Qt::ISODate);
    row.endedUtc = row.startedUtc.addSecs(30);
    row.program = QStringLiteral("brvFlashmate");
    row.programVersion = QStringLiteral("1.0.2.0");
    row.serialNumber = serial;
    row.articleNumber = QStringLiteral("58012");
    row.oldVersion = QStringLiteral("1.00");
    row.newVersion = QStringLiteral("1.05");
    row.outcome = UpdateHistory::outcomeName(InstallationOutcome::Installed);
    row.durationMs = 30000;
    row.pid = 999999999; // no process has this id
    return row;
}

// Replaces the file's content with count lines, putting the index, from 0, in place of %1: three
// lines of "today %1" are today 0 to today 2. A pattern without a placeholder is written as it
// stands.
bool writeLines(const QString &path, int count, const QString &pattern)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (int i = 0; i < count; ++i)
        file.write(pattern.arg(i).toUtf8() + '\n');
    return true;
}

} // namespace

class tst_HelpMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openSupportFolderShowsTheLogFolder();
    void copyHoldsVersionsOriginsAndLog();
    void copyHoldsTheLastHistoryRows_data();
    void copyHoldsTheLastHistoryRows();
    void copyNamesAnUnreadableSettingsFile();
    void logLinesReachBackIntoEarlierDays_data();
    void logLinesReachBackIntoEarlierDays();

private:
    QString clipboardAfterCopy();

    // Held by pointer so that init() can give every test, and every data row, new settings.
    std::unique_ptr<IsolatedSettings> settings;
    FakeDeviceScanner devices;
    // Empty until a test needs it, which leaves time to prepare settings, log and history before
    // the window is built.
    std::unique_ptr<MainWindow> window;
};

// Runs before the first init(), which already asks for the paths that depend on this name.
void tst_HelpMenu::initTestCase()
{
    // As the programs have it: the organisation names the shared folders.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
}

// Tests rely on starting without a log folder or a history: one checks that the folder is absent,
// and the row without history expects no database file.
void tst_HelpMenu::init()
{
    settings = std::make_unique<IsolatedSettings>();
    QDir(SupportLog::windowDirectory()).removeRecursively();
    QFile::remove(HistoryDatabase::defaultPath());
}

// The window goes first, while the settings it was built with still exist.
void tst_HelpMenu::cleanup()
{
    window.reset();
    settings.reset();
}

// Builds the window only if the test has not done so, then returns what the action put on the
// clipboard. Clearing it beforehand means that an action which copies nothing gives an empty text,
// not the previous test's.
QString tst_HelpMenu::clipboardAfterCopy()
{
    if (!window)
        window = std::make_unique<MainWindow>(devices);
    QGuiApplication::clipboard()->clear();
    window->findChild<QAction *>(QStringLiteral("action_CopySupportInformation"))->trigger();
    return QGuiApplication::clipboard()->text();
}

// The folder may not exist before the log's first line; it is made, then shown.
void tst_HelpMenu::openSupportFolderShowsTheLogFolder()
{
    const QString folder = SupportLog::windowDirectory();
    QVERIFY(!QFileInfo::exists(folder));
    // Must be in place before the action is triggered, or the real desktop would be asked to open
    // the folder.
    UrlReceiver desktop;
    window = std::make_unique<MainWindow>(devices);
    auto *action = window->findChild<QAction *>(QStringLiteral("action_OpenSupportFolder"));
    QVERIFY(action);
    action->trigger();

    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QVERIFY(QFileInfo(folder).isDir());
}

void tst_HelpMenu::copyHoldsVersionsOriginsAndLog()
{
    // The address carries a login before the host and a token in the query, to prove that both are
    // dropped from the copy.
    settings->pointAt(QStringLiteral("https://%1@127.0.0.1:1/api/firmware/?key=%2")
                          .arg(addressLogin, addressToken),
                      QStringLiteral("workshop"), password);
    {
        // The log object lives only inside this block, so it is gone before the window is built
        // and the copy is made.
        const SupportLog log(SupportLog::windowDirectory());
        for (int i = 0; i < 250; ++i)
            qCInfo(lcHelpTest, "support line %d", i);
    }

    const QString text = clipboardAfterCopy();
    QVERIFY(text.contains(QStringLiteral("Program: tst_helpmenu " FLASHMATE_VERSION "\n")));
    QVERIFY(text.contains(QStringLiteral("Qt: %1").arg(QString::fromLatin1(qVersion()))));
    QVERIFY(text.contains(QStringLiteral("TLS library: ")));
    // The TLS line is required either way, but a library version can be expected only where Qt has
    // TLS support.
    if (QSslSocket::supportsSsl())
        QVERIFY(text.contains(QSslSocket::sslLibraryVersionString()));

    // Where each setting comes from; the address without its login and query.
    const QString file = settings->userFile();
    QVERIFY2(text.contains(QStringLiteral("UpdateService/baseUrl: https://127.0.0.1:1 (from %1)")
                               .arg(file)),
             qPrintable(text));
    // For the login data the copy tells only where the value comes from, not the value.
    QVERIFY(text.contains(QStringLiteral("UpdateService/userName: from %1").arg(file)));
    QVERIFY(text.contains(QStringLiteral("UpdateService/password: from %1").arg(file)));
    QVERIFY(text.contains(
        QStringLiteral("UpdateService/caCertificates: not in a settings file\n")));
    for (const QString &secret : {password, addressLogin, addressToken})
        QVERIFY2(!text.contains(secret), qPrintable(secret));

    // The log's last 200 lines, in their order; the version line and the first 50 fall off.
    QVERIFY(text.contains(QStringLiteral("support line 50\n")));
    QVERIFY(text.contains(QStringLiteral("support line 249\n")));
    QVERIFY(!text.contains(QStringLiteral("support line 49\n")));
    QVERIFY(text.indexOf(QStringLiteral("support line 50\n"))
            < text.indexOf(QStringLiteral("support line 249\n")));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Support information copied to the clipboard."));
}

void tst_HelpMenu::copyHoldsTheLastHistoryRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no history yet") << 0 << QStringLiteral("No update recorded.\n");
    QTest::newRow("a few rows") << 3 << QStringLiteral("Last 3 of 3 rows, newest first:\n");
    QTest::newRow("more than are copied")
        << 12 << QStringLiteral("Last 10 of 12 rows, newest first:\n");
}

void tst_HelpMenu::copyHoldsTheLastHistoryRows()
{
    QFETCH(int, rows);
    QFETCH(QString, expected);

    if (rows > 0) {
        // The block closes the database before the copy is made. With no rows it is not opened at
        // all, so that the last check can expect no file.
        HistoryDatabase database;
        QVERIFY2(database.open(), qPrintable(database.errorString()));
        UpdateHistory history(database);
        for (int i = 0; i < rows; ++i) {
            HistoryRow row = historyRow(QStringLiteral("SN-%1").arg(4200 + i));
            // Each row starts a minute after the one before, so a higher serial number means a
            // newer row.
            row.startedUtc = row.startedUtc.addSecs(60 * i);
            QVERIFY(history.insertEnded(row) > 0);
        }
    }

    const QString text = clipboardAfterCopy();
    QVERIFY2(text.contains(QStringLiteral("== Update history ==\n") + expected),
             qPrintable(text));
    // Newest first: the oldest rows are the ones left out.
    const int copied = qMin(rows, SupportInformation::historyRows);
    // With 12 rows and 10 copied, the rows from index 2 on must appear: SN-4200 and SN-4201 are
    // missing, SN-4202 is there. The commas make the search match a whole field.
    for (int i = 0; i < rows; ++i) {
        const QString serial = QStringLiteral(",SN-%1,").arg(4200 + i);
        QCOMPARE(text.contains(serial), i >= rows - copied);
    }
    // Copying reads the history; it never makes one.
    QCOMPARE(QFileInfo::exists(HistoryDatabase::defaultPath()), rows > 0);
}

// Root reads any file whatever its mode, so a folder in the file's place stands in for the
// unreadable file there.
void tst_HelpMenu::copyNamesAnUnreadableSettingsFile()
{
    const QString file = settings->systemFile();
    QFile::remove(file);
    if (::geteuid() == 0) {
        QVERIFY(QDir().mkpath(file));
    } else {
        QVERIFY(writeLines(file, 1, QStringLiteral("[UpdateService]")));
        // Without any permission bits, opening the file fails for an ordinary user.
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
    }

    const QString text = clipboardAfterCopy();
    // The reason after the colon is left open, since a folder and a forbidden file fail
    // differently.
    QVERIFY2(text.contains(QStringLiteral("Cannot read the settings file %1: ").arg(file)),
             qPrintable(text));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A log file per day: the last lines come from as many days back as they need, oldest first.
void tst_HelpMenu::logLinesReachBackIntoEarlierDays_data()
{
    QTest::addColumn<int>("yesterday");
    QTest::addColumn<int>("today");
    QTest::addColumn<QStringList>("expected");

    // The upper bound is excluded: from 50 to 250 gives 200 lines, ending with 249.
    const auto lines = [](const char *day, int from, int to) {
        QStringList result;
        for (int i = from; i < to; ++i)
            result << QStringLiteral("%1 %2").arg(QLatin1String(day)).arg(i);
        return result;
    };
    QTest::newRow("today alone has enough") << 10 << 250 << lines("today", 50, 250);
    // Today's 100 lines leave room for 100 more, so yesterday's 150 are cut to those from 50 to
    // 149 and come first.
    QTest::newRow("yesterday fills up") << 150 << 100
                                        << lines("yesterday", 50, 150) + lines("today", 0, 100);
    QTest::newRow("fewer lines than asked for") << 3 << 2
                                                << lines("yesterday", 0, 3) + lines("today", 0, 2);
    QTest::newRow("no log") << 0 << 0 << QStringList();
}

void tst_HelpMenu::logLinesReachBackIntoEarlierDays()
{
    QFETCH(int, yesterday);
    QFETCH(int, today);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Read once, so that the two file names are one day apart even if midnight passes in between.
    const QDate day = QDate::currentDate();
    const auto path = [&](const QDate &date) {
        return folder.filePath(SupportLog::fileNameFor(date));
    };
    // A count of zero means that the day has no file, not an empty one.
    if (yesterday > 0)
        QVERIFY(writeLines(path(day.addDays(-1)), yesterday, QStringLiteral("yesterday %1")));
    if (today > 0)
        QVERIFY(writeLines(path(day), today, QStringLiteral("today %1")));
    // Files of other names in the folder are not the log's.
    QVERIFY(writeLines(folder.filePath(QStringLiteral("notes.txt")), 5, QStringLiteral("x %1")));

    // The folder is passed in directly, so this test needs neither a window nor the clipboard.
    QCOMPARE(SupportInformation(folder.path()).lastLogLines(), expected);
}

QTEST_MAIN(tst_HelpMenu)
#include "tst_helpmenu.moc"
