// The selected user, the login answer and the account replies, against the
// test server.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "connectedwindow.h"
#include "isolatedenvironment.h"
#include "patience.h"
#include "testmain.h"

using namespace testsupport;

namespace {

using Requests = QList<QByteArray>;

// Items are read by index, so empty and duplicate entries appear exactly as the combo box holds
// them.
QStringList itemsOf(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Records what the other party looked like at a given moment.
class ShowWatcher : public QObject
{
public:
    // The watcher filters events for `watched` and calls onShow when a Show event arrives there.
    ShowWatcher(QWidget *watched, std::function<void()> onShow) : onShow(std::move(onShow))
    {
        watched->installEventFilter(this);
    }
    // Returning false lets the Show event go on to the widget. The watcher only observes the event
    // and never consumes it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            onShow();
        return false;
    }

private:
    std::function<void()> onShow;
};

// "ann" listed and chosen, her next type "in" shown, the requests so far
// forgotten.
bool makeReady(ConnectedWindow &c)
{
    // Callers store "ann" as the remembered user, so this list selects her, and the PunchType
    // reply makes the caption "Punch in".
    c.server.send("users\nann|PunchType\nin|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    if (!QTest::qWaitFor([&] { return button->text() == QLatin1String("Punch in"); }, kPatienceMs)
        || !c.settle())
        return false;
    // Received requests are cleared so later counts and comparisons see only what the test itself
    // causes.
    c.server.clearReceived();
    return true;
}

// Presses the punch button `times` with the password check on, each time
// typing a password, and waits for the requests.
bool askPunchPassword(ConnectedWindow &c, int times)
{
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    // The count is taken first, so VerifyLogin requests sent before this call do not satisfy the
    // wait. For example, with 1 before and times 2, the wait ends at 3.
    const int before = c.server.countOf(QStringLiteral("VerifyLogin"));
    for (int i = 0; i < times; ++i) {
        // The password is queued before each click, because the click opens the box that takes it.
        c.boxes.enterText(QStringLiteral("pw"));
        button->click();
    }
    return QTest::qWaitFor(
        [&] { return c.server.countOf(QStringLiteral("VerifyLogin")) == before + times; }, kPatienceMs);
}

// Shows the login dialog for a chosen user, types a password and presses
// OK; true once the request has reached the server.
bool typeLogin(ConnectedWindow &c, const QString &password)
{
    // The server asks for a login of type "select", which brings up the login dialog. The helper
    // returns false if the dialog is missing or never shows within the patience.
    c.server.send("LoginInfo\nTrue\nselect|");
    loginBox *login = c.loginDialog();
    if (!login || !QTest::qWaitFor([&] { return login->isVisible(); }, kPatienceMs))
        return false;
    const int before = c.server.countOf(QStringLiteral("VerifyLogin"));
    widget<QLineEdit>(login, "lePassword")->setText(password);
    // OK is clicked through the dialog's button box, the same path a user takes. Success means
    // exactly one more VerifyLogin has reached the server.
    login->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    return QTest::qWaitFor(
        [&] { return c.server.countOf(QStringLiteral("VerifyLogin")) == before + 1; }, kPatienceMs);
}

} // namespace

// Each test builds a ConnectedWindow: a time window connected to a test server. It then feeds the
// window server replies and checks widgets, stored settings, boxes and the requests that came
// back.
class UsersTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userListAsReceived_data();
    void userListAsReceived();
    void rememberedUserPreselected_data();
    void rememberedUserPreselected();
    void noSelectionKeepsStyleAndLeavesRecordedState();

    void choosingAUser_data();
    void choosingAUser();
    void choiceWithoutEntryDoesNothing();
    void choiceBeforeConstructionFinishedDoesNothing();

    void loginShowsDialogRows_data();
    void loginShowsDialogRows();

    void grantedLogin_data();
    void grantedLogin();
    void grantedLoginClosesDialogBeforeShowingWindow();
    void refusedLogin();
    void loginPasswordAfterAnswer_data();
    void loginPasswordAfterAnswer();
    void reusedWindowOffersNoPassword();
    void userBoxStaysDisabledAfterEveryLogin_data();
    void userBoxStaysDisabledAfterEveryLogin();
    void punchPasswordAnswer_data();
    void punchPasswordAnswer();
    void unaskedPunchPasswordAnswerDoesNothing_data();
    void unaskedPunchPasswordAnswerDoesNothing();
    void punchPasswordAnswersEachRequestOnce_data();
    void punchPasswordAnswersEachRequestOnce();

    void serverErrorBox_data();
    void serverErrorBox();
    void messagesAfterErrorWaitForItsBox();

    void accumulatedHoursText_data();
    void accumulatedHoursText();
    void oneStatusLabelPerWindow();
    void hoursLabelSitsOnTheLeftOfTheStatusBar();
    void accumulatedHoursNeverShowOrHideTheBar();
    void updateAccumulatedFollowsTheSetting();
    void totalHoursCarryTheRememberedName();

    void nextPunchRequestIsFlushed();
    void nextPunchRequestCarriesStoredName();
};

// Settings are reset before each test, so values such as lastUser, DisplayHours and VerifyPassword
// start unset.
void UsersTest::init()
{
    resetSettings();
}

// Windows are only hidden, so a test never counts a window left over from an earlier one as
// visible.
void UsersTest::cleanup()
{
    hideAllWindows();
}

void UsersTest::userListAsReceived_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("order kept") << QByteArray("users\nzoe\nann\nbob|")
                                << QStringList{"zoe", "ann", "bob"};
    // "bob\n\nbob\n" gives four names. The empty line between the two "bob" entries is one empty
    // name, and the newline before '|' ends a second empty name.
    QTest::newRow("duplicates and empty names")
        << QByteArray("users\nbob\n\nbob\n|") << QStringList{"bob", "", "bob", ""};
    QTest::newRow("none") << QByteArray("users|") << QStringList();
}

void UsersTest::userListAsReceived()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, names);
    ConnectedWindow c;
    // A longer list first, so the reply must replace it, not add to it.
    c.server.send("users\nold1\nold2\nold3\nold4\nold5|");
    c.server.send(reply);
    QVERIFY(c.settle());

    // Both the main window's box and the login dialog's box must hold the same names in the same
    // order.
    QCOMPARE(itemsOf(widget<QComboBox>(&c.window, "cbUser")), names);
    loginBox *login = c.loginDialog();
    QVERIFY(login);
    QCOMPARE(itemsOf(widget<QComboBox>(login, "cbUserSelection")), names);
}

void UsersTest::rememberedUserPreselected_data()
{
    // `index` is the expected current index, where -1 means no selection. `requests` are the
    // requests the selection causes, and `noUserState` marks the rows where the buttons must read
    // "No User Selected".
    QTest::addColumn<QVariant>("lastUser");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("index");
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<bool>("noUserState");

    const QVariant absent;
    // Matching is exact: a different letter case or a trailing blank gives no selection. Among
    // duplicates the first entry wins, which is index 0 in "bob, ann, bob".
    QTest::newRow("exact match")
        << QVariant("bob") << QByteArray("users\nann\nbob|") << 1
        << Requests{"GetPunchType\nbob"} << false;
    QTest::newRow("first of duplicates")
        << QVariant("bob") << QByteArray("users\nbob\nann\nbob|") << 0
        << Requests{"GetPunchType\nbob"} << false;
    QTest::newRow("letter case differs")
        << QVariant("alice") << QByteArray("users\nAlice\nbob|") << -1 << Requests{} << true;
    QTest::newRow("trailing blank differs")
        << QVariant("bob ") << QByteArray("users\nann\nbob|") << -1 << Requests{} << true;
    QTest::newRow("not listed")
        << QVariant("carol") << QByteArray("users\nann\nbob|") << -1 << Requests{} << true;
    QTest::newRow("empty list")
        << QVariant("ann") << QByteArray("users|") << -1 << Requests{} << true;
    QTest::newRow("absent, no empty entry")
        << absent << QByteArray("users\nann\nbob|") << -1 << Requests{} << true;
    // The empty entry is selected, but its text is empty: nothing asked.
    QTest::newRow("absent, empty entry listed")
        << absent << QByteArray("users\nann\n\nbob|") << 1 << Requests{} << false;
}

void UsersTest::rememberedUserPreselected()
{
    QFETCH(QVariant, lastUser);
    QFETCH(QByteArray, reply);
    QFETCH(int, index);
    QFETCH(Requests, requests);
    QFETCH(bool, noUserState);
    // Only valid names are stored, so the "absent" rows leave the lastUser key missing altogether.
    if (lastUser.isValid())
        store().setValue("lastUser", lastUser);
    ConnectedWindow c;
    c.server.send(reply);
    QVERIFY(c.settle());

    auto *users = widget<QComboBox>(&c.window, "cbUser");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QPushButton *mini = compactButton(c.window);
    QCOMPARE(users->currentIndex(), index);
    QCOMPARE(c.requests(), requests);
    // With no selection both punch buttons are disabled and show their no-user captions.
    if (noUserState) {
        QCOMPARE(button->text(), QString("No User Selected"));
        QCOMPARE(mini->text(), QString("inv."));
        QVERIFY(!button->isEnabled());
        QVERIFY(!mini->isEnabled());
    } else {
        // A selection leaves the buttons as they were until "PunchType".
        QCOMPARE(button->text(), QString("Punch"));
        QCOMPARE(mini->text(), QString("OUT"));
        QVERIFY(button->isEnabled());
        QVERIFY(mini->isEnabled());
    }
    // The list neither chooses a user nor names the compact window.
    QCOMPARE(store().value("lastUser"), lastUser);
    QVERIFY(compactWindow(c.window)->windowTitle().isEmpty());
}

void UsersTest::noSelectionKeepsStyleAndLeavesRecordedState()
{
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann|PunchType\nout|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QPushButton *mini = compactButton(c.window);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch out"), kPatienceMs);
    // A "Punch out" caption comes with a red style sheet. The test keeps it to check that losing
    // the user does not reset the colour.
    const QString redSheet = button->styleSheet();
    QVERIFY(redSheet.contains("#FF0000"));

    // The window's own punch, which the server records.
    button->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    c.server.send("PunchAdded|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch Recorded!"), kPatienceMs);
    // The new list lacks "ann", so nobody is selected. The caption changes from "Punch Recorded!"
    // to "No User Selected", but both buttons keep the red style sheet.
    c.server.send("users\nbob|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("No User Selected"), kPatienceMs);
    QCOMPARE(mini->text(), QString("inv."));
    QVERIFY(!button->isEnabled());
    QVERIFY(!mini->isEnabled());
    QCOMPARE(button->styleSheet(), redSheet);
    QCOMPARE(mini->styleSheet(), redSheet);
}

void UsersTest::choosingAUser_data()
{
    QTest::addColumn<bool>("displayHours");
    QTest::addColumn<Requests>("requests");

    // With DisplayHours on, choosing a user also asks for that user's total hours, after the punch
    // type.
    QTest::newRow("hours shown") << true
                                 << Requests{"GetPunchType\nbob", "GetTotalHours\nbob"};
    QTest::newRow("hours not shown") << false << Requests{"GetPunchType\nbob"};
}

void UsersTest::choosingAUser()
{
    QFETCH(bool, displayHours);
    QFETCH(Requests, requests);
    store().setValue("lastUser", "ann");
    store().setValue("DisplayHours", displayHours);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|");
    // The automatic GetPunchType for the preselected "ann" is awaited and cleared, so the
    // comparison below sees only what choosing "bob" sends.
    QVERIFY(c.server.waitForMessage("GetPunchType"));
    QVERIFY(c.settle());
    c.server.clearReceived();

    // The user moves to the next entry with the keyboard.
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    // Moving down with the keyboard counts as a user choice. The combo box emits activated for
    // index 1.
    QTest::keyClick(users, Qt::Key_Down);
    QCOMPARE(users->currentText(), QString("bob"));
    QVERIFY(c.settle());

    // A choice names the compact window after the user, stores the name as lastUser and shows the
    // status bar only while DisplayHours is on.
    QCOMPARE(compactWindow(c.window)->windowTitle(), QString("bob"));
    QCOMPARE(store().value("lastUser").toString(), QString("bob"));
    QCOMPARE(c.requests(), requests);
    QCOMPARE(widget<QStatusBar>(&c.window, "sbMainStatus")->isHidden(), !displayHours);
}

void UsersTest::choiceWithoutEntryDoesNothing()
{
    store().setValue("DisplayHours", true);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|");
    QVERIFY(c.settle());
    c.server.clearReceived();
    // setCurrentIndex is a change made by the program, not a user choice, so the slot below is the
    // only choice that reaches the window.
    widget<QComboBox>(&c.window, "cbUser")->setCurrentIndex(1);

    // An activation with index -1 must send no request, store no lastUser and leave the compact
    // window without a title.
    QVERIFY(QMetaObject::invokeMethod(&c.window, "on_cbUser_activated", Q_ARG(int, -1)));
    QVERIFY(c.settle());
    QCOMPARE(c.requests(), Requests{});
    QVERIFY(!store().contains("lastUser"));
    QVERIFY(compactWindow(c.window)->windowTitle().isEmpty());
}

void UsersTest::choiceBeforeConstructionFinishedDoesNothing()
{
    // A further window that cannot reach its server stops building early
    // and never starts running.
    BoxAnswerer boxes;
    // The socket never connects, which is how the window is made to stop building early.
    QTcpSocket unconnected;
    TimeEntry window(&unconnected);
    QVERIFY(!window.isRunning());
    auto *users = widget<QComboBox>(&window, "cbUser");
    users->addItem("ann");
    users->setCurrentIndex(0);

    // Calling the choice slot on a window that is not running must not store a name or set a
    // title.
    QVERIFY(QMetaObject::invokeMethod(&window, "on_cbUser_activated", Q_ARG(int, 0)));
    QVERIFY(!store().contains("lastUser"));
    QVERIFY(compactWindow(window)->windowTitle().isEmpty());
    // Nor did it decide about the status bar (hidden while DisplayHours is off).
    QVERIFY(!widget<QStatusBar>(&window, "sbMainStatus")->isHidden());
}

void UsersTest::loginShowsDialogRows_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("nameRow");
    QTest::addColumn<bool>("listRow");

    // "select" shows only the list row, and any other type shows only the name row. "last" keeps
    // the rows of the type before it, or shows both rows when it comes first. "Last" with a
    // capital letter counts as another type.
    QTest::newRow("select") << QStringList{"select"} << false << true;
    QTest::newRow("other type") << QStringList{"name"} << true << false;
    QTest::newRow("empty type") << QStringList{""} << true << false;
    QTest::newRow("last at first: form's rows") << QStringList{"last"} << true << true;
    QTest::newRow("last keeps select") << QStringList{"select", "last"} << false << true;
    QTest::newRow("last keeps name") << QStringList{"name", "last"} << true << false;
    QTest::newRow("Last is another type") << QStringList{"select", "Last"} << true << false;
}

void UsersTest::loginShowsDialogRows()
{
    QFETCH(QStringList, types);
    QFETCH(bool, nameRow);
    QFETCH(bool, listRow);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|");
    loginBox *login = c.loginDialog();
    QVERIFY(login);
    // Each type is sent as its own LoginInfo in the row's order, and the dialog is awaited each
    // time. So "last" is judged against whatever the earlier type left.
    for (const QString &type : types) {
        c.server.send("LoginInfo\nTrue\n" + type.toLatin1() + "|");
        QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
        QVERIFY(c.settle());
    }
    // While the login dialog is open, it is not modal, the user box is disabled, the main window
    // is hidden and nothing has been requested.
    QVERIFY(!login->isModal());
    QVERIFY(!widget<QComboBox>(&c.window, "cbUser")->isEnabled());
    QVERIFY(c.window.isHidden());
    QCOMPARE(widget<QGroupBox>(login, "gbName")->isVisible(), nameRow);
    QCOMPARE(widget<QGroupBox>(login, "gbList")->isVisible(), listRow);
    QCOMPARE(c.requests(), Requests{});
}

void UsersTest::grantedLogin_data()
{
    QTest::addColumn<bool>("displayHours");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("index");
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lastUser");

    // With hours shown, GetTotalHours appears twice: once from the choice of "bob" and once more
    // from showing the window.
    QTest::newRow("listed, hours shown")
        << true << QByteArray("Verification\nlogin\nTrue\nbob|") << 1
        << Requests{"GetPunchType\nbob", "GetTotalHours\nbob", "GetTotalHours\nbob"} << "bob"
        << "bob";
    QTest::newRow("listed, hours not shown")
        << false << QByteArray("Verification\nlogin\nTrue\nbob|") << 1
        << Requests{"GetPunchType\nbob"} << "bob" << "bob";
    // Only the exact "False" refuses a login, so "false" in lower case grants it.
    QTest::newRow("false in lower case grants")
        << true << QByteArray("Verification\nlogin\nfalse\nbob|") << 1
        << Requests{"GetPunchType\nbob", "GetTotalHours\nbob", "GetTotalHours\nbob"} << "bob"
        << "bob";
    // The name is not listed: no choice, and the earlier user stays.
    QTest::newRow("not listed")
        << true << QByteArray("Verification\nlogin\nTrue\nBob|") << -1
        << Requests{"GetTotalHours\nann"} << "" << "ann";
    // A "login" answer with no result field is granted as well, and it behaves like a name that is
    // not listed.
    QTest::newRow("no name, empty answer")
        << true << QByteArray("Verification\nlogin|") << -1
        << Requests{"GetTotalHours\nann"} << "" << "ann";
}

void UsersTest::grantedLogin()
{
    QFETCH(bool, displayHours);
    QFETCH(QByteArray, reply);
    QFETCH(int, index);
    QFETCH(Requests, requests);
    QFETCH(QString, title);
    QFETCH(QString, lastUser);
    store().setValue("lastUser", "ann");
    store().setValue("DisplayHours", displayHours);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
    loginBox *login = c.loginDialog();
    QVERIFY(login);
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    c.server.clearReceived();

    c.server.send(reply);
    // The answer shows the window; settle then lets the requests it causes arrive before they are
    // compared.
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    QVERIFY(!login->isVisible());
    // A granted login accepts the dialog, so its result is Accepted even though the window was
    // shown by a server reply.
    QCOMPARE(login->result(), int(QDialog::Accepted));
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->currentIndex(), index);
    QCOMPARE(c.requests(), requests);
    QCOMPARE(compactWindow(c.window)->windowTitle(), title);
    QCOMPARE(store().value("lastUser").toString(), lastUser);
    QCOMPARE(widget<QStatusBar>(&c.window, "sbMainStatus")->isVisible(), displayHours);
    QCOMPARE(c.boxes.count(), 0);
    // A name the box does not show leaves nobody to punch for.
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QCOMPARE(button->isEnabled(), index >= 0);
    QCOMPARE(button->text(), QString(index >= 0 ? "Punch" : "No User Selected"));
}

void UsersTest::grantedLoginClosesDialogBeforeShowingWindow()
{
    ConnectedWindow c;
    c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
    loginBox *login = c.loginDialog();
    QVERIFY(login);
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);

    // Both flags start true, so a callback that never runs fails the checks instead of passing
    // them.
    bool windowShownAtAccept = true;
    bool dialogShownAtWindowShow = true;
    // The accepted signal fires while the dialog is being closed. The window must not be visible
    // yet at that point.
    QObject::connect(login, &QDialog::accepted, &c.window,
                     [&] { windowShownAtAccept = c.window.isVisible(); });
    // When the window receives its Show event, the dialog must already be hidden. Together with
    // the check above, this fixes the order: the dialog closes first, then the window shows.
    ShowWatcher watcher(&c.window, [&] { dialogShownAtWindowShow = login->isVisible(); });

    c.server.send("Verification\nlogin\nTrue\nbob|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QVERIFY(!windowShownAtAccept);
    QVERIFY(!dialogShownAtWindowShow);
}

void UsersTest::refusedLogin()
{
    store().setValue("DisplayHours", true);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
    loginBox *login = c.loginDialog();
    QVERIFY(login);
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    c.server.clearReceived();

    // A refusal shows a modal error box with the window as parent. It neither stores a name nor
    // selects one, so the index stays -1 because no lastUser was stored.
    c.server.send("Verification\nlogin\nFalse\nbob|");
    QVERIFY(c.boxes.waitForBoxes(1));
    QVERIFY(c.settle());
    const ShownBox box = c.boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QString("Login Failed."));
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(box.modal);
    QVERIFY(box.hasParent);
    // Another try stays possible; the window stays hidden.
    QVERIFY(login->isVisible());
    QVERIFY(c.window.isHidden());
    QCOMPARE(c.requests(), Requests{});
    QVERIFY(!store().contains("lastUser"));
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->currentIndex(), -1);
}

void UsersTest::loginPasswordAfterAnswer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("kept");

    // After a granted login the next dialog's password field is empty, whether or not the name was
    // listed. Only after a refusal is the typed password still there.
    QTest::newRow("granted") << QByteArray("Verification\nlogin\nTrue\nbob|") << false;
    QTest::newRow("granted, name not listed")
        << QByteArray("Verification\nlogin\nTrue\nBob|") << false;
    // The same person may try again.
    QTest::newRow("refused") << QByteArray("Verification\nlogin\nFalse\nbob|") << true;
}

void UsersTest::loginPasswordAfterAnswer()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, kept);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|");
    QVERIFY(typeLogin(c, "secret"));
    c.server.send(reply);
    // A refusal says so in a box first.
    QVERIFY(c.boxes.waitForBoxes(kept ? 1 : 0, kPatienceMs));
    QVERIFY(c.settle());

    // The next login asked for shows the dialog again.
    c.server.send("LoginInfo\nTrue\nselect|");
    loginBox *login = c.loginDialog();
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
    QCOMPARE(widget<QLineEdit>(login, "lePassword")->text(), QString(kept ? "secret" : ""));
}

void UsersTest::reusedWindowOffersNoPassword()
{
    ConnectedWindow c;
    c.server.send("users\nann\nbob|");
    QVERIFY(typeLogin(c, "secret"));
    c.server.send("Verification\nlogin\nTrue\nbob|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);

    // The server goes away; the same window connects again and is asked
    // for a login by the next person.
    c.server.closeConnection();
    // Closing the connection from the server side shows a box and hides the window.
    QVERIFY(c.boxes.waitForBoxes(1, kPatienceMs));
    QCOMPARE(c.boxes.last().text, QString("Connection closed by remote host."));
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isHidden(), kPatienceMs);
    // The same window object connects again, so whatever it kept from the first login is still
    // inside it.
    c.window.connectToServer(serverInfoFor(c.server), &c.selection);
    QVERIFY(c.server.waitForMessage("GetLogin"));
    c.server.clearReceived();
    c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
    loginBox *login = c.loginDialog();
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
    // The new dialog must not offer the first user's password.
    QVERIFY(widget<QLineEdit>(login, "lePassword")->text().isEmpty());

    // Return alone logs nobody in.
    QTest::keyClick(widget<QLineEdit>(login, "lePassword"), Qt::Key_Return);
    QVERIFY(c.boxes.waitForBoxes(2, kPatienceMs));
    // With both fields empty, the dialog shows its own box and sends no VerifyLogin.
    QCOMPARE(c.boxes.last().text, QString("Please enter both username and password"));
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("VerifyLogin"), 0);
}

void UsersTest::userBoxStaysDisabledAfterEveryLogin_data()
{
    QTest::addColumn<bool>("refusedFirst");
    QTest::addColumn<bool>("reusedWindow");

    QTest::newRow("granted at once") << false << false;
    QTest::newRow("granted after a refusal") << true << false;
    QTest::newRow("window reused after a remote close") << false << true;
}

void UsersTest::userBoxStaysDisabledAfterEveryLogin()
{
    // Whoever logged in stays the window's user: anyone else at the terminal
    // could otherwise pick another name and punch for them.
    QFETCH(bool, refusedFirst);
    QFETCH(bool, reusedWindow);
    ConnectedWindow c;
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    loginBox *login = c.loginDialog();
    QVERIFY(login);

    if (reusedWindow) {
        c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
        QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
        c.server.send("Verification\nlogin\nTrue\nann|");
        QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
        c.server.closeConnection();
        QVERIFY(c.boxes.waitForBoxes(1, kPatienceMs));
        QCOMPARE(c.boxes.last().text, QString("Connection closed by remote host."));
        QTRY_VERIFY_WITH_TIMEOUT(c.window.isHidden(), kPatienceMs);
        c.window.connectToServer(serverInfoFor(c.server), &c.selection);
        waiveLoginAnswerBound(c.window);
        QVERIFY(c.server.waitForMessage("GetLogin"));
        c.server.clearReceived();
    }
    // The count of boxes already shown is taken here, so the wait for the refusal box counts only
    // new ones. In the reused case this excludes the connection-closed box.
    const int boxesBefore = c.boxes.count();

    c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
    QVERIFY(!users->isEnabled());
    if (refusedFirst) {
        c.server.send("Verification\nlogin\nFalse\nbob|");
        QVERIFY(c.boxes.waitForBoxes(boxesBefore + 1, kPatienceMs));
        QCOMPARE(c.boxes.last().text, QString("Login Failed."));
        QVERIFY(c.settle());
        // A refusal leaves the user box disabled too.
        QVERIFY(!users->isEnabled());
    }
    c.server.send("Verification\nlogin\nTrue\nbob|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    QVERIFY(!users->isEnabled());
    QCOMPARE(users->currentText(), QString("bob"));

    // Later replies leave it so.
    c.server.send("users\nann\nbob|PunchType\nin|AccumulatedHours\n6/1/2011\n1\nTrue|");
    QVERIFY(c.settle());
    QVERIFY(!users->isEnabled());
    QCOMPARE(users->currentText(), QString("bob"));
}

void UsersTest::punchPasswordAnswer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("boxText");

    const QString refused("Password Incorrect. Punch not recorded.");
    // Only the exact "False" refuses. A bare "Verification" or "FALSE" counts as granted, and a
    // tag other than "login", such as "Login", is treated as a punch answer.
    QTest::newRow("granted") << QByteArray("Verification\npunch\nTrue|") << QString();
    QTest::newRow("refused") << QByteArray("Verification\npunch\nFalse|") << refused;
    QTest::newRow("keyword only grants") << QByteArray("Verification|") << QString();
    QTest::newRow("FALSE grants") << QByteArray("Verification\npunch\nFALSE|") << QString();
    QTest::newRow("Login is another tag, refused")
        << QByteArray("Verification\nLogin\nFalse|") << refused;
}

void UsersTest::punchPasswordAnswer()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, boxText);
    store().setValue("lastUser", "ann");
    store().setValue("VerifyPassword", true);
    ConnectedWindow c;
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QVERIFY(makeReady(c));
    QVERIFY(askPunchPassword(c, 1));
    // The boxes that took the typed passwords and the VerifyLogin request are cleared, so only the
    // effects of the answer itself are counted.
    c.boxes.clear();
    c.server.clearReceived();

    c.server.send(reply);
    QVERIFY(c.boxes.waitForBoxes(boxText.isEmpty() ? 0 : 1, kPatienceMs));
    QVERIFY(c.settle());
    if (boxText.isEmpty()) {
        QCOMPARE(c.boxes.count(), 0);
        QCOMPARE(c.server.countOf("NewPunch"), 1);
        // A granted answer sends one NewPunch whose first field is the user, "ann".
        QCOMPARE(TestServer::fieldsOf(c.requests().value(0)).value(0), QString("ann"));
    } else {
        QCOMPARE(c.boxes.count(), 1);
        const ShownBox box = c.boxes.last();
        QCOMPARE(box.title, QString("Quorvel Client"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, boxText);
        QCOMPARE(box.buttons, QStringList{"OK"});
        // The refusal box has the window as parent, and no punch request is sent.
        QVERIFY(box.hasParent);
        QCOMPARE(c.requests(), Requests{});
    }
    // The buttons keep their state either way.
    QCOMPARE(button->text(), QString("Punch in"));
    QVERIFY(button->isEnabled());
}

void UsersTest::unaskedPunchPasswordAnswerDoesNothing_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("granted") << QByteArray("Verification\npunch\nTrue|");
    QTest::newRow("refused") << QByteArray("Verification\npunch\nFalse|");
    QTest::newRow("keyword only") << QByteArray("Verification|");
    QTest::newRow("another tag") << QByteArray("Verification\nLogin\nTrue|");
}

void UsersTest::unaskedPunchPasswordAnswerDoesNothing()
{
    QFETCH(QByteArray, reply);
    store().setValue("lastUser", "ann");
    // Whether or not the check is on: nobody pressed the button.
    for (const bool check : {false, true}) {
        store().setValue("VerifyPassword", check);
        ConnectedWindow c;
        auto *button = widget<QPushButton>(&c.window, "bPunch");
        QVERIFY(makeReady(c));

        // Each reply is sent twice in one go, so a repeated answer is covered too. With no
        // password request pending, nothing may happen either way.
        c.server.send(reply + reply);
        QVERIFY(c.settle());
        QCOMPARE(c.requests(), Requests{});
        QCOMPARE(c.boxes.count(), 0);
        QCOMPARE(button->text(), QString("Punch in"));
        QVERIFY(button->isEnabled());
    }
}

void UsersTest::punchPasswordAnswersEachRequestOnce_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<int>("punches");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("boxes");

    const QByteArray granted("Verification\npunch\nTrue|");
    const QByteArray refused("Verification\npunch\nFalse|");
    // Each password request is settled by the first punch answer after it, and any further answers
    // are ignored. For example, one request answered "granted, refused" gives one punch and no
    // box.
    QTest::newRow("one asked, granted twice") << 1 << granted + granted << 1 << 0 << 0;
    QTest::newRow("two asked, granted three times")
        << 2 << granted + granted + granted << 2 << 0 << 0;
    QTest::newRow("one asked, refused then granted") << 1 << refused + granted << 0 << 1 << 1;
    QTest::newRow("one asked, granted then refused") << 1 << granted + refused << 1 << 0 << 0;
    QTest::newRow("two asked, refused and granted") << 2 << refused + granted << 1 << 1 << 1;
    // A login answer settles no punch request ("Login Failed." is its box).
    QTest::newRow("one asked, login answer first")
        << 1 << QByteArray("Verification\nlogin\nFalse|") + granted << 1 << 0 << 1;
}

void UsersTest::punchPasswordAnswersEachRequestOnce()
{
    QFETCH(int, asked);
    QFETCH(QByteArray, replies);
    QFETCH(int, punches);
    QFETCH(int, refusals);
    QFETCH(int, boxes);
    store().setValue("lastUser", "ann");
    store().setValue("VerifyPassword", true);
    ConnectedWindow c;
    QVERIFY(makeReady(c));
    QVERIFY(askPunchPassword(c, asked));
    c.boxes.clear();

    c.server.send(replies);
    QVERIFY(c.boxes.waitForBoxes(boxes, kPatienceMs));
    QVERIFY(c.settle());
    QCOMPARE(c.boxes.count(), boxes);
    QCOMPARE(c.server.countOf("NewPunch"), punches);
    // Refusals are counted by the box text alone, so the "Login Failed." box in the last row is
    // not counted as one.
    int refusalBoxes = 0;
    for (const ShownBox &box : c.boxes.boxes())
        refusalBoxes += box.text == QLatin1String("Password Incorrect. Punch not recorded.");
    QCOMPARE(refusalBoxes, refusals);
}

void UsersTest::serverErrorBox_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("detailed");

    // The fields after "Error" fill the box's text, informative text and detailed text in that
    // order. A missing field leaves its part empty, and a fourth field is dropped.
    QTest::newRow("no field") << QByteArray("Error|") << "" << "" << "";
    QTest::newRow("text only") << QByteArray("Error\nNo such user|") << "No such user" << ""
                               << "";
    QTest::newRow("text and informative")
        << QByteArray("Error\nNo such user\nCheck the name|") << "No such user"
        << "Check the name" << "";
    QTest::newRow("all three")
        << QByteArray("Error\nNo such user\nCheck the name\ntrace 42|") << "No such user"
        << "Check the name" << "trace 42";
    QTest::newRow("fourth ignored")
        << QByteArray("Error\nA\nB\nC\nD|") << "A" << "B" << "C";
    QTest::newRow("empty text, informative given")
        << QByteArray("Error\n\nB|") << "" << "B" << "";
}

void UsersTest::serverErrorBox()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    QFETCH(QString, detailed);
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann|PunchType\nin|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);
    QVERIFY(c.settle());
    c.server.clearReceived();

    c.server.send(reply);
    QVERIFY(c.boxes.waitForBoxes(1));
    QVERIFY(c.settle());
    QCOMPARE(c.boxes.count(), 1);
    const ShownBox box = c.boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, text);
    QCOMPARE(box.informativeText, informative);
    QCOMPARE(box.detailedText, detailed);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(box.modal);
    // Unlike the login and password boxes, the server error box is modal and has no parent.
    QVERIFY(!box.hasParent);
    // Nothing else changes.
    QCOMPARE(button->text(), QString("Punch in"));
    QVERIFY(button->isEnabled());
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->currentText(), QString("ann"));
    QCOMPARE(c.requests(), Requests{});
}

void UsersTest::messagesAfterErrorWaitForItsBox()
{
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann|PunchType\nin|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);

    // The box runs its own loop: look at the window from a timer inside it,
    // and close the box from there after a while.
    c.boxes.leaveOpen();
    QStringList captionsWhileOpen;
    int ticksOpen = 0;
    QTimer watcher;
    watcher.setInterval(20);
    // Every 20 ms while a box is open, the caption is recorded. On the twentieth such tick, about
    // 400 ms in, OK is clicked.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QMessageBox *box = openMessageBox();
        if (!box)
            return;
        captionsWhileOpen << button->text();
        if (++ticksOpen == 20)
            box->button(QMessageBox::Ok)->click();
    });
    watcher.start();

    // The error and the punch type arrive in one send. The punch type may only be handled after
    // the box closes, so all 20 recorded captions must still read "Punch in".
    c.server.send("Error\nServer busy|PunchType\nout|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch out"), kPatienceMs);
    watcher.stop();
    QCOMPARE(ticksOpen, 20);
    QCOMPARE(captionsWhileOpen, QStringList(20, "Punch in"));
}

void UsersTest::accumulatedHoursText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    // The text reads "Hours worked since <date>: <hours>". " (open)" is added only when the third
    // field is exactly "True". Fewer than three fields give the failure text, and a fourth field
    // is ignored.
    QTest::newRow("open period")
        << QByteArray("AccumulatedHours\n6/1/2011\n12.5\nTrue|")
        << "Hours worked since 6/1/2011: 12.5 (open)";
    QTest::newRow("closed period")
        << QByteArray("AccumulatedHours\n6/1/2011\n12.5\nFalse|")
        << "Hours worked since 6/1/2011: 12.5";
    QTest::newRow("true in lower case")
        << QByteArray("AccumulatedHours\n6/1/2011\n12.5\ntrue|")
        << "Hours worked since 6/1/2011: 12.5";
    QTest::newRow("True with blank")
        << QByteArray("AccumulatedHours\n6/1/2011\n12.5\nTrue |")
        << "Hours worked since 6/1/2011: 12.5";
    QTest::newRow("fourth field ignored")
        << QByteArray("AccumulatedHours\n6/1/2011\n12.5\nTrue\nextra|")
        << "Hours worked since 6/1/2011: 12.5 (open)";
    QTest::newRow("three empty fields")
        << QByteArray("AccumulatedHours\n\n\n|") << "Hours worked since : ";
    QTest::newRow("two fields")
        << QByteArray("AccumulatedHours\n6/1/2011\n12.5|") << "Unable to get accumulated hours";
    QTest::newRow("no field")
        << QByteArray("AccumulatedHours|") << "Unable to get accumulated hours";
}

void UsersTest::accumulatedHoursText()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    ConnectedWindow c;
    c.server.send(reply);
    QVERIFY(c.settle());

    auto *bar = widget<QStatusBar>(&c.window, "sbMainStatus");
    // The bar must hold exactly one label with this name, frameless and a direct child of the bar.
    const QList<QLabel *> labels = bar->findChildren<QLabel *>("statusLabel");
    QCOMPARE(labels.size(), 1);
    QLabel *label = labels.first();
    QCOMPARE(label->text(), text);
    QCOMPARE(label->parentWidget(), bar);
    QCOMPARE(label->frameStyle(), int(QFrame::NoFrame));
    QVERIFY(!label->isHidden());
}

void UsersTest::oneStatusLabelPerWindow()
{
    ConnectedWindow first;
    ConnectedWindow second;
    // The first window gets two hours replies. Its single label must show the later one, so the
    // label is reused rather than a second one added.
    first.server.send("AccumulatedHours\n6/1/2011\n12.5\nTrue|");
    // Three fields are needed, so this two-field reply leaves the second window with the failure
    // text. Each window has its own label.
    second.server.send("AccumulatedHours\n5/1/2011\n3|");
    first.server.send("AccumulatedHours\n6/1/2011\n14\nFalse|");
    QVERIFY(first.settle());
    QVERIFY(second.settle());

    auto *firstBar = widget<QStatusBar>(&first.window, "sbMainStatus");
    auto *secondBar = widget<QStatusBar>(&second.window, "sbMainStatus");
    QCOMPARE(firstBar->findChildren<QLabel *>("statusLabel").size(), 1);
    QCOMPARE(secondBar->findChildren<QLabel *>("statusLabel").size(), 1);
    QCOMPARE(firstBar->findChild<QLabel *>("statusLabel")->text(),
             QString("Hours worked since 6/1/2011: 14"));
    QCOMPARE(secondBar->findChild<QLabel *>("statusLabel")->text(),
             QString("Unable to get accumulated hours"));
}

void UsersTest::hoursLabelSitsOnTheLeftOfTheStatusBar()
{
    // An ordinary status bar item, not one of the permanent ones on the right.
    store().setValue("DisplayHours", true);
    ConnectedWindow c;
    // LoginInfo False shows the window without a login, and the bar is visible because
    // DisplayHours is on.
    c.server.send("LoginInfo\nFalse|AccumulatedHours\n6/1/2011\n12.5\nTrue|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    c.window.resize(700, c.window.height());

    auto *bar = widget<QStatusBar>(&c.window, "sbMainStatus");
    auto *label = bar->findChild<QLabel *>("statusLabel");
    QVERIFY(label);
    QVERIFY(bar->isVisible());
    // The layout is awaited until the bar spans the window and the label is narrower than half of
    // it, so the gaps below are measured on settled geometry.
    QTRY_VERIFY_WITH_TIMEOUT(bar->width() == c.window.width() && label->isVisible()
                                 && label->width() > 0 && label->width() < bar->width() / 2,
                             kPatienceMs);
    const QRect at = label->geometry();
    const int leftGap = at.left();
    // QRect::right is inclusive, hence the minus 1. For example, with a bar 700 wide and a label
    // at 10..200, the left gap is 10 and the right gap is 499.
    const int rightGap = bar->width() - 1 - at.right();
    QVERIFY2(leftGap < rightGap,
             qPrintable(QString("label at %1..%2 in a bar %3 wide")
                            .arg(at.left()).arg(at.right()).arg(bar->width())));
}

void UsersTest::accumulatedHoursNeverShowOrHideTheBar()
{
    ConnectedWindow c;
    auto *bar = widget<QStatusBar>(&c.window, "sbMainStatus");
    c.server.send("LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    // With DisplayHours unset, the bar stays hidden after the login answer.
    QVERIFY(!bar->isVisible());

    // An hours reply only sets the label text and never shows the bar.
    c.server.send("AccumulatedHours\n6/1/2011\n12.5\nTrue|");
    QVERIFY(c.settle());
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->findChild<QLabel *>("statusLabel")->text(),
             QString("Hours worked since 6/1/2011: 12.5 (open)"));

    store().setValue("DisplayHours", true);
    c.server.send("LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kPatienceMs);
    // The failure reply does not hide a bar that is shown.
    c.server.send("AccumulatedHours|");
    QVERIFY(c.settle());
    QVERIFY(bar->isVisible());
}

void UsersTest::updateAccumulatedFollowsTheSetting()
{
    store().setValue("lastUser", "ann");
    store().setValue("DisplayHours", true);
    ConnectedWindow c;
    c.server.send("users\nann|LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    auto *bar = widget<QStatusBar>(&c.window, "sbMainStatus");
    QVERIFY(bar->isVisible());
    // Showing the window with DisplayHours on asks once for the remembered user's total hours.
    QCOMPARE(c.server.countOf("GetTotalHours"), 1);
    c.server.send("AccumulatedHours\n6/1/2011\n12.5\nTrue|");
    QVERIFY(c.settle());
    c.server.clearReceived();

    // Read anew each time, through any settings object.
    store().setValue("DisplayHours", false);
    // Each LoginInfo reads DisplayHours again. Switched off, the bar hides and no hours are
    // requested.
    c.server.send("LoginInfo\nFalse|");
    QVERIFY(c.settle());
    QVERIFY(bar->isHidden());
    QCOMPARE(c.requests(), Requests{});
    // The label keeps its text while hidden.
    QCOMPARE(bar->findChild<QLabel *>("statusLabel")->text(),
             QString("Hours worked since 6/1/2011: 12.5 (open)"));

    store().setValue("DisplayHours", true);
    // Switched back on, the bar shows again and one GetTotalHours for "ann" is sent.
    c.server.send("LoginInfo\nFalse|");
    QVERIFY(c.settle());
    QVERIFY(bar->isVisible());
    QCOMPARE(c.requests(), Requests{"GetTotalHours\nann"});
}

void UsersTest::totalHoursCarryTheRememberedName()
{
    // Not listed in this letter case: no selection, yet the remembered name
    // is the window's user and goes out as it was stored.
    store().setValue("lastUser", "alice");
    store().setValue("DisplayHours", true);
    ConnectedWindow c;
    c.server.send("users\nAlice|LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QVERIFY(c.settle());
    QCOMPARE(c.requests(), Requests{"GetTotalHours\nalice"});

    // With no remembered name at all, the empty name is sent as it is.
    resetSettings();
    store().setValue("DisplayHours", true);
    ConnectedWindow fresh;
    fresh.server.send("LoginInfo\nFalse|");
    QVERIFY(fresh.settle());
    QCOMPARE(fresh.requests(), Requests{"GetTotalHours\n"});
    // The raw bytes show the name field is present but empty, right before the '|' that ends the
    // request.
    QVERIFY(fresh.server.received().startsWith("GetTotalHours\n|"));
}

void UsersTest::nextPunchRequestIsFlushed()
{
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann|");
    QVERIFY(c.server.waitForMessage("GetPunchType"));
    QVERIFY(c.settle());
    c.server.clearReceived();

    // The slot is called directly, outside any reply, so only a flush inside it can get the
    // request onto the socket.
    QVERIFY(QMetaObject::invokeMethod(&c.window, "requestNextPunch"));
    // No event loop may run here, since only a flush gets the bytes out:
    // the server's thread is polled instead.
    QDeadlineTimer patience(kPatienceMs);
    bool arrived = false;
    // The server's counts are polled with short sleeps until one GetPunchType arrives or the
    // patience runs out.
    while (!(arrived = c.server.countOf("GetPunchType") == 1) && !patience.hasExpired())
        QThread::msleep(10);
    QVERIFY(arrived);
    // Exactly one request was sent, carrying "ann".
    QCOMPARE(c.server.received(), QByteArray("GetPunchType\nann|"));
}

void UsersTest::nextPunchRequestCarriesStoredName()
{
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann\nbob|");
    QVERIFY(c.server.waitForMessage("GetPunchType"));
    QVERIFY(c.settle());
    c.server.clearReceived();

    // The box shows another entry without a choice: the stored name goes.
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    // Setting the index is not a user choice, so the stored name stays "ann" while the box shows
    // "bob".
    users->setCurrentIndex(1);
    QVERIFY(QMetaObject::invokeMethod(&c.window, "requestNextPunch"));
    QVERIFY(c.settle());
    QCOMPARE(c.requests(), Requests{"GetPunchType\nann"});
    c.server.clearReceived();

    // An empty box sends nothing, whatever name is stored.
    c.server.send("users|");
    QVERIFY(c.settle());
    // "users|" empties the box, so its current text is empty even though "ann" is still stored.
    QVERIFY(users->currentText().isEmpty());
    QVERIFY(QMetaObject::invokeMethod(&c.window, "requestNextPunch"));
    QVERIFY(c.settle());
    QCOMPARE(c.requests(), Requests{});
}

QUORVEL_TEST_MAIN(UsersTest)
#include "tst_users.moc"
