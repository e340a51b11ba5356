/*
 * Builds the main window and checks its form: which named objects exist and under which parent,
 * their texts, the rows of the grid, the focus order, menus and shortcuts, and the values shown at
 * start-up. Each test function and each data row gets a fresh window from init(), made with
 * isolated settings and a fake scanner. Widgets are found by object name through child(), and
 * describe() turns layout items into text, so that a whole row can be compared at once. The data
 * functions spell out the expected form, so a change to the form has to be repeated there.
 */
#include "fakedevicescanner.h"
#include "isolatedsettings.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "servicestatuslabel.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

// Null when no descendant has both this name and the type T, so the result has to be checked where
// the name might be missing. A name found with another type counts as missing too, which
// startUpState() relies on to tell labels from line edits.
template<typename T>
T *child(QObject *root, const QString &name)
{
    return root->findChild<T *>(name, Qt::FindChildrenRecursively);
}

QString policyName(QSizePolicy::Policy policy)
{
    return QString::fromLatin1(QMetaEnum::fromType<QSizePolicy::Policy>().valueToKey(policy));
}

// A widget or layout by its object name, a spacer by its size hint and size policies.
QString describe(QLayoutItem *item)
{
    // A QLayoutItem answers null to the kinds it isn't, so the first answer that isn't null
    // decides. Widgets and nested layouts need an object name, or they come out as an empty
    // string.
    if (QWidget *widget = item->widget())
        return widget->objectName();
    if (QLayout *layout = item->layout())
        return layout->objectName();
    if (QSpacerItem *spacer = item->spacerItem()) {
        // Gives for example spacer 40x20 Expanding/Minimum: width and height of the size hint,
        // then the horizontal and the vertical policy. gridRows_data() writes its spacers in this
        // same form, so the two have to change together.
        return QStringLiteral("spacer %1x%2 %3/%4")
            .arg(spacer->sizeHint().width())
            .arg(spacer->sizeHint().height())
            .arg(policyName(spacer->sizePolicy().horizontalPolicy()),
                 policyName(spacer->sizePolicy().verticalPolicy()));
    }
    return QStringLiteral("?");
}

} // namespace

class TestMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void objects_data();
    void objects();
    void texts_data();
    void texts();
    void gridRows_data();
    void gridRows();
    void gridFrame();
    void fixedSizeAndTitle();
    void lineEdits_data();
    void lineEdits();
    void lockedLabelFont();
    void focusChain();
    void tabOrder();
    void menusAndBars();
    void longServiceFaultElided_data();
    void longServiceFaultElided();
    void shortcuts_data();
    void shortcuts();
    void exitClosesWindow();
    void aboutBox();
    void startUpState();

private:
    // Returns the result instead of checking it, because a QVERIFY here would leave this helper
    // and not the test that called it; callers wrap it in QVERIFY.
    bool showActive();

    IsolatedSettings settings; // before any window: the real settings are never read
    FakeDeviceScanner devices;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowForm::init()
{
    window = std::make_unique<MainWindow>(devices);
}

void TestMainWindowForm::cleanup()
{
    window.reset();
}

bool TestMainWindowForm::showActive()
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
}

void TestMainWindowForm::objects_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    // The object's name doubles as the tag of the data row, and objects() reads it back from
    // there; names must therefore be unique in this table.
    const auto row = [](const char *name, const char *className, const char *parentName) {
        QTest::newRow(name) << QString::fromLatin1(className) << QString::fromLatin1(parentName);
    };
    row("action_Open", "QAction", "MainWindow");
    row("action_Exit", "QAction", "MainWindow");
    row("action_About", "QAction", "MainWindow");
    row("action_UpdateHistory", "QAction", "MainWindow");
    row("action_OpenSupportFolder", "QAction", "MainWindow");
    row("action_CopySupportInformation", "QAction", "MainWindow");
    row("centralWidget", "QWidget", "MainWindow");
    // A nested layout has the layout around it as its QObject parent, so the chain runs from
    // centralWidget over gridLayout_2 and gridLayout to the single rows.
    row("gridLayout_2", "QGridLayout", "centralWidget");
    row("gridLayout", "QGridLayout", "gridLayout_2");
    for (const char *layout : {"horizontalLayout", "horizontalLayout_2", "horizontalLayout_3",
                               "horizontalLayout_4", "horizontalLayout_5", "horizontalLayout_6",
                               "horizontalLayout_7", "horizontalLayout_8", "horizontalLayout_9"}) {
        row(layout, "QHBoxLayout", "gridLayout");
    }
    row("horizontalLayout_10", "QHBoxLayout", "gridLayout_2");
    // Widgets belong to the widget that carries the layout, however deep they sit in nested
    // layouts, so their parent is centralWidget and not the row's layout.
    for (const char *label : {"label", "label_2", "label_3", "label_4", "label_5", "label_6",
                              "label_7", "label_8", "label_9", "label_10", "label_11",
                              "lbl_Artikelnr", "lbl_SWVersion", "lbl_SN", "lbl_SW1", "lbl_SW2",
                              "lbl_Locked", "lbl_OnlineSW", "lbl_LastUpdateNotice"}) {
        row(label, "QLabel", "centralWidget");
    }
    for (const char *edit : {"lineEdit_VIN", "lineEdit_PN1", "lineEdit_PN2", "lineEdit_modstat"})
        row(edit, "QLineEdit", "centralWidget");
    row("button_OnlineUpdatepushButton", "QPushButton", "centralWidget");
    row("button_RestoreKeptDataFile", "QToolButton", "centralWidget");
    row("menuBar", "QMenuBar", "MainWindow");
    row("menu_File", "QMenu", "menuBar");
    row("menu_Tools", "QMenu", "menuBar");
    row("menuAbout", "QMenu", "menuBar");
    row("mainToolBar", "QToolBar", "MainWindow");
    row("statusBar", "QStatusBar", "MainWindow");
}

void TestMainWindowForm::objects()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    const QList<QObject *> found = window->findChildren<QObject *>(name);
    // Exactly one: this catches both a missing object and a second one with the same name, which a
    // lookup by name could confuse with the first.
    QCOMPARE(found.size(), 1);
    // Compares the exact class, so an object of a derived class would fail here although child()
    // would find it as the base class.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
    QVERIFY(found.first()->parent());
    QCOMPARE(found.first()->parent()->objectName(), parentName);
}

void TestMainWindowForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("value");

    // Converts the value from Latin-1, one character per byte, which suits plain ASCII texts. The
    // entry with an ellipsis is added by hand below, through fromUtf8().
    const auto row = [](const char *name, const char *property, const char *value) {
        QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(property)
                            << QString::fromLatin1(value);
    };
    row("label", "text", "Article-ID");
    row("label_6", "text", "Software-Version:");
    row("label_3", "text", "VIN:");
    row("label_5", "text", "Serialnumber:");
    row("label_7", "text", "PN1:");
    row("label_9", "text", "SW:");
    row("label_11", "text", "PN2:");
    row("label_2", "text", "SW:");
    row("label_4", "text", "Successfully coded and locked");
    row("label_10", "text", "State-Flags:");
    row("label_8", "text", "Available Update (Online)");
    row("button_OnlineUpdatepushButton", "text", "Start Online-Update");
    row("lineEdit_modstat", "inputMask", "");
    row("menu_File", "title", "&File");
    row("menuAbout", "title", "&Help");
    row("menu_Tools", "title", "&Tools");
    row("action_Open", "text", "&Open");
    row("action_Exit", "text", "E&xit");
    row("action_About", "text", "&About");
    row("action_OpenSupportFolder", "text", "Open Support Folder");
    row("action_CopySupportInformation", "text", "Copy Support Information");
    QTest::newRow("action_UpdateHistory") << QStringLiteral("action_UpdateHistory")
                                          << QByteArray("text")
                                          << QString::fromUtf8("Update &History…");
}

void TestMainWindowForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, value);

    QObject *object = child<QObject>(window.get(), name);
    QVERIFY(object);
    const QVariant actual = object->property(property.constData());
    // An unknown property gives an invalid QVariant, which toString() turns into an empty string.
    // Without this check the empty inputMask of lineEdit_modstat would pass even if the property
    // didn't exist.
    QVERIFY(actual.isValid());
    QCOMPARE(actual.toString(), value);
}

void TestMainWindowForm::gridRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("items");

    const QString wide = QStringLiteral("spacer 40x20 Expanding/Minimum");
    QTest::newRow("Article-ID") << 0 << "horizontalLayout"
                                << QStringList{"label", "lbl_Artikelnr"};
    QTest::newRow("Software-Version") << 1 << "horizontalLayout_7"
                                      << QStringList{"label_6", "lbl_SWVersion"};
    QTest::newRow("VIN") << 2 << "horizontalLayout_2"
                         << QStringList{"label_3", wide, "lineEdit_VIN"};
    QTest::newRow("Serialnumber") << 3 << "horizontalLayout_3"
                                  << QStringList{"label_5", "lbl_SN"};
    QTest::newRow("PN1") << 4 << "horizontalLayout_4"
                         << QStringList{"label_7", "lineEdit_PN1", "label_9", "lbl_SW1"};
    QTest::newRow("PN2") << 5 << "horizontalLayout_5"
                         << QStringList{"label_11", "lineEdit_PN2", "label_2", "lbl_SW2"};
    QTest::newRow("locked") << 6 << "horizontalLayout_6" << QStringList{"label_4", "lbl_Locked"};
    QTest::newRow("State-Flags")
        << 7 << "horizontalLayout_9"
        << QStringList{"label_10", "spacer 60x20 Preferred/Minimum", "lineEdit_modstat"};
    QTest::newRow("Available Update")
        << 8 << "horizontalLayout_8"
        << QStringList{"label_8", wide, "lbl_OnlineSW", wide, "button_OnlineUpdatepushButton"};
}

void TestMainWindowForm::gridRows()
{
    QFETCH(int, row);
    QFETCH(QString, layout);
    QFETCH(QStringList, items);

    auto *grid = child<QGridLayout>(window.get(), QStringLiteral("gridLayout"));
    QVERIFY(grid);
    // Nine items in nine rows of one column, so with the nine data rows no grid row goes
    // unchecked. A new row in the form needs new counts here and a new entry in gridRows_data().
    QCOMPARE(grid->count(), 9);
    QCOMPARE(grid->rowCount(), 9);
    QCOMPARE(grid->columnCount(), 1);

    QLayoutItem *item = grid->itemAtPosition(row, 0);
    QVERIFY(item);
    QVERIFY(item->layout());
    QCOMPARE(item->layout()->objectName(), layout);
    // getItemPosition() fills in four values, of which the spans are checked: a row that reached
    // over a second one would still be found at its position. A span that starts at 0 fails the
    // check if nothing is written.
    int gridRow = -1;
    int column = -1;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(item->layout()), &gridRow, &column, &rowSpan, &columnSpan);
    QCOMPARE(rowSpan, 1);
    QCOMPARE(columnSpan, 1);

    auto *rowLayout = qobject_cast<QHBoxLayout *>(item->layout());
    QVERIFY(rowLayout);
    QCOMPARE(rowLayout->spacing(), 6);
    QStringList actual;
    for (int i = 0; i < rowLayout->count(); ++i)
        actual << describe(rowLayout->itemAt(i));
    QCOMPARE(actual, items);
}

void TestMainWindowForm::gridFrame()
{
    QCOMPARE(window->centralWidget(),
             child<QWidget>(window.get(), QStringLiteral("centralWidget")));
    auto *outer = qobject_cast<QGridLayout *>(window->centralWidget()->layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QStringLiteral("gridLayout_2"));
    QCOMPARE(outer->spacing(), 6);
    QCOMPARE(outer->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(outer->count(), 2);
    QVERIFY(outer->itemAtPosition(0, 0));
    QCOMPARE(describe(outer->itemAtPosition(0, 0)), QStringLiteral("gridLayout"));
    // Below the data: the notice of a last update that did not complete, hidden until then.
    QVERIFY(outer->itemAtPosition(1, 0));
    auto *notice = qobject_cast<QHBoxLayout *>(outer->itemAtPosition(1, 0)->layout());
    QVERIFY(notice);
    QCOMPARE(notice->objectName(), QStringLiteral("horizontalLayout_10"));
    QCOMPARE(notice->count(), 2);
    QCOMPARE(describe(notice->itemAt(0)), QStringLiteral("lbl_LastUpdateNotice"));
    QCOMPARE(describe(notice->itemAt(1)), QStringLiteral("button_RestoreKeptDataFile"));
    QCOMPARE(child<QGridLayout>(window.get(), QStringLiteral("gridLayout"))->spacing(), 6);
}

void TestMainWindowForm::fixedSizeAndTitle()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Brevant Flashmate"));
    // Equal minimum and maximum fix the size. It is checked again once the window is on screen,
    // where a layout that needs more room would show.
    QCOMPARE(window->minimumSize(), QSize(600, 350));
    QCOMPARE(window->maximumSize(), QSize(600, 350));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(600, 350));
}

void TestMainWindowForm::lineEdits_data()
{
    QTest::addColumn<QSizePolicy::Policy>("horizontalPolicy");
    QTest::newRow("lineEdit_VIN") << QSizePolicy::MinimumExpanding;
    QTest::newRow("lineEdit_PN1") << QSizePolicy::Preferred;
    QTest::newRow("lineEdit_PN2") << QSizePolicy::Preferred;
    QTest::newRow("lineEdit_modstat") << QSizePolicy::MinimumExpanding;
}

void TestMainWindowForm::lineEdits()
{
    QFETCH(QSizePolicy::Policy, horizontalPolicy);
    auto *edit = child<QLineEdit>(window.get(), QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(edit);
    // The fields show values and look like labels, with no frame and no typing, but their text can
    // still be selected and they can take the focus, as focusChain() expects.
    QVERIFY(edit->isReadOnly());
    QVERIFY(!edit->hasFrame());
    QCOMPARE(edit->sizePolicy().horizontalPolicy(), horizontalPolicy);
    QCOMPARE(edit->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

void TestMainWindowForm::lockedLabelFont()
{
    auto *locked = child<QLabel>(window.get(), QStringLiteral("lbl_Locked"));
    QVERIFY(locked);
    QCOMPARE(locked->font().pointSize(), 12);
    QVERIFY(locked->font().bold());
    QCOMPARE(locked->font().weight(), int(QFont::Bold));
    // Only the value of the locked flag stands out.
    QVERIFY(!child<QLabel>(window.get(), QStringLiteral("label_4"))->font().bold());
}

// The chain follows the form from the top down; the update button starts disabled, but it
// keeps its place in the chain.
void TestMainWindowForm::focusChain()
{
    QWidget *central = window->centralWidget();
    QStringList chain;
    // The focus chain is a ring through the window's widgets, so the walk starts after the window
    // and stops when it comes round to it. It also passes children that can't take the focus and
    // widgets outside the central one, which the condition leaves out.
    for (QWidget *w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain()) {
        if (central->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            chain << w->objectName();
    }
    // The restore button is hidden at this point, but a hidden widget keeps its place in the chain
    // too.
    QCOMPARE(chain, (QStringList{"lineEdit_VIN", "lineEdit_PN1", "lineEdit_PN2",
                                 "lineEdit_modstat", "button_OnlineUpdatepushButton",
                                 "button_RestoreKeptDataFile"}));
}

void TestMainWindowForm::tabOrder()
{
    // Tab passes over disabled widgets, and the update button starts disabled; without this the
    // fourth step would land elsewhere.
    child<QPushButton>(window.get(), QStringLiteral("button_OnlineUpdatepushButton"))
        ->setEnabled(true);
    // Keyboard focus goes to an active window, so the window has to be active before setFocus()
    // can be seen in focusWidget().
    QVERIFY(showActive());
    auto *vin = child<QLineEdit>(window.get(), QStringLiteral("lineEdit_VIN"));
    vin->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), vin);

    QStringList visited;
    // Four steps from the VIN field reach the other four stops. The restore button from
    // focusChain() isn't among them, as it is hidden.
    for (int i = 0; i < 4; ++i) {
        // The key goes to the widget that has the focus now, so each step starts from where the
        // one before ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"lineEdit_PN1", "lineEdit_PN2", "lineEdit_modstat",
                                   "button_OnlineUpdatepushButton"}));
}

void TestMainWindowForm::menusAndBars()
{
    auto *bar = child<QMenuBar>(window.get(), QStringLiteral("menuBar"));
    auto *file = child<QMenu>(window.get(), QStringLiteral("menu_File"));
    auto *tools = child<QMenu>(window.get(), QStringLiteral("menu_Tools"));
    auto *help = child<QMenu>(window.get(), QStringLiteral("menuAbout"));
    QVERIFY(bar && file && tools && help);
    QCOMPARE(window->menuBar(), bar);
    // Compares pointers in order, so this fixes both the set of menus and their sequence from left
    // to right.
    QCOMPARE(bar->actions(), (QList<QAction *>{file->menuAction(), tools->menuAction(),
                                               help->menuAction()}));
    QCOMPARE(tools->actions(), QList<QAction *>{child<QAction>(
                                   window.get(), QStringLiteral("action_UpdateHistory"))});

    const QList<QAction *> fileActions = file->actions();
    // The separator counts as an action as well, which makes five entries out of four commands;
    // the Help menu comes to four in the same way.
    QCOMPARE(fileActions.size(), 5);
    QCOMPARE(fileActions.at(0), child<QAction>(window.get(), QStringLiteral("action_Open")));
    QCOMPARE(fileActions.at(1),
             child<QAction>(window.get(), QStringLiteral("action_OpenUpdateFolder")));
    QCOMPARE(fileActions.at(1)->text(), QStringLiteral("Open Update Folder…"));
    QCOMPARE(fileActions.at(2),
             child<QAction>(window.get(), QStringLiteral("action_RestoreKeptDataFile")));
    QVERIFY(fileActions.at(3)->isSeparator());
    QCOMPARE(fileActions.at(4), child<QAction>(window.get(), QStringLiteral("action_Exit")));
    const QList<QAction *> helpActions = help->actions();
    QCOMPARE(helpActions.size(), 4);
    QCOMPARE(helpActions.at(0),
             child<QAction>(window.get(), QStringLiteral("action_OpenSupportFolder")));
    QCOMPARE(helpActions.at(1),
             child<QAction>(window.get(), QStringLiteral("action_CopySupportInformation")));
    QVERIFY(helpActions.at(2)->isSeparator());
    QCOMPARE(helpActions.at(3), child<QAction>(window.get(), QStringLiteral("action_About")));

    auto *toolBar = child<QToolBar>(window.get(), QStringLiteral("mainToolBar"));
    QVERIFY(toolBar);
    QCOMPARE(window->toolBarArea(toolBar), Qt::TopToolBarArea);
    QVERIFY(toolBar->actions().isEmpty());

    auto *status = child<QStatusBar>(window.get(), QStringLiteral("statusBar"));
    QCOMPARE(window->statusBar(), status);
    QVERIFY(status->currentMessage().isEmpty());
}

void TestMainWindowForm::longServiceFaultElided_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("fits");
    QTest::newRow("short") << "Update service: connected" << true;
    QTest::newRow("the service's name not found")
        << "Update service: the service's name updates.invalid was not found. Check the network "
           "connection and the service address."
        << false;
}

// The window keeps its fixed width whatever the service's fault says; a line that doesn't fit
// is cut with an ellipsis where it is painted, and the whole of it stays the tool tip.
void TestMainWindowForm::longServiceFaultElided()
{
    QFETCH(QString, line);
    QFETCH(bool, fits);
    auto *status = child<ServiceStatusLabel>(window.get(), QStringLiteral("serviceStatus"));
    QVERIFY(status);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    status->showState(line);
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), QSize(600, 350));
    QVERIFY(status->geometry().right() < window->width());
    // text() and the tool tip keep the full line; what is cut is the painted text alone, which
    // shownText() returns.
    QCOMPARE(status->text(), line);
    QCOMPARE(status->toolTip(), line);
    if (fits) {
        QCOMPARE(status->shownText(), line);
    } else {
        const QString shown = status->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        // Without its last character, the ellipsis, the painted text has to be a beginning of the
        // line: the cut is at the end, not in the middle.
        QVERIFY2(line.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(status->fontMetrics().horizontalAdvance(shown)
                <= status->contentsRect().width());
    }
}

void TestMainWindowForm::shortcuts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("shortcut");

    // Open has the platform's own key for it.
    QTest::newRow("Open") << "action_Open"
                          << QKeySequence::keyBindings(QKeySequence::Open).value(0);
    QTest::newRow("Alt+X") << "action_Exit" << QKeySequence(Qt::ALT | Qt::Key_X);
    QTest::newRow("F1") << "action_About" << QKeySequence(Qt::Key_F1);
}

// Each shortcut works from anywhere in the window, here from a value field.
void TestMainWindowForm::shortcuts()
{
    QFETCH(QString, action);
    QFETCH(QKeySequence, shortcut);

    auto *target = child<QAction>(window.get(), action);
    QVERIFY(target);
    // value(0) gives an empty sequence on a platform that has no key for Open. The test stops here
    // in that case, as two empty shortcuts would compare equal below.
    QVERIFY(!shortcut.isEmpty());
    QCOMPARE(target->shortcut(), shortcut);

    QVERIFY(showActive());
    auto *field = child<QLineEdit>(window.get(), QStringLiteral("lineEdit_PN1"));
    // The focus is in a text field, which could take the key for itself; the shortcut has to get
    // through from there and trigger the action exactly once.
    field->setFocus();
    QSignalSpy triggered(target, &QAction::triggered);
    ModalAnswerer answerer; // Open shows the file dialog (no dongle), About its box
    // Runs before the keys are sent: a modal window opened by the action would otherwise block
    // keySequence().
    answerer.start();
    QTest::keySequence(field, shortcut);
    answerer.stop();
    QCOMPARE(triggered.count(), 1);
}

void TestMainWindowForm::exitClosesWindow()
{
    QVERIFY(showActive());
    QTest::keyClick(window.get(), Qt::Key_X, Qt::AltModifier);
    QTRY_VERIFY(!window->isVisible());
    // Closing it ends the program's event loop: it is a window that quits the application.
    QVERIFY(window->testAttribute(Qt::WA_QuitOnClose));
    // Two conditions work together: the window has to count towards quitting, and the application
    // has to quit when the last such window closes.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

void TestMainWindowForm::aboutBox()
{
    QVERIFY(showActive());
    ModalAnswerer answerer;
    answerer.start();
    QTest::keyClick(window.get(), Qt::Key_F1);
    answerer.stop();

    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen.first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.parent, window.get());
    QVERIFY2(box.text.contains(
                 QLatin1String("<center><b>brvFlashmate v 1.0.2.0</b></center>")),
             qPrintable(box.text));
    QCOMPARE(box.iconPixmap.size(), QSize(128, 128));
    // Compared as images because that checks the pixels; QPixmap has no such comparison of its
    // own.
    QCOMPARE(box.iconPixmap.toImage(), QPixmap(QStringLiteral(":/brvDongle.png")).toImage());
    QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMainWindowForm::startUpState()
{
    auto *button = child<QPushButton>(window.get(),
                                      QStringLiteral("button_OnlineUpdatepushButton"));
    QVERIFY(!button->isEnabled());

    // Looks for a label first and falls back to a line edit, so one helper serves both kinds of
    // value field. The name has to belong to one of the two.
    const auto text = [this](const char *name) {
        const QString objectName = QString::fromLatin1(name);
        if (auto *label = child<QLabel>(window.get(), objectName))
            return label->text();
        return child<QLineEdit>(window.get(), objectName)->text();
    };
    QCOMPARE(text("lbl_Locked"), QStringLiteral("<font color=green>No</font>"));
    // Nothing has been opened yet, so the text values are empty, while the versions and the flags
    // stand at zero rather than blank.
    QCOMPARE(text("lbl_Artikelnr"), QString());
    QCOMPARE(text("lbl_SWVersion"), QStringLiteral("0.00"));
    QCOMPARE(text("lineEdit_VIN"), QString());
    QCOMPARE(text("lbl_SN"), QString());
    QCOMPARE(text("lineEdit_PN1"), QString());
    QCOMPARE(text("lbl_SW1"), QStringLiteral("0[0] / 0[0]"));
    QCOMPARE(text("lineEdit_PN2"), QString());
    QCOMPARE(text("lbl_SW2"), QStringLiteral("0[0] / 0[0]"));
    QCOMPARE(text("lineEdit_modstat"), QStringLiteral("00000000:00000000:00000000"));
    QCOMPARE(text("lbl_OnlineSW"), QString());
    QVERIFY(!child<QLabel>(window.get(), QStringLiteral("lbl_LastUpdateNotice"))
                 ->isVisibleTo(window.get()));
    QVERIFY(!child<QWidget>(window.get(), QStringLiteral("button_RestoreKeptDataFile"))
                 ->isVisibleTo(window.get()));
}

// Provides main() with a QApplication, which the widgets need. The moc file is included after it
// because a class with Q_OBJECT that is declared in a .cpp file needs its generated code in the
// same file.
QTEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
