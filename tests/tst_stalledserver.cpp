// Servers that stall, trickle, stay silent or flood: the window is never
// held for long and the user is never left without a window.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include "boxtext.h"
#include "clientfixture.h"
#include "connectionbounds.h"
#include "dialogdriver.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "nestedstep.h"
#include "pendingtimers.h"
#include "runtimeobjects.h"
#include "shownwindow.h"
#include "socketprobe.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using namespace testsupport;

namespace {

constexpr int kLongWaitMs = 60000;

serverSelector *visibleSelector()
{
    return visibleSelectors().value(0);
}

QMessageBox *visibleBox()
{
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(candidate); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The roads on which a window connects and then waits, hidden, for the
// answer to its login request.
enum class LoginRoad { FirstConnection, AfterRemoteClose, AfterLogout, AfterGivingUp };

// The window's bound on that answer once it runs: the connection may start
// it when its requests have gone out.
QTimer *runningLoginAnswerBound(TimeEntry &window)
{
    QTimer *bound = nullptr;
    (void)QTest::qWaitFor([&] {
        bound = window.findChild<QTimer *>(QStringLiteral("loginAnswerWait"));
        return bound && bound->isActive();
    }, kPatienceMs);
    return bound && bound->isActive() ? bound : nullptr;
}

QList<TimeEntry *> windowsNotIn(const QList<TimeEntry *> &known)
{
    QList<TimeEntry *> found;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<TimeEntry *>(candidate);
        if (window && !known.contains(window))
            found << window;
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(LoginRoad)

class StalledServerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tricklingServerIsGivenUpAndTheWindowReconnects();
    void bytesBufferedWhileATimeoutBoxIsOpenJoinTheMessage();

    void silentServerBringsTheDialogBack();
    void answerInTimeEndsTheWait();
    void silentServerWithItsDialogGoneOffersANewOne();
    void boundPassingDuringAReadIsActedOnAfterIt_data();
    void boundPassingDuringAReadIsActedOnAfterIt();
    void everyRoadToALoginAnswerIsBounded_data();
    void everyRoadToALoginAnswerIsBounded();

    void hugeErrorShowsABoundedBox();
};

void StalledServerTest::init()
{
    resetSettings();
}

void StalledServerTest::cleanup()
{
    // Windows that Logout made, and offered dialogs, go with their test.
    runtimeobjects::releaseAll();
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void StalledServerTest::tricklingServerIsGivenUpAndTheWindowReconnects()
{
    OpenWindow c;
    BoxAnswerer boxes;
    // One byte every 400 ms without a "|": no wait ever runs out.
    c.server.send("users\nann");
    for (int i = 1; i <= 75; ++i)
        c.server.sendAfter(400 * i, "x");

    QVERIFY(boxes.waitForBoxes(1, kLongWaitMs));
    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.text, QString("The server stopped answering in the middle of a reply. "
                               "The connection was closed."));
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(box.modal);

    // The road of a remote close: the connection is gone, the window closed,
    // and a new selection dialog offered after the box.
    QVERIFY(c.server.waitForDisconnect(-1, kLongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(visibleSelector() != nullptr, kLongWaitMs);
    serverSelector *offered = visibleSelector();
    QVERIFY(c.window.isHidden());
    // The unfinished message was not taken.
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->count(), 0);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(store().value("ServerAddress").toString(), QString("127.0.0.1"));

    const int before = c.server.connectionCount();
    c.server.replyTo("GetLogin", "LoginInfo\nFalse|");
    emit offered->serverSelected(serverInfoFor(c.server), offered);
    QVERIFY(c.server.waitForConnections(before + 1, kLongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kLongWaitMs);
}

void StalledServerTest::bytesBufferedWhileATimeoutBoxIsOpenJoinTheMessage()
{
    OpenWindow c;
    store().setValue("lastUser", "bob");
    BoxAnswerer boxes;
    boxes.leaveOpen();
    // While the first time-out box is open, the rest of the message comes and
    // the box's own loop takes it off the connection; only then is it closed.
    bool sent = false;
    bool closed = false;
    Driver driver([&] {
        if (!sent && boxes.count() >= 1) {
            c.server.sendNow("b|");
            sent = true;
        } else if (sent && !closed && unreadBytesFrom(c.server.port()) == 0) {
            if (QMessageBox *box = visibleBox()) {
                box->accept();
                closed = true;
            }
        }
    });
    c.server.send("users\nann\nbo");

    auto *users = widget<QComboBox>(&c.window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 2, kLongWaitMs);
    QVERIFY(closed);
    QCOMPARE(users->itemText(1), QString("bob"));
    QCOMPARE(users->currentText(), QString("bob"));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QString("The following error occurred: Network operation timed out."));
}

void StalledServerTest::silentServerBringsTheDialogBack()
{
    TestServer server;
    BoxAnswerer boxes;
    TimeEntry window;
    QDialog dialog;
    dialog.show();
    window.connectToServer(serverInfoFor(server), &dialog);
    QVERIFY(dialog.isHidden());

    QTimer *bound = runningLoginAnswerBound(window);
    QVERIFY(bound);
    QVERIFY(bound->isSingleShot());
    QCOMPARE(bound->interval(), protocol::kLoginAnswerBoundMs);

    // Run out: as after a failed attempt, the dialog again, no box, the
    // window hidden.
    fireNow(bound);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), kLongWaitMs);
    QVERIFY(server.waitForDisconnect(-1, kLongWaitMs));
    QCOMPARE(boxes.count(), 0);
    QVERIFY(window.isHidden());

    // The dialog still connects the window, which the next answer shows.
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    window.connectToServer(serverInfoFor(server), &dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kLongWaitMs);
    QVERIFY(dialog.isHidden());
}

void StalledServerTest::answerInTimeEndsTheWait()
{
    TestServer server;
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    TimeEntry window;
    QDialog dialog;
    window.connectToServer(serverInfoFor(server), &dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kLongWaitMs);
    auto *bound = window.findChild<QTimer *>("loginAnswerWait");
    QVERIFY(bound);
    QVERIFY(!bound->isActive());
}

void StalledServerTest::silentServerWithItsDialogGoneOffersANewOne()
{
    // Logout's dialog lives only while it runs.
    TestServer server;
    BoxAnswerer boxes;
    TimeEntry window;
    auto *dialog = new QDialog;
    window.connectToServer(serverInfoFor(server), dialog);
    delete dialog;

    QTimer *bound = runningLoginAnswerBound(window);
    QVERIFY(bound);
    fireNow(bound);
    QTRY_VERIFY_WITH_TIMEOUT(visibleSelector() != nullptr, kLongWaitMs);
    QPointer<serverSelector> offered = visibleSelector();
    QVERIFY(server.waitForDisconnect(-1, kLongWaitMs));
    QCOMPARE(boxes.count(), 0);

    const int before = server.connectionCount();
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    emit offered->serverSelected(serverInfoFor(server), offered);
    QVERIFY(server.waitForConnections(before + 1, kLongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kLongWaitMs);
    // Hidden once it has served, and then released.
    QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kLongWaitMs);
}

void StalledServerTest::boundPassingDuringAReadIsActedOnAfterIt_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answered");
    QTest::newRow("login answer behind the box") << QByteArray("Error\nPlease wait|LoginInfo\nFalse|")
                                                 << true;
    QTest::newRow("no login answer") << QByteArray("Error\nPlease wait|") << false;
}

void StalledServerTest::boundPassingDuringAReadIsActedOnAfterIt()
{
    // An error box holds the read open past the bound, which runs out while
    // the box is open: an answer that came in time still counts, and without
    // one the connection is given up as soon as the read ends.
    QFETCH(QByteArray, reply);
    QFETCH(bool, answered);
    TestServer server;
    BoxAnswerer boxes;
    boxes.leaveOpen();
    TimeEntry window;
    QDialog dialog;
    QTimer *bound = nullptr;
    bool ranOut = false;
    bool closed = false;
    Driver driver([&] {
        if (!ranOut && bound && bound->isActive() && visibleBox()) {
            fireNow(bound);
            ranOut = true;
        } else if (!closed && ranOut && !bound->isActive()) {
            if (QMessageBox *box = visibleBox()) {
                box->accept();
                closed = true;
            }
        }
    });
    window.connectToServer(serverInfoFor(server), &dialog);
    bound = runningLoginAnswerBound(window);
    QVERIFY(bound);
    QVERIFY(server.waitForMessages(2, kLongWaitMs));
    server.send(reply);

    QTRY_VERIFY_WITH_TIMEOUT(closed, kLongWaitMs);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QString("Please wait"));
    if (answered) {
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kLongWaitMs);
        QVERIFY(dialog.isHidden());
        QVERIFY(server.isConnected());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), kLongWaitMs);
        QVERIFY(server.waitForDisconnect(-1, kLongWaitMs));
        QVERIFY(window.isHidden());
    }
}

void StalledServerTest::everyRoadToALoginAnswerIsBounded_data()
{
    QTest::addColumn<LoginRoad>("road");
    QTest::newRow("first connection") << LoginRoad::FirstConnection;
    QTest::newRow("reconnect after a remote close") << LoginRoad::AfterRemoteClose;
    QTest::newRow("fresh window after Logout") << LoginRoad::AfterLogout;
    QTest::newRow("reconnect after a silent server") << LoginRoad::AfterGivingUp;
}

void StalledServerTest::everyRoadToALoginAnswerIsBounded()
{
    // Each connection that waits, hidden, for the login answer is bounded
    // anew, whatever came before it on that window.
    QFETCH(LoginRoad, road);
    TestServer server;
    BoxAnswerer boxes;
    TimeEntry first;
    QDialog dialog;
    TimeEntry *window = &first;
    QPointer<QDialog> comesBack = &dialog;

    first.connectToServer(serverInfoFor(server), &dialog);
    QVERIFY(server.waitForMessages(2, kLongWaitMs));
    if (road == LoginRoad::AfterRemoteClose || road == LoginRoad::AfterLogout) {
        server.send("LoginInfo\nFalse|");
        QTRY_VERIFY_WITH_TIMEOUT(first.isVisible(), kLongWaitMs);
    }
    switch (road) {
    case LoginRoad::FirstConnection:
        break;
    case LoginRoad::AfterRemoteClose: {
        server.closeConnection();
        QTRY_VERIFY_WITH_TIMEOUT(visibleSelector() != nullptr, kLongWaitMs);
        serverSelector *offered = visibleSelector();
        comesBack = offered;
        emit offered->serverSelected(serverInfoFor(server), offered);
        break;
    }
    case LoginRoad::AfterLogout: {
        const QList<TimeEntry *> before = windowsNotIn({});
        DialogDriver<serverSelector> selection([&](serverSelector *offered) {
            emit offered->serverSelected(serverInfoFor(server), offered);
        });
        first.findChild<QAction *>(QStringLiteral("actionLogout"))->trigger();
        QVERIFY(selection.acted());
        const QList<TimeEntry *> made = windowsNotIn(before);
        QCOMPARE(made.size(), 1);
        window = made.first();
        // Logout's dialog is gone with its command; another is offered.
        comesBack = nullptr;
        break;
    }
    case LoginRoad::AfterGivingUp: {
        QTimer *earlier = runningLoginAnswerBound(first);
        QVERIFY(earlier);
        fireNow(earlier);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), kLongWaitMs);
        QVERIFY(server.waitForDisconnect(-1, kLongWaitMs));
        first.connectToServer(serverInfoFor(server), &dialog);
        break;
    }
    }
    const int connections = road == LoginRoad::FirstConnection ? 1 : 2;
    QVERIFY(server.waitForConnections(connections, kLongWaitMs));
    QCOMPARE(server.connectionCount(), connections);
    QVERIFY(server.isConnected(-1));
    QVERIFY(window->isHidden());

    QTimer *bound = runningLoginAnswerBound(*window);
    QVERIFY(bound);
    QCOMPARE(bound->interval(), protocol::kLoginAnswerBoundMs);

    // Run out, it gives the connection up and the choice of a server comes back.
    fireNow(bound);
    QVERIFY(server.waitForDisconnect(-1, kLongWaitMs));
    if (comesBack)
        QTRY_VERIFY_WITH_TIMEOUT(comesBack->isVisible(), kLongWaitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(visibleSelector() != nullptr, kLongWaitMs);
    QVERIFY(window->isHidden());
}

void StalledServerTest::hugeErrorShowsABoundedBox()
{
    OpenWindow c;
    BoxAnswerer boxes;
    const QByteArray field(5 * 1024 * 1024, 'e');
    c.server.send("Error\n" + field + "\ni" + field + "\nd" + field + "|");

    QVERIFY(boxes.waitForBoxes(1, kLongWaitMs));
    const ShownBox box = boxes.last();
    const QString ellipsis(QChar(0x2026));
    QCOMPARE(box.text, QString(boxtext::kBoxTextLimit - 1, 'e') + ellipsis);
    QCOMPARE(box.informativeText, "i" + QString(boxtext::kBoxTextLimit - 2, 'e') + ellipsis);
    QCOMPARE(box.detailedText, "d" + QString(boxtext::kBoxTextLimit - 2, 'e') + ellipsis);
}

QUORVEL_TEST_MAIN(StalledServerTest)
#include "tst_stalledserver.moc"
