// New Window, Logout, About and Preferences, and how long the windows made at
// run time live. Runs on two offscreen screens, the second one below a
// 22-pixel menu bar, so the placement rule meets an area that does not start
// at the origin.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontComboBox>
#include <QLCDNumber>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include "clientfixture.h"
#include "patience.h"
#include "shownwindow.h"
#include "dialogdriver.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "ownnetwork.h"
#include "preferences.h"
#include "residentmemory.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "settingsstore.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

// The port that New Window connects to. Tests that expect New Window to succeed open a TestServer
// here. The failure test first checks that nothing listens on it.
constexpr quint16 kStandardPort = 52284;
// The available area of the first offscreen screen, as written to the screen config in main().
// initTestCase() compares it with what Qt reports.
const QRect kFirstScreen(0, 0, 1024, 768);
// The second screen's area starts at y 22, not 0. Its height is 878, so the bottom edge is at 900
// while the placement limit tested below is 878.
const QRect kSecondScreen(1024, 22, 1440, 878);


// Looks the action up by object name among the window's children. Returns null when no child has
// that name.
QAction *action(TimeEntry &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// Walks each top-level menu of the compact window's menu bar and matches the visible item text
// exactly, mnemonic ampersand included, as in "&New Window". Returns null if the menu widget is
// not a QMenuBar or no item matches.
QAction *compactAction(TimeEntry &window, const QString &text)
{
    auto *bar = qobject_cast<QMenuBar *>(compactWindow(window)->menuWidget());
    if (!bar)
        return nullptr;
    for (QAction *entry : bar->actions()) {
        for (QAction *item : entry->menu()->actions()) {
            if (item->text() == text)
                return item;
        }
    }
    return nullptr;
}

// Every top-level TimeEntry, hidden ones included, so windows waiting for a login answer or
// already closed are counted too.
QList<TimeEntry *> mainWindows()
{
    QList<TimeEntry *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<TimeEntry *>(widget))
            windows << window;
    }
    return windows;
}

// The main windows that are not in `known`.
QList<TimeEntry *> newWindows(const QList<TimeEntry *> &known)
{
    // Compares pointers only. A window deleted and another made at the same address between the
    // two snapshots would not be told apart.
    QList<TimeEntry *> found;
    for (TimeEntry *window : mainWindows()) {
        if (!known.contains(window))
            found << window;
    }
    return found;
}

// Top-level widgets of any class that are visible, so dialogs and plain bystander widgets are
// counted along with main windows.
QList<QWidget *> visibleWindows()
{
    QList<QWidget *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            shown << widget;
    }
    return shown;
}

// Tries to bind localhost on the standard port. The probe closes when it goes out of scope, so
// true means nothing was listening and a client connection there is refused.
bool standardPortIsFree()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, kStandardPort);
}

// The wall clock of these tests: 10:08:31 rounds to 10:15, and an odd second
// shows the colon.
const QDateTime kNow(QDate(2011, 5, 3), QTime(10, 8, 31));

// The short system-locale date of kNow plus a space. This is the prefix the compact clock label
// shows while the date display is on.
QString datePrefix()
{
    return QLocale::system().toString(kNow.date(), QLocale::ShortFormat) + " ";
}



// "OUT" on a button dressed like `like` (its style sheet included).
QSize outHint(QPushButton *like, const QFont &font)
{
    // A throwaway button with the same font and style sheet as the compact button. Its size hint
    // is what "OUT" needs, which the compact button's fixed size is compared against.
    QPushButton button("OUT");
    button.setFont(font);
    button.setStyleSheet(like->styleSheet());
    return button.sizeHint();
}



using Connected = ShownWindow;

// A second window on the same server, shown by its login answer.
bool connectAndShow(TimeEntry &window, TestServer &server, QDialog &dialog)
{
    // Uses the same TestServer as the first window, so its connection gets the next index on that
    // server. Returns false if the window is not shown within kPatienceMs.
    window.connectToServer(serverInfoFor(server), &dialog);
    return QTest::qWaitFor([&] { return window.isVisible(); }, kPatienceMs);
}

} // namespace

// Qt Test runs each private slot in turn, calling init() before and cleanup() after each one. A
// slot ending in _data supplies the rows for the slot of the same name.
class WindowCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newWindowConnectsOnTheStandardPortAndAsksOnlyForUsers();
    void newWindowPlacement_data();
    void newWindowPlacement();
    void newWindowFromTheCompactViewIsPlacedByTheHiddenMainWindow();
    void newWindowFailureShowsTheConstructorsBoxThenItsOwn();

    void logoutClosesEveryShownWindowAndRunsAModalSelection();
    void logoutChoiceConnectsTheFreshWindowAndSavesTheServer();
    void logoutFromTheMinimalViewClosesThatWindowToo();

    void aboutBox_data();
    void aboutBox();

    void preferencesAppliesTheSettings_data();
    void preferencesAppliesTheSettings();
    void preferencesCancelWithNothingChangedKeepsTheDisplays();
    void preferencesAppliesOnlyToItsOwnWindow();
    void preferencesResizesAShownCompactWindow_data();
    void preferencesResizesAShownCompactWindow();
    void preferencesActivatesItsWindow();

    void windowsClosedAtRunTimeGoOnceTheirCommandHasReturned();
    void memoryStaysLevelOverManyRounds_data();
    void memoryStaysLevelOverManyRounds();
    void aWindowMadeByNewWindowIsReconnectedAfterARemoteClose();
    void windowsMadeAtRunTimeEndWithTheRun();
};

// Fails the whole run early if the offscreen platform did not take up the config from main().
// Every placement row depends on these exact areas.
void WindowCommandsTest::initTestCase()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0)->availableGeometry(), kFirstScreen);
    QCOMPARE(screens.at(1)->availableGeometry(), kSecondScreen);
}

// Each test starts from reset settings and a clock frozen at kNow, so clock texts, rounding and
// punch times are predictable. The version 3.2 is what the first aboutBox row expects.
void WindowCommandsTest::init()
{
    resetSettings();
    wallclock::setSource([] { return kNow; });
    QCoreApplication::setApplicationVersion("3.2");
}

void WindowCommandsTest::cleanup()
{
    // An empty source lets wallclock fall back to whatever it uses when no source is set.
    wallclock::setSource({});
    // Windows kept from this test must not be reached by a later test's
    // server or boxes.
    runtimeobjects::releaseAll();
    // Hides whatever top-level widgets remain, so visibleWindows() and window activation in the
    // next test see none of them.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void WindowCommandsTest::newWindowConnectsOnTheStandardPortAndAsksOnlyForUsers()
{
    // Collects every message box shown during the test, so its count and texts can be checked.
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    Connected c;
    QVERIFY(c.ready);
    QVERIFY(c.server.port() != kStandardPort);
    // Snapshot taken before the command, so newWindows() picks out only the window it makes.
    const QList<TimeEntry *> before = mainWindows();

    action(c.window, "action_New_Window")->trigger();

    // Shown at once, without a login exchange.
    const QList<TimeEntry *> made = newWindows(before);
    QCOMPARE(made.size(), 1);
    TimeEntry *window = made.first();
    QVERIFY(window->isVisible());
    QVERIFY(window->isRunning());
    // The new window's first message reaches the standard port, not the server its parent used.
    QVERIFY(standard.waitForMessages(1));
    // Nothing more comes before the answers to later questions.
    QVERIFY(standard.roundTrip());
    QVERIFY(c.server.roundTrip());
    QCOMPARE(standard.connectionCount(), 1);
    QCOMPARE(standard.requestKeywords(), QStringList{"GetUserList"});
    QVERIFY(standard.received().startsWith("GetUserList|Hostname\n"));
    // The parent window's server got nothing, so the command used the new window's own connection
    // and not the parent's.
    QCOMPARE(c.server.requestKeywords(), QStringList());
    // A further window saves nothing.
    QCOMPARE(store().value("ServerPort").toInt(), int(c.server.port()));
    QCOMPARE(boxes.count(), 0);

    // A full window of its own: its user list comes from its own connection.
    standard.send("users\nann\nbob\ncy|");
    auto *users = widget<QComboBox>(window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 3, kPatienceMs);
    QVERIFY(users->isEnabled());
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->count(), 2);
}

void WindowCommandsTest::newWindowPlacement_data()
{
    // The main window is 349 x 307; each screen's area is compared by its
    // width and height only.
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("expected");

    // 100+25 gives 125, and 125+349 = 474 is well inside the width 1024.
    QTest::newRow("25 down and right") << QPoint(100, 100) << QPoint(125, 125);
    // 650+25 = 675 and 675+349 = 1024, exactly the width, so the step is still accepted.
    QTest::newRow("x at the limit") << QPoint(650, 100) << QPoint(675, 125);
    // 651+25 = 676 and 676+349 = 1025 is over 1024, so the window is put back at (5, 25).
    QTest::newRow("x beyond the limit") << QPoint(651, 100) << QPoint(5, 25);
    // 436+25 = 461 and 461+307 = 768, exactly the first screen's height.
    QTest::newRow("y at the limit") << QPoint(100, 436) << QPoint(125, 461);
    // 437+25 = 462 and 462+307 = 769 is over 768, so the window resets to (5, 25).
    QTest::newRow("y beyond the limit") << QPoint(100, 437) << QPoint(5, 25);
    // 1055 lies on the second screen, and 1055+349 = 1404 is within its width 1440.
    QTest::newRow("second screen, inside its size")
        << QPoint(1030, 100) << QPoint(1055, 125);
    // 1066+25 = 1091 and 1091+349 = 1440 equals the second screen's width, not its right edge at
    // 2464.
    QTest::newRow("second screen, x at the width limit")
        << QPoint(1066, 100) << QPoint(1091, 125);
    // 1092+349 = 1441 is over 1440 although far left of x 2464, so the reset still happens.
    QTest::newRow("second screen, x beyond the width, far from the right edge")
        << QPoint(1067, 100) << QPoint(5, 25);
    // 546+25 = 571 and 571+307 = 878 equals the height, though the screen's bottom edge is at 900.
    QTest::newRow("second screen, y at the height limit")
        << QPoint(1030, 546) << QPoint(1055, 571);
    // 572+307 = 879 is over 878, so the window resets while still above y 900.
    QTest::newRow("second screen, y beyond the height, above the bottom edge")
        << QPoint(1030, 547) << QPoint(5, 25);
    // The new place decides the screen, not where this window stands.
    QTest::newRow("from the first screen to a place on the second")
        << QPoint(1000, 500) << QPoint(1025, 525);
    // The window at 900 spans 900 to 1249, mostly on the second screen. Its new x of 925 lies on
    // the first screen, and 925+349 = 1274 is over 1024, so it resets.
    QTest::newRow("from a window mostly on the second screen to a place on the first")
        << QPoint(900, 100) << QPoint(5, 25);
}

void WindowCommandsTest::newWindowPlacement()
{
    // The rows above give the position the parent window stands at and where the window from New
    // Window must appear.
    QFETCH(QPoint, from);
    QFETCH(QPoint, expected);
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    TestServer server;
    TimeEntry window;
    QDialog dialog;
    // Connected only so New Window is available, without waiting for it to be shown. The size
    // check then confirms the 349 x 307 that the row arithmetic uses.
    window.connectToServer(serverInfoFor(server), &dialog);
    QCOMPARE(window.size(), QSize(349, 307));
    // The new window is placed relative to this position, so it must be set before the command
    // runs.
    window.move(from);
    const QList<TimeEntry *> before = mainWindows();

    action(window, "action_New_Window")->trigger();

    const QList<TimeEntry *> made = newWindows(before);
    QCOMPARE(made.size(), 1);
    QVERIFY(made.first()->isVisible());
    QCOMPARE(made.first()->pos(), expected);
}

void WindowCommandsTest::newWindowFromTheCompactViewIsPlacedByTheHiddenMainWindow()
{
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    Connected c;
    QVERIFY(c.ready);
    c.window.move(200, 150);
    // Waits until the move has taken effect, because the hidden main window's position is the base
    // for placement.
    QTRY_COMPARE_WITH_TIMEOUT(c.window.pos(), QPoint(200, 150), kPatienceMs);
    action(c.window, "actionViewMinimal")->trigger();
    // Moved far off, so placement based on the compact window would give (725, 525) rather than
    // the expected (225, 175).
    compactWindow(c.window)->move(700, 500);
    QVERIFY(c.window.isHidden());
    const QList<TimeEntry *> before = mainWindows();

    compactAction(c.window, "&New Window")->trigger();

    const QList<TimeEntry *> made = newWindows(before);
    QCOMPARE(made.size(), 1);
    QVERIFY(made.first()->isVisible());
    // 200+25 and 150+25: the base is the hidden main window's position, not the compact window's.
    QCOMPARE(made.first()->pos(), QPoint(225, 175));
    QVERIFY(standard.waitForMessage("GetUserList"));
    // The window whose command ran stays in its minimal view.
    QVERIFY(c.window.isHidden());
    QVERIFY(compactWindow(c.window)->isVisible());
}

void WindowCommandsTest::newWindowFailureShowsTheConstructorsBoxThenItsOwn()
{
    // Nothing but this test listens in its own network.
    QVERIFY(standardPortIsFree());
    // No standard server is opened in this test, so New Window's connection is refused.
    BoxAnswerer boxes;
    Connected c;
    QVERIFY(c.ready);
    const QList<TimeEntry *> before = mainWindows();

    // The refusal produces three boxes in order: the socket's own error text, a box with an empty
    // title from the connection attempt, then the command's own box.
    action(c.window, "action_New_Window")->trigger();

    // The unfinished window is gone at once, never shown.
    QCOMPARE(newWindows(before), QList<TimeEntry *>());
    // Polled, because the boxes may still be arriving after trigger() returns.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 3, kPatienceMs);
    const QList<ShownBox> shown = boxes.boxes();
    QCOMPARE(shown.at(0).text, QString("The connection was refused by the peer."));
    QCOMPARE(shown.at(1).text, QString("Unable to connect to server."));
    QCOMPARE(shown.at(1).title, QString());
    const ShownBox own = shown.at(2);
    QCOMPARE(own.title, QString("Quorvel Client"));
    QCOMPARE(own.text, QString("Unable to create new window."));
    QCOMPARE(own.icon, QMessageBox::Critical);
    QCOMPARE(own.buttons, QStringList{"OK"});
    // The command's box has no parent window and is modal.
    QVERIFY(!own.hasParent);
    QVERIFY(own.modal);
    // The window whose command ran is untouched.
    QVERIFY(c.window.isVisible());
    QVERIFY(c.server.isConnected());
    // The parent's server received nothing from the failed attempt.
    QCOMPARE(c.server.received(), QByteArray());
}

void WindowCommandsTest::logoutClosesEveryShownWindowAndRunsAModalSelection()
{
    BoxAnswerer boxes;
    Connected c;
    QVERIFY(c.ready);
    TimeEntry second;
    QDialog secondDialog;
    QVERIFY(connectAndShow(second, c.server, secondDialog));
    // A plain shown widget that is not a main window. Logout hides it too, since only the
    // selection dialog is visible meanwhile and nothing afterwards.
    QWidget bystander;
    bystander.show();
    // Kept so the saved port can be checked as unchanged after logout.
    const int port = c.server.port();
    const QList<TimeEntry *> before = mainWindows();

    // The "unset" default tells a missing key apart from one stored empty.
    QString addressMeanwhile = "unset";
    QStringList shownMeanwhile;
    QList<TimeEntry *> madeMeanwhile;
    // Runs while the selection dialog is up. It records the saved address, the visible windows and
    // the new main windows, then rejects the dialog.
    DialogDriver<serverSelector> selection([&](serverSelector *dialog) {
        addressMeanwhile = store().value("ServerAddress", "unset").toString();
        for (QWidget *shown : visibleWindows())
            shownMeanwhile << shown->metaObject()->className();
        madeMeanwhile = newWindows(before);
        dialog->reject();
    });

    action(c.window, "actionLogout")->trigger();

    QVERIFY(selection.acted());
    QVERIFY(selection.wasModal());
    // Written before the dialog ran; the selection dialog was all there was.
    QCOMPARE(addressMeanwhile, QString(""));
    QCOMPARE(shownMeanwhile, QStringList{"serverSelector"});
    // The fresh window already exists while the dialog is showing, and it is the same window found
    // afterwards.
    QCOMPARE(madeMeanwhile.size(), 1);
    // Cancelled: nothing visible, the dialog gone, one fresh hidden window.
    QVERIFY(!selection.dialog());
    QCOMPARE(visibleWindows(), QList<QWidget *>());
    const QList<TimeEntry *> made = newWindows(before);
    QCOMPARE(made, madeMeanwhile);
    QVERIFY(made.first()->isHidden());
    QVERIFY(made.first()->isRunning());
    // Both connections were closed by the windows' close handling.
    QVERIFY(c.server.waitForDisconnect(0));
    QVERIFY(c.server.waitForDisconnect(1));
    QCOMPARE(c.server.connectionCount(), 2);
    // The key stays, empty; the port is left alone.
    QVERIFY(store().contains("ServerAddress"));
    QCOMPARE(store().value("ServerAddress").toString(), QString(""));
    QCOMPARE(store().value("ServerPort").toInt(), port);
    QCOMPARE(boxes.count(), 0);
}

void WindowCommandsTest::logoutChoiceConnectsTheFreshWindowAndSavesTheServer()
{
    BoxAnswerer boxes;
    Connected c;
    QVERIFY(c.ready);
    TestServer chosen;
    // A canned login answer, so the fresh window's GetLogin is answered at once.
    chosen.replyTo("GetLogin", "LoginInfo\nFalse|");
    const QList<TimeEntry *> before = mainWindows();
    DialogDriver<serverSelector> selection([&](serverSelector *dialog) {
        // Emitting the signal stands in for the user's choice. The dialog itself is passed as the
        // second argument.
        emit dialog->serverSelected(serverInfoFor(chosen), dialog);
    });

    action(c.window, "actionLogout")->trigger();

    // The fresh window's connection hid the dialog, which ended the command.
    QVERIFY(selection.acted());
    QVERIFY(!selection.dialog());
    QVERIFY(chosen.waitForMessages(2));
    // Byte-exact: the fresh window asks for the user list, then for login, each request ended by
    // '|'.
    QCOMPARE(chosen.received(), QByteArray("GetUserList|GetLogin|"));
    // Only a chosen server is saved, as its address and port.
    QCOMPARE(store().value("ServerAddress").toString(), QString("127.0.0.1"));
    QCOMPARE(store().value("ServerPort").toInt(), int(chosen.port()));
    const QList<TimeEntry *> made = newWindows(before);
    QCOMPARE(made.size(), 1);
    // Polled, because the fresh window is shown only after its login answer arrives.
    QTRY_VERIFY_WITH_TIMEOUT(made.first()->isVisible(), kPatienceMs);
    QVERIFY(c.window.isHidden());
    QVERIFY(c.server.waitForDisconnect(0));
    // Only the logged-out window had connected to the first server.
    QCOMPARE(c.server.connectionCount(), 1);
}

void WindowCommandsTest::logoutFromTheMinimalViewClosesThatWindowToo()
{
    BoxAnswerer boxes;
    Connected c;
    QVERIFY(c.ready);
    TimeEntry other;
    QDialog otherDialog;
    QVERIFY(connectAndShow(other, c.server, otherDialog));
    // Both windows are put in their minimal view, so the compact-view path of Logout is tested on
    // each.
    action(c.window, "actionViewMinimal")->trigger();
    action(other, "actionViewMinimal")->trigger();
    DialogDriver<serverSelector> selection([](serverSelector *dialog) { dialog->reject(); });

    // The compact menu carries its own Logout item with this exact text.
    compactAction(c.window, "Logout...")->trigger();

    QVERIFY(selection.acted());
    // Back in its normal view first, then closed with the others.
    QVERIFY(c.window.isHidden());
    QVERIFY(compactWindow(c.window)->isHidden());
    // The view actions are switched back to normal before the window is closed.
    QVERIFY(action(c.window, "actionViewNormal")->isChecked());
    QVERIFY(!action(c.window, "actionViewMinimal")->isChecked());
    QVERIFY(c.server.waitForDisconnect(0));
    // Another window in its minimal view loses only its compact window.
    QVERIFY(compactWindow(other)->isHidden());
    QVERIFY(other.isHidden());
    // It still answers on its connection.
    QVERIFY(c.server.roundTrip(1));
    QVERIFY(c.server.isConnected(1));
}

void WindowCommandsTest::aboutBox_data()
{
    // Two versions, so the box must take the application version at the time it is shown and not a
    // fixed string.
    QTest::addColumn<QString>("version");
    QTest::newRow("start-up's version") << "3.2";
    QTest::newRow("another version") << "4.10";
}

void WindowCommandsTest::aboutBox()
{
    QFETCH(QString, version);
    // Overrides the 3.2 set in init() for this row.
    QCoreApplication::setApplicationVersion(version);
    BoxAnswerer boxes;
    // Never connected: About works on a window without a server.
    TimeEntry window;

    action(window, "actionAbout")->trigger();

    QCOMPARE(boxes.count(), 1);
    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QString("About Quorvel Client"));
    QCOMPARE(box.text, QString("Quorvel Client"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QStringList{"Close"});
    QVERIFY(box.modal);
    QVERIFY(!box.hasParent);
    QVERIFY(box.informativeText.startsWith("<html><b>Version " + version + "</b>"));
    QVERIFY(box.informativeText.endsWith("</html>"));

    // As rich text: the version line in bold, the notice after it not.
    QTextDocument document;
    // Parsed as HTML so bold can be checked per text fragment rather than by matching tags.
    document.setHtml(box.informativeText);
    bool versionBold = false;
    QString plainAfter;
    bool after = false;
    // Walks every fragment. After the one whose text is exactly "Version <version>", each later
    // fragment must be lighter than bold and its text is gathered. If that fragment never appears,
    // versionBold stays false and the test fails.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text() == "Version " + version) {
                versionBold = fragment.charFormat().fontWeight() >= QFont::Bold;
                after = true;
            } else if (after) {
                QVERIFY(fragment.charFormat().fontWeight() < QFont::Bold);
                plainAfter += fragment.text();
            }
        }
    }
    QVERIFY(versionBold);
    QVERIFY(!plainAfter.trimmed().isEmpty());
    QVERIFY(box.informativeText.contains("<a href="));
}

void WindowCommandsTest::preferencesAppliesTheSettings_data()
{
    // Both rows expect the same results: when the dialog ends, the window applies what is stored,
    // whether the user pressed OK or Cancel.
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK with the changes made in the dialog") << true;
    QTest::newRow("Cancel after the changes were saved elsewhere") << false;
}

void WindowCommandsTest::preferencesAppliesTheSettings()
{
    QFETCH(bool, confirm);
    BoxAnswerer boxes;
    // A caption wider than "OUT", so measuring it instead would show.
    Connected c("lunchbreak");
    QVERIFY(c.ready);
    // Fetched before the command, to see the same widgets change.
    auto *date = widget<QLabel>(&c.window, "lDate");
    auto *status = widget<QStatusBar>(&c.window, "sbMainStatus");
    QVERIFY(date->isVisible());
    QVERIFY(status->isHidden());

    if (!confirm) {
        // Another window's dialog saved these; this window has not applied them.
        store().setValue("showDate", false);
        // The same values the OK row sets in the dialog: showDate, miniSize, miniFont,
        // DisplayHours, TimeFormat and roundTime, matching cbShowDate, sbFontSize, cbFontFamily,
        // cbDispAcc, rb12hour and cbRound.
        store().setValue("miniSize", 20);
        store().setValue("miniFont", "DejaVu Serif");
        store().setValue("DisplayHours", true);
        store().setValue("TimeFormat", 12);
        store().setValue("roundTime", true);
        // Storing alone changes nothing in the window until its dialog ends.
        QVERIFY(date->isVisible());
    }
    DialogDriver<preferences> dialog([&](preferences *shown) {
        if (!confirm) {
            clickDialogButton(shown, QDialogButtonBox::Cancel);
            return;
        }
        // Each control set here corresponds to a stored key used by the Cancel row.
        shown->findChild<QCheckBox *>("cbShowDate")->setChecked(false);
        shown->findChild<QSpinBox *>("sbFontSize")->setValue(20);
        shown->findChild<QFontComboBox *>("cbFontFamily")->setCurrentFont(QFont("DejaVu Serif"));
        shown->findChild<QCheckBox *>("cbDispAcc")->setChecked(true);
        shown->findChild<QRadioButton *>("rb12hour")->setChecked(true);
        shown->findChild<QCheckBox *>("cbRound")->setChecked(true);
        clickDialogButton(shown, QDialogButtonBox::Ok);
    });

    action(c.window, "actionPreferences")->trigger();

    QVERIFY(dialog.acted());
    QVERIFY(!dialog.dialog());
    // Applied by the time the command returns.
    QVERIFY(date->isHidden());
    // The font the compact label and button should now use, built for measuring the expected
    // sizes.
    const QFont font = compactFont(20, "DejaVu Serif");
    QLabel *label = compactLabel(c.window);
    QPushButton *button = compactButton(c.window);
    QCOMPARE(label->font().pointSize(), 20);
    QCOMPARE(label->font().family(), QString("DejaVu Serif"));
    // Sized on the widest clock text it can show (this font's digits are
    // all equally wide).
    QVERIFY(isFixed(label, labelHint("12:38 A", font)));
    // The caption given to the fixture, shown in capitals.
    QCOMPARE(button->text(), QString("LUNCHBREAK"));
    // Sized for "OUT" in the new font, not for the longer caption.
    QVERIFY(isFixed(button, outHint(button, font)));
    // 10:08:31 rounded gives 10:15, shown in 12-hour form with " A" and without the date prefix.
    QCOMPARE(label->text(), QString("10:15 A"));
    QCOMPARE(widget<QLCDNumber>(&c.window, "lcdTime")->digitCount(), 7);
    QVERIFY(!status->isHidden());
    // Showing hours asks the server for totals. The last message's one field is "ann".
    QVERIFY(c.server.waitForMessage("GetTotalHours"));
    QCOMPARE(TestServer::fieldsOf(c.server.messages().last()), QStringList{"ann"});

    // The punch records the rounded minute.
    c.server.clearReceived();
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    // Field 2 is the punch time: the rounded 10:15:00, not 10:08:31.
    QCOMPARE(TestServer::fieldsOf(c.server.messages().last()).value(2),
             QString("2011-05-03T10:15:00"));
}

void WindowCommandsTest::preferencesCancelWithNothingChangedKeepsTheDisplays()
{
    BoxAnswerer boxes;
    // Shown but never connected. Preferences needs no server.
    TimeEntry window;
    window.show();
    QLabel *label = compactLabel(window);
    // Sizes and caption captured before, to show that Cancel with nothing stored leaves them as
    // they were.
    const QSize labelSize = label->minimumSize();
    const QSize buttonSize = compactButton(window)->minimumSize();
    const QString text = compactButton(window)->text();
    DialogDriver<preferences> dialog(
        [](preferences *shown) { clickDialogButton(shown, QDialogButtonBox::Cancel); });

    action(window, "actionPreferences")->trigger();

    QVERIFY(dialog.acted());
    QVERIFY(widget<QLabel>(&window, "lDate")->isVisible());
    QVERIFY(isFixed(label, labelSize));
    QVERIFY(isFixed(compactButton(window), buttonSize));
    QCOMPARE(compactButton(window)->text(), text);
    // The defaults: date prefix shown, 24-hour time, no rounding, so the clock reads 10:08. Cancel
    // also leaves miniFont unstored.
    QCOMPARE(label->text(), datePrefix() + "10:08");
    QVERIFY(widget<QStatusBar>(&window, "sbMainStatus")->isHidden());
    // Cancel wrote nothing.
    QVERIFY(!store().contains("miniFont"));
}

void WindowCommandsTest::preferencesAppliesOnlyToItsOwnWindow()
{
    BoxAnswerer boxes;
    TimeEntry window;
    TimeEntry other;
    window.show();
    other.show();
    // The other window's label, size and font are captured to show they are untouched.
    QLabel *otherLabel = compactLabel(other);
    const QSize otherLabelSize = otherLabel->minimumSize();
    const QFont otherFont = otherLabel->font();
    DialogDriver<preferences> dialog([](preferences *shown) {
        shown->findChild<QCheckBox *>("cbShowDate")->setChecked(false);
        shown->findChild<QSpinBox *>("sbFontSize")->setValue(24);
        clickDialogButton(shown, QDialogButtonBox::Ok);
    });

    // Only this window gets the font and date changes at once.
    action(window, "actionPreferences")->trigger();

    QVERIFY(widget<QLabel>(&window, "lDate")->isHidden());
    QCOMPARE(compactLabel(window)->font().pointSize(), 24);
    // The other window keeps its date label and compact sizes; only its clock
    // text follows the setting, from its next tick.
    QVERIFY(widget<QLabel>(&other, "lDate")->isVisible());
    QCOMPARE(otherLabel->minimumSize(), otherLabelSize);
    QCOMPARE(otherLabel->font(), otherFont);
    QCOMPARE(otherLabel->text(), datePrefix() + "10:08");
    QTRY_COMPARE_WITH_TIMEOUT(otherLabel->text(), QString("10:08"), kPatienceMs);
    // Even after the text loses its date prefix, the label keeps its minimum size.
    QCOMPARE(otherLabel->minimumSize(), otherLabelSize);
}

void WindowCommandsTest::preferencesResizesAShownCompactWindow_data()
{
    // Both directions are tested, so the compact window must follow the font down as well as up.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("smaller font: the window shrinks") << 30 << 8;
    QTest::newRow("larger font: the window grows") << 8 << 30;
}

void WindowCommandsTest::preferencesResizesAShownCompactWindow()
{
    QFETCH(int, from);
    QFETCH(int, to);
    // Stored before the window is built, so it starts at the "from" font size.
    store().setValue("miniSize", from);
    store().setValue("miniFont", "DejaVu Sans");
    BoxAnswerer boxes;
    TimeEntry window;
    action(window, "actionViewMinimal")->trigger();
    QMainWindow *compact = compactWindow(window);
    // Waits for the compact window to settle at its smallest size before measuring.
    QTRY_COMPARE_WITH_TIMEOUT(compact->size(), smallestCompactSize(compact), kPatienceMs);
    const QSize before = compact->size();
    DialogDriver<preferences> dialog([&](preferences *shown) {
        shown->findChild<QSpinBox *>("sbFontSize")->setValue(to);
        shown->findChild<QFontComboBox *>("cbFontFamily")->setCurrentFont(QFont("DejaVu Sans"));
        clickDialogButton(shown, QDialogButtonBox::Ok);
    });

    // From the compact window's own menu: the command acts for this window.
    compactAction(window, "Preferences...")->trigger();

    QVERIFY(dialog.acted());
    QCOMPARE(compactLabel(window)->font().pointSize(), to);
    QTRY_COMPARE_WITH_TIMEOUT(compact->size(), smallestCompactSize(compact), kPatienceMs);
    // Both width and height must change, so a resize in one direction only would fail.
    QVERIFY(compact->width() != before.width());
    QVERIFY(compact->height() != before.height());
    // The main window stays hidden; only the compact window is resized.
    QVERIFY(window.isHidden());
}

void WindowCommandsTest::preferencesActivatesItsWindow()
{
    BoxAnswerer boxes;
    TimeEntry window;
    TimeEntry other;
    window.show();
    other.show();
    // The other window is made active first, so the move of activation to this window can be seen.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, kPatienceMs));
    DialogDriver<preferences> dialog(
        [](preferences *shown) { clickDialogButton(shown, QDialogButtonBox::Cancel); });

    action(window, "actionPreferences")->trigger();

    QVERIFY(dialog.acted());
    // Polled, since activation arrives through events after the dialog ends.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &window, kPatienceMs);
    // And stays so once the events of the dialog's end are through.
    QCoreApplication::processEvents();
    // Checked again after processEvents(), so a later change of active window would fail here.
    QCOMPARE(QApplication::activeWindow(), &window);
}

void WindowCommandsTest::windowsClosedAtRunTimeGoOnceTheirCommandHasReturned()
{
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    Connected c;
    QVERIFY(c.ready);
    QList<TimeEntry *> known = mainWindows();
    action(c.window, "action_New_Window")->trigger();
    // QPointer becomes null when the window is deleted, which is how its release is seen.
    QPointer<TimeEntry> further = newWindows(known).value(0);
    QVERIFY(further);
    // Refreshed to include the further window, so only the window made by Logout counts as fresh.
    known = mainWindows();
    // The window whose Logout runs is closed by it, yet outlives the command.
    bool aliveMeanwhile = false;
    DialogDriver<serverSelector> selection([&](serverSelector *dialog) {
        // Lets events posted so far run inside the dialog. The window being logged out must
        // survive them and already be hidden.
        QCoreApplication::processEvents();
        aliveMeanwhile = !further.isNull() && further->isHidden();
        dialog->reject();
    });
    action(*further, "actionLogout")->trigger();
    QVERIFY(selection.acted());
    QVERIFY(aliveMeanwhile);
    QPointer<TimeEntry> fresh = newWindows(known).value(0);
    QVERIFY(fresh);
    // Connection 0 on the standard server is the further window's.
    QVERIFY(standard.waitForDisconnect(0));

    // Closed and nothing left to reconnect it: released. The fresh window
    // only waits, hidden, and the start-up window is not one of them.
    QTRY_VERIFY_WITH_TIMEOUT(further.isNull(), kPatienceMs);
    // The fresh window is not released, even after pending deferred deletions are flushed below.
    QVERIFY(fresh);
    QVERIFY(fresh->isHidden());
    QCoreApplication::processEvents();
    // Deferred deletions are not delivered by processEvents() alone, so they are sent explicitly
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(fresh);
    // The start-up window is still a main window after the flush.
    QVERIFY(mainWindows().contains(&c.window));

    // Releases every window registered at run time, including the fresh one.
    runtimeobjects::releaseAll();
    QVERIFY(!fresh);
}

void WindowCommandsTest::memoryStaysLevelOverManyRounds_data()
{
    QTest::addColumn<bool>("logout");
    QTest::newRow("Logout, each reconnected") << true;
    QTest::newRow("New Window, then Close Window") << false;
}

void WindowCommandsTest::memoryStaysLevelOverManyRounds()
{
    QFETCH(bool, logout);
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    // Both servers answer the user list at once, so each round's window gets its users without
    // extra steps.
    standard.replyTo("GetUserList", "users\nann\nbob|");
    Connected c;
    QVERIFY(c.ready);
    TestServer chosen;
    chosen.replyTo("GetUserList", "users\nann\nbob|");
    chosen.replyTo("GetLogin", "LoginInfo\nFalse|");
    // The window whose Logout runs next. Each logout round moves it to the window that round made.
    TimeEntry *current = &c.window;

    // Returns false as soon as a step fails. QVERIFY2 then reports which round it was.
    auto round = [&] {
        const QList<TimeEntry *> known = mainWindows();
        if (logout) {
            DialogDriver<serverSelector> selection([&](serverSelector *dialog) {
                emit dialog->serverSelected(serverInfoFor(chosen), dialog);
            });
            action(*current, "actionLogout")->trigger();
            TimeEntry *fresh = newWindows(known).value(0);
            // Short-circuits, so fresh is only read when it was found.
            if (!selection.acted() || !fresh
                || !QTest::qWaitFor([&] { return fresh->isVisible(); }, kPatienceMs))
                return false;
            current = fresh;
        } else {
            // New Window always runs from the start-up window, so each round makes exactly one
            // further window.
            action(c.window, "action_New_Window")->trigger();
            TimeEntry *further = newWindows(known).value(0);
            if (!further)
                return false;
            further->activateWindow();
            // The close is triggered only after the further window has become active.
            if (!QTest::qWaitForWindowActive(further, kPatienceMs))
                return false;
            action(*further, "actionCloseWindow")->trigger();
            // The window is hidden synchronously by Close Window.
            if (!further->isHidden())
                return false;
        }
        // The closed window goes; the start-up window and the one in use stay.
        return QTest::qWaitFor([&] { return mainWindows().size() == (logout ? 2 : 1); },
                               kPatienceMs);
    };

    // The first 10 rounds run before the baseline is taken, so memory used only once is not
    // counted as growth.
    constexpr int kFirstRounds = 10;
    constexpr int kRounds = 50;
    for (int i = 0; i < kFirstRounds; ++i)
        QVERIFY2(round(), qPrintable(QString("round %1").arg(i)));
    // Resident memory measured after the warm-up rounds; compared with the reading after round 50.
    const qint64 before = residentBytes();
    for (int i = kFirstRounds; i < kRounds; ++i)
        QVERIFY2(round(), qPrintable(QString("round %1").arg(i)));
    const qint64 after = residentBytes();
    // No round showed a message box.
    QCOMPARE(boxes.count(), 0);
    qInfo("resident after %d rounds %lld, after %d %lld", kFirstRounds, before, kRounds, after);
#ifndef QUORVEL_ASAN
    // A window kept at each round costs some 800 KiB: forty of them would
    // show as 30 MiB.
    QVERIFY2(after - before < 6 * 1024 * 1024,
             qPrintable(QString("resident memory grew by %1 bytes over %2 rounds")
                            .arg(after - before)
                            .arg(kRounds - kFirstRounds)));
#endif
}

void WindowCommandsTest::aWindowMadeByNewWindowIsReconnectedAfterARemoteClose()
{
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    Connected c;
    QVERIFY(c.ready);
    // Taken before the command, so the window it makes can be found.
    const QList<TimeEntry *> known = mainWindows();
    action(c.window, "action_New_Window")->trigger();
    QPointer<TimeEntry> further = newWindows(known).value(0);
    QVERIFY(further);
    // The further window is connection 0 on the standard server; the start-up window uses the
    // fixture's own server.
    QVERIFY(standard.waitForMessage("GetUserList"));

    // The server closes that connection, as a remote close.
    standard.closeConnection(0);
    QVERIFY(boxes.waitForBoxes(1));
    QCOMPARE(boxes.last().text, QString("Connection closed by remote host."));
    QPointer<serverSelector> offered;
    // Polled: scans top-level widgets for a visible serverSelector, keeps one, and succeeds once
    // one is found.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<serverSelector *>(candidate); dialog && dialog->isVisible())
                offered = dialog;
        }
        return offered != nullptr;
    }(), kPatienceMs);
    // Closed, but kept while its dialog may reconnect it.
    QTRY_VERIFY_WITH_TIMEOUT(!runtimeobjects::releasesPending(), kPatienceMs);
    // Once no releases are pending, the window still exists, kept while its dialog can reconnect
    // it.
    QVERIFY(further);
    QVERIFY(further->isHidden());

    // Choosing the standard server again reconnects the same window, giving connection 2 on that
    // server.
    emit offered->serverSelected(serverInfoFor(standard), offered);
    QVERIFY(standard.waitForConnections(2));
    QVERIFY(standard.waitForMessage("GetLogin"));
    // The dialog has served and goes; the window, connected again, waits
    // hidden for its login answer and stays.
    QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kPatienceMs);
    // No release is left pending after the dialog goes, and the window still exists.
    QTRY_VERIFY_WITH_TIMEOUT(!runtimeobjects::releasesPending(), kPatienceMs);
    QVERIFY(further);
    QVERIFY(further->isHidden());
    // Answers the login, after which the window is shown.
    standard.send("LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(further && further->isVisible(), kPatienceMs);
    QVERIFY(c.window.isHidden());
}

void WindowCommandsTest::windowsMadeAtRunTimeEndWithTheRun()
{
    BoxAnswerer boxes;
    TestServer standard(kStandardPort);
    QVERIFY(standard.isListening());
    Connected c;
    QVERIFY(c.ready);
    // Taken before the command, so the window it makes can be found.
    const QList<TimeEntry *> known = mainWindows();
    action(c.window, "action_New_Window")->trigger();
    QPointer<TimeEntry> further = newWindows(known).value(0);
    QVERIFY(further);

    // Queued, so Exit runs once exec() has started its event loop.
    QTimer::singleShot(0, action(*further, "actionExit"), &QAction::trigger);
    QTimer safety;
    safety.setSingleShot(true);
    // Exits with 1 if the loop is still running after 5 seconds, so a hang fails the comparison
    // instead of blocking.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(5000);
    // 0 means the loop was ended by Exit and not by the safety timer.
    QCOMPARE(QApplication::exec(), 0);

    // The window made at run time is deleted by the time exec() returns.
    QVERIFY(!further);
    // The start-up window is not one of them.
    QVERIFY(c.window.isVisible());
}

// Two screens for the placement rule, in a network of its own; otherwise the
// usual test set-up.
int main(int argc, char **argv)
{
    // A nonzero value means the process could not enter its own network. It becomes the exit code.
    if (const int cannot = testsupport::enterOwnNetworkForTest())
        return cannot;
    // Gives the run its own home directory, where the screen config is written.
    testsupport::IsolatedEnvironment environment;
    const QString config = environment.home() + "/screens.json";
    QFile file(config);
    // Exit code 3 when the screen config cannot be written.
    if (!file.open(QIODevice::WriteOnly))
        return 3;
    // Two screens matching kFirstScreen and kSecondScreen, both at 96 DPI. Frame margins are off,
    // so pos() is the position the window was given.
    file.write(R"({"windowFrameMargins": false, "screens": [
        {"name": "first", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
        {"name": "second", "x": 1024, "y": 22, "width": 1440, "height": 878, "logicalDpi": 96}
    ]})");
    file.close();
    // Set before QApplication is built, because the platform plugin and its config are chosen at
    // that point.
    qputenv("QT_QPA_PLATFORM", QFile::encodeName("offscreen:configfile=" + config));
    QApplication app(argc, argv);
    // Keeps fonts and sizes at 96 DPI, so the 349 x 307 window size and the pixel placement rows
    // hold.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int result = 0;
    {
        // Scoped, so the test object is destroyed before the remaining run-time windows are
        // released.
        WindowCommandsTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    // Releases any windows made at run time that are left once all tests have run, before the
    // application object goes.
    runtimeobjects::releaseAll();
    return result;
}

#include "tst_windowcommands.moc"
