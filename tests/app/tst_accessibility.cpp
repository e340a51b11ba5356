// What a screen reader and the keyboard find: every control of the main window, the history
// dialog and the progress window has an accessible name, and Tab goes through them in the
// order they are read, row by row from the top, left to right within a row.
#include "fakedevicescanner.h"
#include "historydialog.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "updateprogressbar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

QString describe(const QWidget *widget)
{
    return widget->objectName().isEmpty()
               ? QString::fromLatin1(widget->metaObject()->className())
               : widget->objectName();
}

// The widgets that Tab reaches in `window`, in the order of its focus chain. Hidden ones take
// no part; disabled ones keep their place for when they are enabled.
QList<QWidget *> tabChain(QWidget *window)
{
    QList<QWidget *> chain;
    for (QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus)
            && w->isVisibleTo(window))
            chain << w;
    }
    return chain;
}

// What assistive technology hears as the widget's name: its own, or its caption.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QRect placeIn(QWidget *window, const QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Whether `a` is read before `b`: a row higher up, or further left within the same row.
bool readBefore(const QRect &a, const QRect &b)
{
    if (a.bottom() < b.top())
        return true;
    if (b.bottom() < a.top())
        return false;
    return a.left() < b.left();
}

// Every control named, and the chain in reading order; a text naming the first fault, or
// empty.
QString faultsOf(QWidget *window)
{
    const QList<QWidget *> chain = tabChain(window);
    if (chain.size() < 2)
        return QStringLiteral("only %1 control(s) in the tab chain").arg(chain.size());
    for (QWidget *widget : chain) {
        if (accessibleName(widget).trimmed().isEmpty())
            return QStringLiteral("%1 has no accessible name").arg(describe(widget));
    }
    for (int i = 1; i < chain.size(); ++i) {
        const QRect before = placeIn(window, chain.at(i - 1));
        const QRect after = placeIn(window, chain.at(i));
        if (!readBefore(before, after)) {
            return QStringLiteral("Tab goes from %1 at (%2,%3) to %4 at (%5,%6)")
                .arg(describe(chain.at(i - 1)))
                .arg(before.left())
                .arg(before.top())
                .arg(describe(chain.at(i)))
                .arg(after.left())
                .arg(after.top());
        }
    }
    return QString();
}

} // namespace

class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainWindow_data();
    void mainWindow();
    void historyDialog();
    void progressWindow();
    void checksFindFaults_data();
    void checksFindFaults();

private:
    IsolatedSettings settings;
    FakeDeviceScanner devices;
    std::unique_ptr<MainWindow> window;
};

void tst_Accessibility::init()
{
    window = std::make_unique<MainWindow>(devices);
}

void tst_Accessibility::cleanup()
{
    window.reset();
}

void tst_Accessibility::mainWindow_data()
{
    QTest::addColumn<bool>("noticeShown");
    QTest::newRow("as it starts") << false;
    // The notice of an update that did not complete brings the restore button.
    QTest::newRow("with the notice") << true;
}

void tst_Accessibility::mainWindow()
{
    QFETCH(bool, noticeShown);
    window->findChild<QPushButton *>(QStringLiteral("button_OnlineUpdatepushButton"))
        ->setEnabled(true);
    if (noticeShown) {
        auto *notice = window->findChild<QLabel *>(QStringLiteral("lbl_LastUpdateNotice"));
        notice->setText(QStringLiteral("The last update of this dongle did not complete."));
        notice->show();
        window->findChild<QWidget *>(QStringLiteral("button_RestoreKeptDataFile"))->show();
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const QString faults = faultsOf(window.get());
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(tabChain(window.get()).size(), noticeShown ? 6 : 5);
}

void tst_Accessibility::historyDialog()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HistoryDialog dialog(folder.filePath(QStringLiteral("history.sqlite")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QString faults = faultsOf(&dialog);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(tabChain(&dialog).first(), dialog.serialFilter);
}

void tst_Accessibility::progressWindow()
{
    // No manifest: the press sends nothing, but the window of its lines opens.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_button_OnlineUpdatepushButton_clicked"));
    QMessageBox *box = window->progressBox;
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));

    const QString faults = faultsOf(box);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    // The button stands above the lines.
    auto *lines = box->findChild<QTextBrowser *>(QStringLiteral("HRStatusMessages"));
    QCOMPARE(tabChain(box), (QList<QWidget *>{box->button(QMessageBox::Ok), lines}));
    // Its button's caption does not say that closing cancels.
    QVERIFY(!box->button(QMessageBox::Ok)->accessibleDescription().isEmpty());
    QVERIFY(!accessibleName(window->progressBar).isEmpty());
}

// The checks find the faults they are there for, on a form of three fields one above the
// other.
void tst_Accessibility::checksFindFaults_data()
{
    QTest::addColumn<bool>("tabGoesUp");
    QTest::addColumn<bool>("nameless");
    QTest::addColumn<QString>("fault");

    QTest::newRow("as it should be") << false << false << QString();
    QTest::newRow("Tab goes up") << true << false
                                 << QStringLiteral("Tab goes from bottom at (10,90) to middle");
    QTest::newRow("field without a name") << false << true
                                          << QStringLiteral("bottom has no accessible name");
}

void tst_Accessibility::checksFindFaults()
{
    QFETCH(bool, tabGoesUp);
    QFETCH(bool, nameless);
    QFETCH(QString, fault);

    QWidget form;
    form.resize(200, 120);
    QList<QLineEdit *> fields;
    for (const char *name : {"top", "middle", "bottom"}) {
        auto *field = new QLineEdit(&form);
        field->setObjectName(QString::fromLatin1(name));
        field->setAccessibleName(QString::fromLatin1(name));
        field->setGeometry(10, 10 + 40 * int(fields.size()), 100, 20);
        fields << field;
    }
    if (nameless)
        fields.at(2)->setAccessibleName(QString());
    if (tabGoesUp)
        QWidget::setTabOrder(fields.at(2), fields.at(1));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QString found = faultsOf(&form);
    QVERIFY2(fault.isEmpty() ? found.isEmpty() : found.startsWith(fault), qPrintable(found));
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
