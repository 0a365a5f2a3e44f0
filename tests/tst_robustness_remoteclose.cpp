// The server closes the connection at every step of the road: the window
// reports it, offers a new selection dialog, reconnects through it and works
// again, and never sends a punch of its own accord.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "clientfixture.h"
#include "connectedwindow.h"
#include "connectionbounds.h"
#include "dialogdriver.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "patience.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using namespace testsupport;

namespace {

enum class Step {
    BeforeUsers,
    BetweenUsersAndLoginInfo,
    LoginDialogOpen,
    AfterNewPunchBeforePunchAdded,
    AfterVerifyLoginBeforeVerification,
    DuringCompletionWait,
    ServerErrorBoxOpen,
    PunchPasswordBoxOpen,
};

const QString kClosedText = QStringLiteral("Connection closed by remote host.");
const QString kNoServerText = QStringLiteral("No server selected!");
const QString kNotFoundText =
    QStringLiteral("The host was not found. Please check the host name and port settings.");

// Where a selection dialog that reconnects a window comes from.
enum class Offer { RemoteClose, SilentServer };
// The modal box that the dialog's own OK handler opens.
enum class HandlerBox { NoServerSelected, HostNotFound };

// A server that answers like the real one: users, no login, "in" for
// everyone, every punch password granted and every punch recorded.
void scriptWorkingServer(TestServer &server)
{
    server.clearScript();
    server.replyTo("GetUserList", "users\nann\nbob|");
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    server.replyTo("GetPunchType", "PunchType\nin|");
    server.replyTo("VerifyLogin", "Verification\npunch\nTrue|");
    server.replyTo("NewPunch", "PunchAdded|");
}

int messageBoxesShown(const BoxAnswerer &boxes)
{
    int count = 0;
    for (const ShownBox &box : boxes.boxes())
        count += box.kind == ShownBox::MessageBox;
    return count;
}

// The window in its ready state: users listed, "ann" chosen, shown, "in".
bool makeReady(ConnectedWindow &c)
{
    c.server.send("users\nann\nbob|LoginInfo\nFalse|PunchType\nin|");
    return QTest::qWaitFor([&] {
        return c.window.isVisible()
            && widget<QPushButton>(&c.window, "bPunch")->text() == QLatin1String("Punch in");
    }, kPatienceMs);
}

// The closed box and the selection dialogs as they show and hide, in order.
class ShowLog : public QObject
{
public:
    ShowLog() { qApp->installEventFilter(this); }
    ~ShowLog() override { qApp->removeEventFilter(this); }

    QStringList entries;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        const QString what = event->type() == QEvent::Show ? QStringLiteral(" shown")
                                                           : QStringLiteral(" hidden");
        if (auto *box = qobject_cast<QMessageBox *>(watched); box && box->text() == kClosedText)
            entries << QStringLiteral("box") + what;
        else if (qobject_cast<serverSelector *>(watched))
            entries << QStringLiteral("dialog") + what;
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Offer)
Q_DECLARE_METATYPE(HandlerBox)

class RemoteCloseTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closeAtEveryStepIsSurvivedAndTheWindowWorksAgain_data();
    void closeAtEveryStepIsSurvivedAndTheWindowWorksAgain();
    void repeatedClosesEachOfferOneNewDialog();
    void newDialogComesAfterTheClosedBox();
    void dialogClosedUnderItsOwnBoxOutlivesItsHandler_data();
    void dialogClosedUnderItsOwnBoxOutlivesItsHandler();
};

void RemoteCloseTest::init()
{
    resetSettings();
    store().setValue("lastUser", "ann");
}

void RemoteCloseTest::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    runtimeobjects::releaseAll();
}

void RemoteCloseTest::closeAtEveryStepIsSurvivedAndTheWindowWorksAgain_data()
{
    QTest::addColumn<Step>("step");
    QTest::newRow("before users") << Step::BeforeUsers;
    QTest::newRow("between users and LoginInfo") << Step::BetweenUsersAndLoginInfo;
    QTest::newRow("login dialog open") << Step::LoginDialogOpen;
    QTest::newRow("after NewPunch before PunchAdded") << Step::AfterNewPunchBeforePunchAdded;
    QTest::newRow("after VerifyLogin before Verification")
        << Step::AfterVerifyLoginBeforeVerification;
    QTest::newRow("during a completion wait") << Step::DuringCompletionWait;
    QTest::newRow("server error box open") << Step::ServerErrorBoxOpen;
    QTest::newRow("punch password box open") << Step::PunchPasswordBoxOpen;
}

void RemoteCloseTest::closeAtEveryStepIsSurvivedAndTheWindowWorksAgain()
{
    QFETCH(Step, step);
    ConnectedWindow c;
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    auto *users = widget<QComboBox>(&c.window, "cbUser");

    switch (step) {
    case Step::BeforeUsers:
        c.server.closeConnection();
        break;
    case Step::BetweenUsersAndLoginInfo:
        c.server.send("users\nann\nbob|");
        c.server.closeConnection();
        break;
    case Step::LoginDialogOpen:
        c.server.send("users\nann\nbob|LoginInfo\nTrue\nselect|");
        QTRY_VERIFY_WITH_TIMEOUT(c.loginDialog() && c.loginDialog()->isVisible(), kPatienceMs);
        c.server.closeConnection();
        break;
    case Step::AfterNewPunchBeforePunchAdded:
        QVERIFY(makeReady(c));
        c.server.closeOn("NewPunch");
        punch->click();
        break;
    case Step::AfterVerifyLoginBeforeVerification:
        c.server.send("VerifyPunch\nTrue|");
        QVERIFY(makeReady(c));
        QVERIFY(store().value("VerifyPassword").toBool());
        c.server.closeOn("VerifyLogin");
        c.boxes.enterText("pw");
        punch->click();
        break;
    case Step::DuringCompletionWait:
        QVERIFY(makeReady(c));
        // The close comes well inside the first 2000 ms wait.
        c.server.send("PunchType\nou");
        c.server.closeAfter(300);
        break;
    case Step::ServerErrorBoxOpen:
        QVERIFY(makeReady(c));
        // Closing every window closes the box too.
        c.boxes.leaveOpen();
        c.server.send("Error\nboom|");
        c.server.closeAfter(300);
        break;
    case Step::PunchPasswordBoxOpen:
        c.server.send("VerifyPunch\nTrue|");
        QVERIFY(makeReady(c));
        c.boxes.leaveOpen();
        c.server.closeAfter(300);
        // Returns once the remote close has closed the password box.
        punch->click();
        break;
    }
    // The box of a server error shown before the close.
    const int earlierBoxes = step == Step::ServerErrorBoxOpen ? 1 : 0;

    QTRY_VERIFY_WITH_TIMEOUT(messageBoxesShown(c.boxes) >= earlierBoxes + 1, kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
    QPointer<serverSelector> offered = visibleSelectors().first();
    QVERIFY(!offered->isModal());
    // One box, the close's own: no time-out box from an ended wait.
    QCOMPARE(messageBoxesShown(c.boxes), earlierBoxes + 1);
    QVERIFY(!openMessageBox());
    QCOMPARE(c.boxes.boxes().last().text, kClosedText);
    QVERIFY(c.window.isHidden());
    QVERIFY(!c.loginDialog() || c.loginDialog()->isHidden());
    QVERIFY(c.selection.isHidden());
    QCOMPARE(store().value("ServerAddress").toString(), TestServer::address());
    if (step == Step::BetweenUsersAndLoginInfo)
        QCOMPARE(users->count(), 2);
    const int punchesBefore = c.server.countOf("NewPunch");
    QCOMPARE(punchesBefore, step == Step::AfterNewPunchBeforePunchAdded ? 1 : 0);

    // The choice in the new dialog connects this same window again.
    scriptWorkingServer(c.server);
    const int connections = c.server.connectionCount();
    emit offered->serverSelected(serverInfoFor(c.server), offered);
    QVERIFY(c.server.waitForConnections(connections + 1));
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
    // Hidden once it has served, and then released.
    QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kPatienceMs);
    QVERIFY(c.selection.isHidden());
    QVERIFY(c.settle());
    // Nothing was sent again of its own accord.
    QCOMPARE(c.server.countOf("NewPunch"), punchesBefore);
    QCOMPARE(c.server.countOf("VerifyLogin"),
             step == Step::AfterVerifyLoginBeforeVerification ? 1 : 0);

    // And it punches again, once per press.
    if (store().value("VerifyPassword").toBool())
        c.boxes.enterText("pw");
    punch->click();
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch Recorded!"), kPatienceMs);
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("NewPunch"), punchesBefore + 1);
    QCOMPARE(c.server.countOf("NewPunch", c.server.connectionCount() - 1), 1);
    QCOMPARE(messageBoxesShown(c.boxes), earlierBoxes + 1);
}

void RemoteCloseTest::repeatedClosesEachOfferOneNewDialog()
{
    ConnectedWindow c;
    scriptWorkingServer(c.server);
    QVERIFY(makeReady(c));
    auto *punch = widget<QPushButton>(&c.window, "bPunch");

    QList<QPointer<serverSelector>> offeredSoFar;
    for (int round = 1; round <= 3; ++round) {
        c.server.closeConnection();
        QTRY_VERIFY_WITH_TIMEOUT(messageBoxesShown(c.boxes) == round, kPatienceMs);
        QCOMPARE(c.boxes.last().text, kClosedText);
        QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
        QPointer<serverSelector> offered = visibleSelectors().first();
        // A fresh dialog each time; the earlier ones, having served, are gone.
        for (const QPointer<serverSelector> &earlier : offeredSoFar)
            QVERIFY(earlier.isNull());
        offeredSoFar << offered;

        const int connections = c.server.connectionCount();
        emit offered->serverSelected(serverInfoFor(c.server), offered);
        QVERIFY(c.server.waitForConnections(connections + 1));
        QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
        QVERIFY(visibleSelectors().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kPatienceMs);

        punch->click();
        QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch Recorded!"), kPatienceMs);
        QVERIFY(c.settle());
        QCOMPARE(c.server.countOf("NewPunch"), round);
        // The next "PunchType" brings the button back for the next round.
        QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
    }
    QCOMPARE(messageBoxesShown(c.boxes), 3);
}

void RemoteCloseTest::newDialogComesAfterTheClosedBox()
{
    ConnectedWindow c;
    QVERIFY(makeReady(c));
    ShowLog log;

    c.server.closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
    // The user first reads why, then chooses a server.
    QCOMPARE(log.entries, (QStringList{"box shown", "box hidden", "dialog shown"}));
}

void RemoteCloseTest::dialogClosedUnderItsOwnBoxOutlivesItsHandler_data()
{
    QTest::addColumn<Offer>("offer");
    QTest::addColumn<HandlerBox>("handlerBox");
    QTest::newRow("after a remote close, no server chosen")
        << Offer::RemoteClose << HandlerBox::NoServerSelected;
    QTest::newRow("after a remote close, a typed host not found")
        << Offer::RemoteClose << HandlerBox::HostNotFound;
    QTest::newRow("for a silent server, no server chosen")
        << Offer::SilentServer << HandlerBox::NoServerSelected;
    QTest::newRow("for a silent server, a typed host not found")
        << Offer::SilentServer << HandlerBox::HostNotFound;
}

void RemoteCloseTest::dialogClosedUnderItsOwnBoxOutlivesItsHandler()
{
    // A dialog that reconnects window A opens a modal box in its OK handler;
    // while the box is open, the server closes window B's connection, whose
    // road closes every window, the dialog too, and opens a box of its own.
    // The dialog must outlive its handler, however the boxes end.
    QFETCH(Offer, offer);
    QFETCH(HandlerBox, handlerBox);
    BoxAnswerer boxes;
    TestServer serverA;
    TestServer serverB;
    scriptWorkingServer(serverA);
    scriptWorkingServer(serverB);
    TimeEntry a;
    TimeEntry b;
    QDialog dialogA;
    QDialog dialogB;
    auto connectB = [&] {
        b.connectToServer(serverInfoFor(serverB), &dialogB);
        waiveLoginAnswerBound(b);
        return QTest::qWaitFor([&] { return b.isVisible(); }, kPatienceMs);
    };

    if (offer == Offer::RemoteClose) {
        a.connectToServer(serverInfoFor(serverA), &dialogA);
        waiveLoginAnswerBound(a);
        QTRY_VERIFY_WITH_TIMEOUT(a.isVisible(), kPatienceMs);
        serverA.closeConnection();
        QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
        QCOMPARE(boxes.last().text, kClosedText);
        // That road ended B's connection with the others; B connects again
        // (as a window made after it would be connected).
        QVERIFY(connectB());
    } else {
        QVERIFY(connectB());
        // A's server never answers its login, and the dialog that chose the
        // server is gone (Logout's, for one): A offers one of its own.
        serverA.clearScript();
        auto *gone = new QDialog;
        a.connectToServer(serverInfoFor(serverA), gone);
        delete gone;
        auto *bound = a.findChild<QTimer *>("loginAnswerWait");
        QVERIFY(bound);
        bound->start(0);
        QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
        bound->setInterval(protocol::kLoginAnswerBoundMs);
    }
    QPointer<serverSelector> offered = visibleSelectors().first();
    QVERIFY(b.isVisible());
    boxes.clear();

    const QString handlerText = handlerBox == HandlerBox::NoServerSelected ? kNoServerText
                                                                           : kNotFoundText;
    if (handlerBox == HandlerBox::HostNotFound) {
        // Blanks make it no host name: the look-up fails here, without a query.
        offered->findChild<QTabWidget *>("twSelectionType")->setCurrentIndex(1);
        offered->findChild<QLineEdit *>("leManualEntry")->setText("no such host");
    }
    // The handler's box stays until the close of B's connection has closed it.
    boxes.leaveOpen();
    bool closeSent = false;
    bool handlerRunning = false;
    bool releasedUnderItsHandler = false;
    connect(offered, &QObject::destroyed, this, [&] {
        releasedUnderItsHandler = releasedUnderItsHandler || handlerRunning;
    });
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        QMessageBox *open = openMessageBox();
        if (!closeSent && open && open->text() == handlerText) {
            closeSent = true;
            serverB.closeConnection();
        }
        // Had closing every window left it open, it is answered now.
        if (closeSent && boxes.count() >= 2 && open && open->text() == handlerText)
            open->button(QMessageBox::Ok)->click();
    });
    driver.start(10);

    handlerRunning = true;
    clickDialogButton(offered, QDialogButtonBox::Ok);
    handlerRunning = false;
    driver.stop();

    QVERIFY(closeSent);
    QVERIFY(!releasedUnderItsHandler);
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.boxes().at(0).text, handlerText);
    QCOMPARE(boxes.boxes().at(1).text, kClosedText);
    QVERIFY(!openMessageBox());
    QVERIFY(a.isHidden());
    QVERIFY(b.isHidden());

    // B's road offered a dialog of its own. A's dialog, after a failed
    // attempt, came back; without a choice, it is released now that its
    // handler has returned.
    serverSelector *forB = nullptr;
    for (serverSelector *shown : visibleSelectors()) {
        if (shown != offered)
            forB = shown;
    }
    QVERIFY(forB);
    if (handlerBox == HandlerBox::HostNotFound) {
        QVERIFY(offered);
        QVERIFY(offered->isVisible());
        QCOMPARE(visibleSelectors().size(), 2);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kPatienceMs);
        QCOMPARE(visibleSelectors().size(), 1);
    }

    // Both windows work again through their dialogs.
    emit forB->serverSelected(serverInfoFor(serverB), forB);
    QTRY_VERIFY_WITH_TIMEOUT(b.isVisible(), kPatienceMs);
    if (offered) {
        scriptWorkingServer(serverA);
        emit offered->serverSelected(serverInfoFor(serverA), offered);
        QTRY_VERIFY_WITH_TIMEOUT(a.isVisible(), kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kPatienceMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(visibleSelectors().isEmpty(), kPatienceMs);
    QCOMPARE(boxes.count(), 2);
}

QUORVEL_TEST_MAIN(RemoteCloseTest)
#include "tst_robustness_remoteclose.moc"
