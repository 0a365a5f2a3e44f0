// The main window's form, its construction, its close event and the File
// commands Exit and Close Window.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QMetaMethod>
#include <QTimer>

#include "clientfixture.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "patience.h"
#include "settingsstore.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"
#include "generatedforms.h"

using namespace testsupport;

namespace {


// Looks the action up by object name anywhere under the window, menus included. It gives null when
// no child carries that name.
QAction *action(TimeEntry &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// Turns a menu's actions into their object names in menu order, writing each separator as "-". One
// list comparison then checks both the entries and where the separators fall.
QStringList actionNames(const QList<QAction *> &actions)
{
    QStringList names;
    for (QAction *entry : actions)
        names << (entry->isSeparator() ? QString("-") : entry->objectName());
    return names;
}

// Names each direct item of the layout in index order: a widget or a nested layout by its object
// name, and anything else, such as a spacer, as "spacer". Nested layouts are listed by their own
// calls.
QStringList itemNames(QLayout *layout)
{
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->layout())
            names << item->layout()->objectName();
        else
            names << "spacer";
    }
    return names;
}

} // namespace

// Tests the generated form of the main window and the window's own behaviour. QTest runs the
// private slots in declaration order, calling init before each and cleanup after each. A slot
// ending in _data supplies rows that the slot of the same name reads with QFETCH, and that slot
// runs once per row.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formWindowAndActions();
    void formTexts_data();
    void formTexts();
    void formWidgetTree();
    void formWidgetProperties();
    void formFontSizesAreDrawnAsPixels_data();
    void formFontSizesAreDrawnAsPixels();
    void formMenus();
    void returnInNotesPressesPunch();
    void slotsInTheirOrder();

    void constructionWithoutSocketConnectsNowhere();
    void constructionSetsTheClockBeforeShowing();
    void showDateChoosesDateVisibility_data();
    void showDateChoosesDateVisibility();
    void constructionWithSocketUsesStandardPort();
    void constructionWithSocketFailing();

    void closeEventDisconnectsAndKeepsWindowForReuse();
    void exitEndsTheRunWithoutClosingWindows();
    void closeWindowClosesTheActiveWindow();
    void closeWindowWithNoActiveWindowDoesNothing();
};

void MainWindowTest::init()
{
    // Every test starts from empty settings, so values one test writes, such as lastUser or
    // showDate, cannot change what a later test constructs.
    resetSettings();
}

void MainWindowTest::cleanup()
{
    // Hides every top-level widget so that no window shown by one test stays visible or active
    // into the next. closeWindowWithNoActiveWindowDoesNothing depends on that.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void MainWindowTest::slotsInTheirOrder()
{
    // The window's meta-object carries these slots and no others.
    const QMetaObject &meta = TimeEntry::staticMetaObject;
    QStringList found;
    // Starting at methodOffset skips everything inherited from QMainWindow and its bases, so only
    // methods the window class declares itself are seen, in declaration order. Any of them that is
    // not a slot, a signal for example, fails at once with its signature.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Slot)
            found << QString::fromLatin1(method.methodSignature());
        else
            QFAIL(method.methodSignature().constData());
    }
    // Sixteen signatures in declaration order. Reordering the declarations or changing a parameter
    // type fails the comparison.
    const QStringList expected{"connectToServer(serverInfo,QDialog*)",
                               "on_actionExit_triggered()",
                               "on_actionLogout_triggered()",
                               "on_actionCloseWindow_triggered()",
                               "requestNextPunch()",
                               "on_actionViewNormal_triggered()",
                               "on_actionViewMinimal_triggered()",
                               "on_action_New_Window_triggered()",
                               "updateButton(QString)",
                               "on_bPunch_clicked()",
                               "updateTime()",
                               "on_cbUser_activated(int)",
                               "on_actionAbout_triggered()",
                               "on_actionPreferences_triggered()",
                               "displayError(QAbstractSocket::SocketError)",
                               "recieveData()"};
    QCOMPARE(found, expected);
    // The one slot called from outside the class must be public.
    QCOMPARE(meta.method(meta.indexOfSlot("connectToServer(serverInfo,QDialog*)")).access(),
             QMetaMethod::Public);
    // Starts one past the offset because the first declared method is connectToServer, as the
    // comparison above has already pinned. Every later slot must be private.
    for (int i = meta.methodOffset() + 1; i < meta.methodCount(); ++i)
        QCOMPARE(meta.method(i).access(), QMetaMethod::Private);
}

void MainWindowTest::formWindowAndActions()
{
    // Built and never shown, so the checks read the form's values straight after construction.
    TimeEntry window;
    QCOMPARE(window.objectName(), QString("TimeEntryClass"));
    QCOMPARE(window.size(), QSize(349, 307));
    QCOMPARE(window.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(window.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(window.minimumSize(), QSize(0, 0));
    QVERIFY(!window.isVisible());

    const QStringList names{"actionAbout",       "actionPreferences", "action_New_Window",
                            "actionViewNormal",  "actionViewMinimal", "actionCloseWindow",
                            "actionLogout",      "actionExit"};
    QStringList created;
    // Direct children only, in the order the form creates them. Actions without an object name are
    // skipped, so only those the form named are compared with the list.
    for (QAction *entry : window.findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        if (!entry->objectName().isEmpty())
            created << entry->objectName();
    }
    QCOMPARE(created, names);
    for (const QString &name : names) {
        QAction *entry = action(window, name.toLatin1());
        // Only the two View entries are checkable. About alone takes the About role; the rest keep
        // the default text-heuristic role.
        QCOMPARE(entry->isCheckable(), name.startsWith("actionView"));
        QCOMPARE(entry->menuRole(),
                 name == "actionAbout" ? QAction::AboutRole : QAction::TextHeuristicRole);
    }
    // Normal starts checked and Minimal unchecked.
    QVERIFY(action(window, "actionViewNormal")->isChecked());
    QVERIFY(!action(window, "actionViewMinimal")->isChecked());
}

void MainWindowTest::formTexts_data()
{
    // An empty shortcut builds an empty QKeySequence, so rows for actions without a shortcut check
    // that none is set. Only action rows read this column; the button branch compares with
    // Qt::Key_Enter itself.
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::newRow("about") << "actionAbout" << "About Quorvel Client..." << "";
    QTest::newRow("preferences") << "actionPreferences" << "Preferences..." << "";
    QTest::newRow("new window") << "action_New_Window" << "&New Window" << "Ctrl+N";
    QTest::newRow("normal") << "actionViewNormal" << "Normal" << "";
    QTest::newRow("minimal") << "actionViewMinimal" << "Minimal" << "";
    QTest::newRow("close window") << "actionCloseWindow" << "Close Window" << "Ctrl+W";
    QTest::newRow("logout") << "actionLogout" << "Logout..." << "";
    QTest::newRow("exit") << "actionExit" << "E&xit" << "";
    QTest::newRow("user label") << "label_3" << "User:" << "";
    QTest::newRow("notes label") << "label" << "Notes:" << "";
    QTest::newRow("punch") << "bPunch" << "Punch" << "Enter";
    QTest::newRow("file menu") << "menuFile" << "File" << "";
    QTest::newRow("help menu") << "menuHelp" << "Help" << "";
    QTest::newRow("view menu") << "menuView" << "View" << "";
}

// Picks the comparison by the object's type: actions by text and shortcut, menus by title, labels
// and the button by text. The window title is checked again in every row.
void MainWindowTest::formTexts()
{
    QFETCH(QString, object);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    TimeEntry window;
    QCOMPARE(window.windowTitle(), QString("Quorvel"));
    // Searches recursively, so menus and their actions are found as well as widgets.
    QObject *target = window.findChild<QObject *>(object);
    QVERIFY(target);
    if (auto *entry = qobject_cast<QAction *>(target)) {
        QCOMPARE(entry->text(), text);
        QCOMPARE(entry->shortcut(), QKeySequence(shortcut));
    } else if (auto *menu = qobject_cast<QMenu *>(target)) {
        QCOMPARE(menu->title(), text);
    } else if (auto *label = qobject_cast<QLabel *>(target)) {
        QCOMPARE(label->text(), text);
    } else if (auto *button = qobject_cast<QPushButton *>(target)) {
        QCOMPARE(button->text(), text);
        // Enter, not Return.
        QCOMPARE(button->shortcut(), QKeySequence(Qt::Key_Enter));
    }
}

void MainWindowTest::formWidgetTree()
{
    TimeEntry window;
    QWidget *central = window.centralWidget();
    QCOMPARE(central->objectName(), QString("centralWidget"));
    auto *outer = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QString("verticalLayout_2"));
    QCOMPARE(outer->spacing(), 6);
    QCOMPARE(outer->contentsMargins(), QMargins(11, 11, 11, 11));
    // The outer column runs top to bottom: user row, date-and-clock column, notes row, then the
    // punch button placed directly.
    QCOMPARE(itemNames(outer), (QStringList{"horizontalLayout_2", "verticalLayout",
                                            "horizontalLayout_3", "bPunch"}));

    auto *userRow = central->findChild<QHBoxLayout *>("horizontalLayout_2");
    QCOMPARE(userRow->spacing(), 6);
    QCOMPARE(itemNames(userRow), (QStringList{"label_3", "cbUser"}));
    auto *clockColumn = central->findChild<QVBoxLayout *>("verticalLayout");
    // The clock column alone has no spacing, which keeps the date label tight above the clock; the
    // rows use 6.
    QCOMPARE(clockColumn->spacing(), 0);
    QCOMPARE(itemNames(clockColumn), (QStringList{"lDate", "horizontalLayout"}));
    auto *clockRow = central->findChild<QHBoxLayout *>("horizontalLayout");
    QCOMPARE(clockRow->spacing(), 6);
    QCOMPARE(itemNames(clockRow), QStringList{"lcdTime"});
    auto *notesRow = central->findChild<QHBoxLayout *>("horizontalLayout_3");
    QCOMPARE(notesRow->spacing(), 6);
    QCOMPARE(itemNames(notesRow), (QStringList{"label", "leNotes"}));
    // No item carries an alignment or a stretch factor, so only the widgets' size policies divide
    // the space.
    for (QLayout *layout : {static_cast<QLayout *>(outer), static_cast<QLayout *>(userRow),
                            static_cast<QLayout *>(clockColumn), static_cast<QLayout *>(notesRow)}) {
        for (int i = 0; i < layout->count(); ++i) {
            QCOMPARE(layout->itemAt(i)->alignment(), Qt::Alignment());
            if (auto *box = qobject_cast<QBoxLayout *>(layout))
                QCOMPARE(box->stretch(i), 0);
        }
    }
    // Layouts do not own widgets, so all seven sit directly under the central widget whichever
    // layout holds them.
    for (const char *name : {"label_3", "cbUser", "lDate", "lcdTime", "label", "leNotes", "bPunch"})
        QCOMPARE(window.findChild<QWidget *>(name)->parentWidget(), central);

    QCOMPARE(window.menuBar()->objectName(), QString("menuBar"));
    QCOMPARE(window.statusBar()->objectName(), QString("sbMainStatus"));
    // Each label is the buddy of the field beside it, so a mnemonic on the label moves focus to
    // that field.
    QCOMPARE(widget<QLabel>(&window, "label_3")->buddy(), widget<QWidget>(&window, "cbUser"));
    QCOMPARE(widget<QLabel>(&window, "label")->buddy(), widget<QWidget>(&window, "leNotes"));
}

void MainWindowTest::formWidgetProperties()
{
    TimeEntry window;
    auto *userLabel = widget<QLabel>(&window, "label_3");
    QCOMPARE(userLabel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(userLabel->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    auto *users = widget<QComboBox>(&window, "cbUser");
    QCOMPARE(users->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(users->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    auto *date = widget<QLabel>(&window, "lDate");
    QVERIFY(date->font().bold());
    // Only size and weight are set: the family comes from the parent.
    QCOMPARE(date->font().resolveMask(), uint(QFont::SizeResolved | QFont::WeightResolved));
    // Right-aligned and centred vertically.
    QCOMPARE(date->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    auto *lcd = widget<QLCDNumber>(&window, "lcdTime");
    // The clock may grow vertically into space the rows do not need, and it is never under 75
    // pixels high.
    QCOMPARE(lcd->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(lcd->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(lcd->minimumSize(), QSize(0, 75));
    // Only the size is set on the clock's font; everything else comes from the parent.
    QCOMPARE(lcd->font().resolveMask(), uint(QFont::SizeResolved));
    QCOMPARE(lcd->frameShape(), QFrame::NoFrame);
    QCOMPARE(lcd->lineWidth(), 0);
    QVERIFY(!lcd->smallDecimalPoint());
    QCOMPARE(lcd->segmentStyle(), QLCDNumber::Filled);

    auto *punch = widget<QPushButton>(&window, "bPunch");
    QCOMPARE(punch->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(punch->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(punch->minimumSize(), QSize(0, 75));
    QCOMPARE(punch->font().family(), QString("Lucida Bright"));
    QVERIFY(punch->font().bold());
    // The button is the default one as the form sets it, but it does not become default merely by
    // taking focus.
    QVERIFY(!punch->autoDefault());
    QVERIFY(punch->isDefault());
}

void MainWindowTest::formFontSizesAreDrawnAsPixels_data()
{
    // Sizes as the form gives them: 15 for the date, 24 for the clock, 36 for the punch button.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("date") << "lDate" << 15;
    QTest::newRow("clock") << "lcdTime" << 24;
    QTest::newRow("punch button") << "bPunch" << 36;
}

void MainWindowTest::formFontSizesAreDrawnAsPixels()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    // The form gives points, as drawn where a point is a pixel...
    QMainWindow plain;
    // The bare generated form on a plain QMainWindow shows the numbers the form holds before
    // TimeEntry changes anything.
    Ui_TimeEntryClass form;
    form.setupUi(&plain);
    QCOMPARE(plain.findChild<QWidget *>(name)->font().pointSize(), size);

    // ...and the window draws that many pixels, here at 96 per inch too.
    TimeEntry window;
    QWidget *shown = window.findChild<QWidget *>(name);
    // The arithmetic below assumes 96 logical dots per inch on the test's screen.
    QCOMPARE(shown->logicalDpiY(), 96);
    // The form's number becomes a pixel size. At 96 per inch, 36 pixels is 36 * 72 / 96 = 27
    // points, 15 gives 11.25 and 24 gives 18.
    QCOMPARE(QFontInfo(shown->font()).pixelSize(), size);
    QCOMPARE(shown->font().pointSizeF(), size * 72.0 / 96);
}

void MainWindowTest::formMenus()
{
    TimeEntry window;
    QMenuBar *bar = window.menuBar();
    // Created File, Help, View; shown File, View, Help.
    QStringList created;
    for (QMenu *menu : bar->findChildren<QMenu *>())
        created << menu->objectName();
    QCOMPARE(created, (QStringList{"menuFile", "menuHelp", "menuView"}));
    QStringList shown;
    // Each bar entry is a menu's own action, so menu() gives the menu it opens, read in the order
    // the bar shows them.
    for (QAction *entry : bar->actions())
        shown << entry->menu()->objectName();
    QCOMPARE(shown, (QStringList{"menuFile", "menuView", "menuHelp"}));

    // File keeps the window commands above a separator and Logout and Exit below it. View ends
    // with a separator, and Help has none.
    QCOMPARE(actionNames(bar->findChild<QMenu *>("menuFile")->actions()),
             (QStringList{"action_New_Window", "actionCloseWindow", "-", "actionLogout",
                          "actionExit"}));
    QCOMPARE(actionNames(bar->findChild<QMenu *>("menuView")->actions()),
             (QStringList{"actionViewNormal", "actionViewMinimal", "-"}));
    QCOMPARE(actionNames(bar->findChild<QMenu *>("menuHelp")->actions()),
             (QStringList{"actionAbout", "actionPreferences"}));
}

void MainWindowTest::returnInNotesPressesPunch()
{
    // With lastUser saved as ann, the users answer below makes ann the current entry.
    store().setValue("lastUser", "ann");
    TestServer server;
    TimeEntry window;
    QDialog dialog;
    window.connectToServer(serverInfoFor(server), &dialog);
    // Waits for the two messages the window sends on connecting before answering.
    QVERIFY(server.waitForMessages(2));
    // A punch needs a user shown in the box.
    server.send("users\nann|");
    // Polled because the answer is read from the socket inside the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(widget<QComboBox>(&window, "cbUser")->currentIndex(), 0, kPatienceMs);
    // Shown so the line edit can take focus and receive the key.
    window.show();
    auto *notes = widget<QLineEdit>(&window, "leNotes");
    notes->setFocus();
    // The key is Return, which the button's Enter shortcut does not match.
    QTest::keyClick(notes, Qt::Key_Return);
    QVERIFY(server.waitForMessage("NewPunch"));
}

void MainWindowTest::constructionWithoutSocketConnectsNowhere()
{
    TestServer server;
    TimeEntry window;
    // A window built without a socket counts as running even though it has connected nowhere.
    QVERIFY(window.isRunning());
    QVERIFY(!window.isVisible());
    // A connection attempt would have been made, and waited for, by now.
    QCOMPARE(server.connectionCount(), 0);
}

void MainWindowTest::constructionSetsTheClockBeforeShowing()
{
    // Each check reads a value set during construction, before any show or clock tick. The date
    // replaces the form's placeholder text, the clock has five digits, and the compact label is
    // already filled.
    TimeEntry window;
    auto *date = widget<QLabel>(&window, "lDate");
    QVERIFY(date->text() != QString("TextLabel"));
    QVERIFY(!date->text().isEmpty());
    QVERIFY(widget<QLCDNumber>(&window, "lcdTime")->digitCount() == 5);
    QVERIFY(!compactLabel(window)->text().isEmpty());
}

void MainWindowTest::showDateChoosesDateVisibility_data()
{
    // Absent and true both show the date; only an explicit false hides it.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("visible");
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
}

void MainWindowTest::showDateChoosesDateVisibility()
{
    QFETCH(QVariant, value);
    QFETCH(bool, visible);
    // Absent rows write nothing, so the setting stays missing after init's reset.
    if (value.isValid())
        store().setValue("showDate", value);
    TimeEntry window;
    // Shown first, since isVisible is false for every child of a hidden window.
    window.show();
    QCOMPARE(widget<QLabel>(&window, "lDate")->isVisible(), visible);
}

void MainWindowTest::constructionWithSocketUsesStandardPort()
{
    // The window is expected to connect here, on the standard port, rather than to the peer of the
    // socket it is handed.
    TestServer standard(52284);
    QVERIFY(standard.isListening());
    TestServer other;
    // An open socket to another server, passed to the constructor.
    QTcpSocket existing;
    existing.connectToHost(QHostAddress::LocalHost, other.port());
    QVERIFY(existing.waitForConnected(kPatienceMs));

    // Counts message boxes shown from here on; none should appear.
    BoxAnswerer boxes;
    TimeEntry window(&existing, nullptr);
    QVERIFY(window.isRunning());
    // One message arrives on the standard port and is answered, and it begins with GetUserList and
    // Hostname. The given socket's own peer receives nothing.
    QVERIFY(standard.waitForMessages(1));
    QVERIFY(standard.roundTrip());
    QCOMPARE(standard.requestKeywords(), QStringList{"GetUserList"});
    QVERIFY(standard.received().startsWith("GetUserList|Hostname\n"));
    QCOMPARE(other.received(), QByteArray());
    QVERIFY(!window.isVisible());
    QCOMPARE(boxes.count(), 0);
    // A further window saves nothing.
    QVERIFY(!store().contains("ServerAddress"));
}

void MainWindowTest::constructionWithSocketFailing()
{
    // Nothing listens on the standard port of the test's own network: the
    // attempt is refused.
    {
        // Listening succeeds only if nothing holds the port. The probe is destroyed at the end of
        // the block, so the window's attempt then meets a closed port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 52284));
    }
    TestServer other;
    QTcpSocket existing;
    existing.connectToHost(QHostAddress::LocalHost, other.port());
    QVERIFY(existing.waitForConnected(kPatienceMs));

    BoxAnswerer boxes;
    TimeEntry window(&existing, nullptr);
    // The failed attempt leaves the window not running.
    QVERIFY(!window.isRunning());
    // The boxes appear from the event loop after the refusal arrives, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 2, kPatienceMs);
    // The refusal box comes first, then the window's own.
    QCOMPARE(boxes.boxes().at(0).text, QString("The connection was refused by the peer."));
    const ShownBox own = boxes.boxes().at(1);
    QCOMPARE(own.title, QString());
    QCOMPARE(own.icon, QMessageBox::Critical);
    QCOMPARE(own.text, QString("Unable to connect to server."));
    QCOMPARE(own.informativeText, QString("Check your host name and spelling and try again."));
    QCOMPARE(own.buttons, QStringList{"OK"});
    QVERIFY(own.modal);
    QCOMPARE(other.received(), QByteArray());
    QVERIFY(!window.isVisible());
}

void MainWindowTest::closeEventDisconnectsAndKeepsWindowForReuse()
{
    TestServer server;
    // The GetLogin answer of False is what makes the window show itself here.
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    TimeEntry window;
    QDialog dialog;
    window.connectToServer(serverInfoFor(server), &dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kPatienceMs);

    // close returns true only when the close event was accepted. The window ends hidden, not
    // destroyed, and its connection is dropped.
    QVERIFY(window.close());
    QVERIFY(window.isHidden());
    QVERIFY(server.waitForDisconnect(0));

    // The clock keeps ticking while closed.
    auto *label = compactLabel(window);
    // Overwriting the label and waiting for new text proves that a timer still updates it after
    // the close.
    label->setText("stale");
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != QString("stale"), kPatienceMs);

    // The same window connects again and is shown by the login answer.
    window.connectToServer(serverInfoFor(server), &dialog);
    // The reconnect is the server's second connection. received(1) reads what arrived on it: the
    // same two requests, GetUserList and GetLogin.
    QVERIFY(server.waitForConnections(2));
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kPatienceMs);
    QCOMPARE(server.received(1), QByteArray("GetUserList|GetLogin|"));
}

void MainWindowTest::exitEndsTheRunWithoutClosingWindows()
{
    TimeEntry window;
    window.show();
    bool stillVisible = false;
    // Queued with zero delay so Exit fires inside exec below. stillVisible records the window's
    // state straight after the action returns.
    QTimer::singleShot(0, &window, [&] {
        action(window, "actionExit")->trigger();
        stillVisible = window.isVisible();
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // Ends the loop with 7 if Exit does not, so a failure shows as a wrong result instead of a
    // hang. The timer lives on the stack and cannot reach a later test.
    connect(&failsafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    failsafe.start(5000);
    const int result = QCoreApplication::exec();
    // A result of 0 shows that Exit ended the loop, and the window stayed visible both at once and
    // after the loop.
    QCOMPARE(result, 0);
    QVERIFY(stillVisible);
    QVERIFY(window.isVisible());
}

void MainWindowTest::closeWindowClosesTheActiveWindow()
{
    TimeEntry first;
    TimeEntry second;
    first.show();
    second.show();
    // The waits let the window system expose and activate the second window, since activation is
    // asynchronous.
    QVERIFY(QTest::qWaitForWindowExposed(&second, kPatienceMs));
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second, kPatienceMs));

    // Triggered from the first window, yet the second, the active one, is hidden. The command acts
    // on whichever window is active, not on the window that owns the action.
    action(first, "actionCloseWindow")->trigger();
    QVERIFY(second.isHidden());
    QVERIFY(first.isVisible());
}

void MainWindowTest::closeWindowWithNoActiveWindowDoesNothing()
{
    TimeEntry window;
    // Nothing is shown in this test and cleanup hid earlier windows, so there is no active window.
    // The trigger leaves the window as it was.
    QVERIFY(!QApplication::activeWindow());
    action(window, "actionCloseWindow")->trigger();
    QVERIFY(window.isHidden());
}

QUORVEL_TEST_MAIN_OWN_NETWORK(MainWindowTest)
#include "tst_mainwindow.moc"
