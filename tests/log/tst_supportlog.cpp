/*
 * Runs a SupportLog on a temporary folder, sends messages through Qt's logging and checks the two
 * places they can end: the log file and the message handler that was installed before the log. A
 * ForwardRecorder is made first, so the log finds recordForwarded as the earlier handler and
 * whatever it passes on lands in the shared list "forwarded". The log then lives in an inner
 * block, and with few exceptions its file is read after that block has ended. linePattern takes
 * each file line apart; captures 5, 6 and 7 are level, category and text.
 */
#include "supportlog.h"
#include "testfiles.h"
#include "tlswarmup.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The two names stand for the two sides of the terminal rule: a warning under flashmate.sample is
// expected at the earlier handler as well, one under qt.sample in the file alone. QtInfoMsg as the
// threshold leaves info and above enabled for lcSample and debug off.
Q_LOGGING_CATEGORY(lcSample, "flashmate.sample", QtInfoMsg)
Q_LOGGING_CATEGORY(lcQtSample, "qt.sample")

// One line of the file: ISO 8601 local time with its offset, level, category, text.
const QRegularExpression linePattern(
    QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3})([+-])(\\d{2}):(\\d{2}) "
                   "(\\w+) ([\\w.]+): (.*)$"));

struct Forwarded
{
    QtMsgType type;
    QString message;
};

// Stands in for the handler that was there before the log, to see what the log passes on.
QList<Forwarded> forwarded;
// qInstallMessageHandler takes a plain function pointer with no room for user data, so the record
// has to be a variable outside any object.
void recordForwarded(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    forwarded.append({type, message});
}

// The handler of the test framework stays out of the way while a log is installed, and is back
// however the test ends.
class ForwardRecorder
{
public:
    // Must be declared before the SupportLog of a test. Locals are destroyed in reverse, so the
    // log is gone before the destructor puts the framework's handler back.
    ForwardRecorder()
        : testHandler(qInstallMessageHandler(recordForwarded))
    {
        // The list outlives a test function and a data row; without this, messages of the previous
        // row would be counted again.
        forwarded.clear();
    }
    ~ForwardRecorder() { qInstallMessageHandler(testHandler); }

private:
    QtMessageHandler testHandler;
};

// Splits a log into its lines without inventing an empty one at the end: "a\nb\n" gives two
// entries. Only one line break is cut off, so a blank line at the end of the file would still show
// up.
QStringList fileLines(const QString &path)
{
    QString text = QString::fromUtf8(readFile(path));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty string would give a list with one empty entry, and an empty file would
    // count as one line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Turns the "kind" column of the data rows into a real logging call, since the macros fix level
// and category where they are written. A kind that matches no branch logs nothing, and the line
// counts in the tests then fail. noquote() matters: QDebug would otherwise put a QString in quotes
// and escape its line breaks, and the text could not be compared with the row's.
void emitSample(const QString &kind, const QString &text)
{
    if (kind == QLatin1String("info"))
        qCInfo(lcSample).noquote() << text;
    else if (kind == QLatin1String("warning"))
        qCWarning(lcSample).noquote() << text;
    else if (kind == QLatin1String("critical"))
        qCCritical(lcSample).noquote() << text;
    else if (kind == QLatin1String("plain debug"))
        qDebug().noquote() << text;
    else if (kind == QLatin1String("plain info"))
        qInfo().noquote() << text;
    else if (kind == QLatin1String("plain warning"))
        qWarning().noquote() << text;
    else if (kind == QLatin1String("qt warning"))
        qCWarning(lcQtSample).noquote() << text;
    else if (kind == QLatin1String("said warning")) {
        // Works by its lifetime: it has to be a named object that is still alive when the warning
        // below is logged. A bare temporary would be gone by then.
        const SupportLog::FileOnly saidAlready;
        qCWarning(lcSample).noquote() << text;
    } else if (kind == QLatin1String("runtime folder")) {
        // Qt's own word on a session without XDG_RUNTIME_DIR.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // The returned path is of no interest; the call is made for the warning Qt gives while the
        // variable is unset.
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
}

} // namespace

// QTest pairs each test with the function of the same name ending in _data and runs it once per
// row, so every row gets its own folder, recorder and log.
class SupportLogTest : public QObject
{
    Q_OBJECT

private slots:
    void names();
    void startLine();
    void tlsLibraryLineFromTheWarmUp();
    void lines_data();
    void lines();
    void terminal_data();
    void terminal();
    void appendsAcrossRuns();
    void categoryRules();
    void oldFiles_data();
    void oldFiles();
    void unwritableFolder();
};

void SupportLogTest::names()
{
    // Month and day are padded to two digits: 5 January gives 01-05.
    QCOMPARE(SupportLog::fileNameFor(QDate(2026, 1, 5)),
             QStringLiteral("flashmate-2026-01-05.log"));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCOMPARE(SupportLog::defaultDirectory(), data + QStringLiteral("/logs"));
}

void SupportLogTest::startLine()
{
    QTemporaryDir folder;
    ForwardRecorder recorder;
    {
        // The inner block ends the log before the file is read, so the count below also covers
        // what its destructor might add.
        const SupportLog log(folder.path());
        QCOMPARE(log.errorString(), QString());
        QCOMPARE(log.currentFile(),
                 folder.filePath(SupportLog::fileNameFor(QDate::currentDate())));
    }
    const QStringList lines =
        fileLines(folder.filePath(SupportLog::fileNameFor(QDate::currentDate())));
    // One line in all: starting writes it, and closing adds none.
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch match = linePattern.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(5), QStringLiteral("info"));
    QCOMPARE(match.captured(6), QStringLiteral("flashmate.log"));
    const QString text = match.captured(7);
    QVERIFY2(text.startsWith(QCoreApplication::applicationName() + QLatin1Char(' ')),
             qPrintable(text));
    // qVersion() is the Qt library loaded at run time, which can differ from the one the program
    // was compiled against.
    QVERIFY2(text.contains(QStringLiteral("Qt ") + QLatin1String(qVersion())), qPrintable(text));
    // Info lines are the file's alone.
    QVERIFY(forwarded.isEmpty());
}

// The window has its worker name the TLS library once it is loaded; the line must reach the
// file from that thread, and before the log goes.
void SupportLogTest::tlsLibraryLineFromTheWarmUp()
{
    QTemporaryDir folder;
    ForwardRecorder recorder;
    {
        const SupportLog log(folder.path());
        // Declared after the log and so destroyed before it. The other way round the log could be
        // gone while the worker still has its line to write.
        const TlsWarmUp warmUp(&SupportLog::logTlsLibrary);
    }
    const QStringList lines =
        fileLines(folder.filePath(SupportLog::fileNameFor(QDate::currentDate())));
    // The start line, then the library's.
    QCOMPARE(lines.size(), 2);
    const QRegularExpressionMatch match = linePattern.match(lines.last());
    QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
    QCOMPARE(match.captured(5), QStringLiteral("info"));
    QCOMPARE(match.captured(6), QStringLiteral("flashmate.log"));
    // Both versions are asked from Qt here, so the test holds with whatever TLS library the
    // machine has.
    const QString expected = QStringLiteral("TLS library: %1 (built with %2)")
                                 .arg(QSslSocket::sslLibraryVersionString(),
                                      QSslSocket::sslLibraryBuildVersionString());
    QCOMPARE(match.captured(7), expected);
    QVERIFY(forwarded.isEmpty());
}

void SupportLogTest::lines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("passedOn"); // also to the handler installed before

    const QString sample = QStringLiteral("flashmate.sample");
    QTest::newRow("info") << "info"
                          << "Status: Download finished"
                          << "info" << sample << false;
    QTest::newRow("warning") << "warning"
                             << "disk is slow"
                             << "warning" << sample << true;
    QTest::newRow("critical") << "critical"
                              << "gone"
                              << "critical" << sample << true;
    // Qt's own: kept in the file, off the technician's terminal.
    QTest::newRow("debug without category") << "plain debug"
                                            << "plain text"
                                            << "debug"
                                            << "default" << false;
    QTest::newRow("info without category") << "plain info"
                                           << "plain info text"
                                           << "info"
                                           << "default" << false;
    // Four parts, the third one empty: each must become a file line of its own with stamp, level
    // and category, so that no line of the file stands without them.
    QTest::newRow("lines of one message") << "info"
                                          << "first\nsecond\n\nfourth"
                                          << "info" << sample << false;
    // fileLines() decodes the file as UTF-8, so the row fails if the log writes in the locale's
    // encoding and that is a different one.
    QTest::newRow("text beyond ASCII")
        << "info" << QString::fromUtf8("Prüfung – 完了") << "info" << sample << false;
}

void SupportLogTest::lines()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, level);
    QFETCH(QString, category);
    QFETCH(bool, passedOn);

    QTemporaryDir folder;
    ForwardRecorder recorder;
    QString file;
    QDateTime before;
    QDateTime after;
    {
        const SupportLog log(folder.path());
        file = log.currentFile();
        // Drops anything passed on while the log started; the count at the end is for the sample
        // alone.
        forwarded.clear();
        // The two clock readings enclose the message, and its stamp has to fall between them.
        before = QDateTime::currentDateTime();
        emitSample(kind, text);
        after = QDateTime::currentDateTime();
    }

    const QStringList lines = fileLines(file).mid(1); // after the start line
    // split() keeps empty parts, so a blank line in the message is expected as a line in the file.
    const QStringList parts = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), parts.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = linePattern.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        const QDateTime local =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
        QVERIFY(local.isValid());
        // Seconds east of UTC, with the sign applied to hours and minutes together: "-03:30" gives
        // (3 * 60 + 30) * 60 = 12600, then -12600.
        const int offset = (match.captured(3).toInt() * 60 + match.captured(4).toInt()) * 60
                           * (match.captured(2) == QLatin1String("-") ? -1 : 1);
        QCOMPARE(offset, before.offsetFromUtc());
        // The stamp is local time: the same moment as the clock read around the message.
        const QDateTime stamped = QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset);
        // One millisecond of slack on either side, as the stamp carries no finer fraction.
        QVERIFY(stamped >= before.addMSecs(-1) && stamped <= after.addMSecs(1));
        QCOMPARE(match.captured(5), level);
        QCOMPARE(match.captured(6), category);
        QCOMPARE(match.captured(7), parts.at(i));
    }

    QCOMPARE(forwarded.size(), passedOn ? 1 : 0);
    // A message of several lines is split for the file only; the earlier handler is to get the
    // text as it was logged.
    if (passedOn)
        QCOMPARE(forwarded.first().message, text);
}

// What goes on to the terminal as well: the program's own warnings, once; never Qt's.
void SupportLogTest::terminal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged"); // in the file's line
    QTest::addColumn<bool>("passedOn");

    QTest::newRow("the program's warning") << "warning"
                                           << "disk is slow"
                                           << "warning flashmate.sample: disk is slow" << true;
    // Same level and category as the row above; only the FileOnly object in emitSample() makes the
    // difference in passedOn.
    QTest::newRow("the program's warning, said on standard error already")
        << "said warning"
        << "Flashmate: manifest signature check failed: unknown key"
        << "warning flashmate.sample: Flashmate: manifest signature check failed: unknown key"
        << false;
    QTest::newRow("Qt's warning") << "plain warning"
                                  << "QObject::connect: No such signal"
                                  << "warning default: QObject::connect: No such signal"
                                  << false;
    QTest::newRow("Qt's category") << "qt warning"
                                   << "handshake failed"
                                   << "warning qt.sample: handshake failed" << false;
    // The text column is empty because Qt words this message itself. The expected part stops
    // before the folder, which depends on the session; terminal() looks for it inside the line, so
    // the beginning is enough.
    QTest::newRow("Qt's missing runtime folder")
        << "runtime folder" << QString()
        << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to " << false;
}

void SupportLogTest::terminal()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QFETCH(bool, passedOn);

    QTemporaryDir folder;
    ForwardRecorder recorder;
    QString file;
    {
        const SupportLog log(folder.path());
        file = log.currentFile();
        forwarded.clear();
        emitSample(kind, text);
    }
    const QStringList lines = fileLines(file).mid(1); // after the start line
    QCOMPARE(lines.size(), 1);
    // The space in front ties the match to the start of a word, here the level that follows the
    // stamp.
    QVERIFY2(lines.first().contains(QLatin1Char(' ') + logged), qPrintable(lines.first()));
    QCOMPARE(forwarded.size(), passedOn ? 1 : 0);
}

void SupportLogTest::appendsAcrossRuns()
{
    QTemporaryDir folder;
    ForwardRecorder recorder;
    QString file;
    {
        const SupportLog first(folder.path());
        file = first.currentFile();
        qCInfo(lcSample) << "first run";
    }
    // No log exists at this point, so the message goes to the recorder even though it is only an
    // info line.
    qCInfo(lcSample) << "between runs";
    {
        // Same folder and same day, hence the same file: the second log must add to it and not
        // start it afresh.
        const SupportLog second(folder.path());
        QCOMPARE(second.currentFile(), file);
        qCInfo(lcSample) << "second run";
    }

    QStringList texts;
    for (const QString &line : fileLines(file))
        texts << linePattern.match(line).captured(7);
    // Each run writes its start line first: 0 and 2 are start lines, 1 and 3 the messages of the
    // two runs. "between runs" must not be among them.
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.at(1), QStringLiteral("first run"));
    QCOMPARE(texts.at(3), QStringLiteral("second run"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
    // Between the two, the earlier handler had the message to itself.
    QCOMPARE(forwarded.size(), 1);
    QCOMPARE(forwarded.first().message, QStringLiteral("between runs"));
}

void SupportLogTest::categoryRules()
{
    QTemporaryDir folder;
    ForwardRecorder recorder;
    QString file;
    // The same filter that QT_LOGGING_RULES feeds.
    QLoggingCategory::setFilterRules(QStringLiteral("flashmate.sample.info=false"));
    {
        const SupportLog log(folder.path());
        file = log.currentFile();
        // The macro asks the category before it builds the message, so a rule that turns info off
        // keeps this from every handler.
        qCInfo(lcSample) << "switched off";
        qCWarning(lcSample) << "still on";
    }
    // Filter rules hold for the whole process; left in place, they would silence the info lines
    // that later tests send through lcSample.
    QLoggingCategory::setFilterRules(QString());

    const QString text = QString::fromUtf8(readFile(file));
    QVERIFY(!text.contains(QLatin1String("switched off")));
    QVERIFY(text.contains(QLatin1String("still on")));
    // The start line has a category of its own, which the rule for flashmate.sample does not
    // touch.
    QVERIFY(text.contains(QLatin1String("flashmate.log")));
}

void SupportLogTest::oldFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");

    const QDate today = QDate::currentDate();
    const auto logOf = [](const QDate &day) { return SupportLog::fileNameFor(day); };
    QTest::newRow("today") << logOf(today) << true;
    // This row and the next hold the limit: a log exactly 30 days old stays, one day more and it
    // goes.
    QTest::newRow("30 days ago") << logOf(today.addDays(-30)) << true;
    QTest::newRow("31 days ago") << logOf(today.addDays(-31)) << false;
    QTest::newRow("a year ago") << logOf(today.addDays(-365)) << false;
    QTest::newRow("tomorrow, as a clock set back leaves it") << logOf(today.addDays(1)) << true;
    // The name has the right shape and looks old enough, but 30 February is no date, so no age can
    // be worked out and the file stays.
    QTest::newRow("no real date") << QStringLiteral("flashmate-2020-02-30.log") << true;
    // These last two would be past the limit by their dates; they stay because the whole name has
    // to fit, suffix and beginning alike.
    QTest::newRow("another pattern") << QStringLiteral("flashmate-2020-01-01.log.txt") << true;
    QTest::newRow("another program's file") << QStringLiteral("notes-2020-01-01.log") << true;
}

void SupportLogTest::oldFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);

    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("older line\n");
    }
    ForwardRecorder recorder;
    {
        // Creating the log is the whole action: old files go without a message being logged. In
        // the row for today the log's own file is already there and must survive.
        const SupportLog log(folder.path());
    }
    QCOMPARE(QFileInfo::exists(path), kept);
}

void SupportLogTest::unwritableFolder()
{
    QTemporaryDir folder;
    // A folder below a plain file cannot be made, not even by root.
    const QString blocker = folder.filePath(QStringLiteral("plain-file"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ForwardRecorder recorder;
    {
        // The recorder was cleared before this and is not cleared again, so the notice the log
        // gives while starting is counted too.
        const SupportLog log(blocker + QStringLiteral("/logs"));
        QVERIFY(!log.errorString().isEmpty());
        qCInfo(lcSample) << "goes nowhere";
        qCWarning(lcSample) << "still reaches standard error";
        // With a file this would stay off the terminal, as the rows of terminal_data() show;
        // without one it has to be passed on or it would be lost.
        qWarning("Qt's own, with no file to take it");
    }
    QStringList messages;
    for (const Forwarded &entry : qAsConst(forwarded))
        messages << entry.message;
    // The notice, the program's warning and Qt's warning, in that order. The info line is dropped,
    // as it is meant for the file alone.
    QCOMPARE(messages.size(), 3);
    QVERIFY2(messages.first().contains(QLatin1String("No support log is written")),
             qPrintable(messages.first()));
    QCOMPARE(messages.at(1), QStringLiteral("still reaches standard error"));
    QCOMPARE(messages.last(), QStringLiteral("Qt's own, with no file to take it"));
}

// Needs no windows, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(SupportLogTest)
#include "tst_supportlog.moc"
