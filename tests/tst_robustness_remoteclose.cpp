// The server closes the connection at every step of the road: the window
// reports it, offers a new selection dialog, reconnects through it and works
// again, and never sends a punch of its own accord.
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "clientfixture.h"
#include "connectedwindow.h"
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

QList<serverSelector *> visibleSelectors()
{
    QList<serverSelector *> found;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<serverSelector *>(candidate); dialog && dialog->isVisible())
            found << dialog;
    }
    return found;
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

QUORVEL_TEST_MAIN(RemoteCloseTest)
#include "tst_robustness_remoteclose.moc"
