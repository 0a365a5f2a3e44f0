// A connection that is lost, or a server that stops answering a punch, is
// told to the user once, and the window can be connected again; a punch is
// confirmed or reported as not recorded.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLockFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "clientfixture.h"
#include "connectedwindow.h"
#include "connectionbounds.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "nestedstep.h"
#include "shownwindow.h"
#include "socketprobe.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using namespace testsupport;

namespace {

// The exact text the window shows when a punch's answer bound runs out; the unanswered-punch and
// read-open tests compare their last box against it.
const QString kNotConfirmedText =
    QStringLiteral("The server did not confirm the punch in time. The punch was not recorded.");

// The lost road's end: the window closed, one selection dialog offered, the
// saved server kept; that dialog connects the same window again.
void verifyReconnectable(TimeEntry &window, TestServer &server)
{
    // The server must see the old connection end before the dialog, window and settings are
    // checked.
    QVERIFY(server.waitForDisconnect(-1));
    // Exactly one selection dialog is wanted; a second would mean the same loss was handled twice.
    QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
    QVERIFY(window.isHidden());
    // The saved address outlives the loss, so the offered dialog can reach the same server again.
    QCOMPARE(store().value("ServerAddress").toString(), QString("127.0.0.1"));
    QPointer<serverSelector> offered = visibleSelectors().constFirst();
    // Taken before the reconnect so the wait below asks for one connection more than now, not just
    // any connection.
    const int before = server.connectionCount();
    // Set before the reconnect so this reply is ready for the login query on the new connection.
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    // Emits the dialog's own signal as if the user had picked this server, with the dialog itself
    // as the second argument.
    emit offered->serverSelected(serverInfoFor(server), offered);
    QVERIFY(server.waitForConnections(before + 1));
    // The same window object, not a new one, must come back into view.
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kPatienceMs);
}

// Looks the punch answer timer up by object name; findChild returns null when no such child
// exists, which some callers check with QVERIFY before using it.
QTimer *punchBound(TimeEntry &window)
{
    return window.findChild<QTimer *>(QStringLiteral("punchAnswerWait"));
}

} // namespace

// QtTest runs the private slots in declaration order; each _data slot supplies the rows for the
// test of the same name, and init and cleanup wrap every test and every row.
class LostConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorOnAStandingConnection_data();
    void errorOnAStandingConnection();

    void unansweredPunchIsReported_data();
    void unansweredPunchIsReported();
    void punchAnsweredInTimeChangesNothing();
    void punchBoundPassingDuringAReadIsActedOnAfterIt_data();
    void punchBoundPassingDuringAReadIsActedOnAfterIt();
    void punchWithoutAConnectionIsReported();
    void closedWindowReportsNoPunch();

    void idleConnectionIsProbedByTheKernel_data();
    void idleConnectionIsProbedByTheKernel();

    void oneLossIsReportedOnce_data();
    void oneLossIsReportedOnce();
    void tooLargeReplyEndsTheConnection();

    void loginBoundStartsAfterTheSettingsWrite();
};

void LostConnectionTest::init()
{
    // Runs before each test and each data row, so settings written by one case, such as
    // VerifyPassword, do not carry into the next.
    resetSettings();
}

void LostConnectionTest::cleanup()
{
    // Runs after each test and row, so windows left shown do not count in the next case's
    // visibleSelectors or openMessageBox checks.
    hideAllWindows();
}

void LostConnectionTest::errorOnAStandingConnection_data()
{
    // The socket error travels through the table as a plain int and is cast back to
    // QAbstractSocket::SocketError when the slot is invoked.
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("lost");
    QTest::newRow("network error") << int(QAbstractSocket::NetworkError) << true;
    QTest::newRow("resource error") << int(QAbstractSocket::SocketResourceError) << true;
    // A completion wait that ran out leaves the connection as it was.
    QTest::newRow("a wait that ran out") << int(QAbstractSocket::SocketTimeoutError) << false;
}

void LostConnectionTest::errorOnAStandingConnection()
{
    QFETCH(int, error);
    QFETCH(bool, lost);
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    // Calls the slot by name through the meta-object; invokeMethod returns false if no slot of
    // that name takes this argument type, which fails the QVERIFY.
    QVERIFY(QMetaObject::invokeMethod(&c.window, "displayError",
                                      Q_ARG(QAbstractSocket::SocketError,
                                            QAbstractSocket::SocketError(error))));
    // One box in every row; the lost rows check again after reconnecting that no second box came.
    QCOMPARE(boxes.count(), 1);
    QVERIFY(boxes.last().text.startsWith("The following error occurred: "));
    QVERIFY(boxes.last().hasParent);
    // A timed-out wait keeps the window shown with no dialog, and the same connection still
    // answers a round trip.
    if (!lost) {
        QVERIFY(c.window.isVisible());
        QVERIFY(visibleSelectors().isEmpty());
        QVERIFY(c.server.roundTrip());
        return;
    }
    verifyReconnectable(c.window, c.server);
    QCOMPARE(boxes.count(), 1);
}

void LostConnectionTest::unansweredPunchIsReported_data()
{
    // With verify on, a password box comes before the request and VerifyLogin is sent instead of
    // NewPunch, so that row expects two boxes.
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("keyword");
    QTest::newRow("punch") << false << "NewPunch";
    QTest::newRow("password for a punch") << true << "VerifyLogin";
}

void LostConnectionTest::unansweredPunchIsReported()
{
    QFETCH(bool, verify);
    QFETCH(QString, keyword);
    ShownWindow c;
    QVERIFY(c.ready);
    store().setValue("VerifyPassword", verify);
    BoxAnswerer boxes;
    if (verify)
        boxes.enterText("secret");
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.server.waitForMessage(keyword));

    QTimer *bound = punchBound(c.window);
    QVERIFY(bound);
    // The bound must already be running once the request has reached the server, as a one-shot at
    // the protocol's interval.
    QVERIFY(bound->isActive());
    QVERIFY(bound->isSingleShot());
    QCOMPARE(bound->interval(), protocol::kPunchAnswerBoundMs);
    // Its time has come.
    bound->start(0);

    // For the password row the count includes the password box: 1 + 1 = 2.
    QVERIFY(boxes.waitForBoxes(verify ? 2 : 1));
    QCOMPARE(boxes.last().text, kNotConfirmedText);
    QCOMPARE(boxes.last().title, QString("Quorvel Client"));
    QVERIFY(boxes.last().modal);
    verifyReconnectable(c.window, c.server);
    QCOMPARE(boxes.count(), verify ? 2 : 1);
    // The new connection owes nothing.
    QVERIFY(!bound->isActive());
}

void LostConnectionTest::punchAnsweredInTimeChangesNothing()
{
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    // The reply is queued before the click, so it arrives well inside the bound and stops it.
    c.server.replyTo("NewPunch", "PunchAdded|");
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    punch->click();
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch Recorded!"), kPatienceMs);
    QVERIFY(!punchBound(c.window)->isActive());
    QVERIFY(c.server.roundTrip());
    QVERIFY(c.server.isConnected());
    QVERIFY(c.window.isVisible());
    // An answer in time leaves the connection, the window and the box count as they were.
    QCOMPARE(boxes.count(), 0);
}

void LostConnectionTest::punchBoundPassingDuringAReadIsActedOnAfterIt_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answered");
    QTest::newRow("answer behind the box") << QByteArray("Error\nPlease wait|PunchAdded|") << true;
    QTest::newRow("no answer") << QByteArray("Error\nPlease wait|") << false;
}

void LostConnectionTest::punchBoundPassingDuringAReadIsActedOnAfterIt()
{
    // An error box holds the read open while the bound passes: an answer that
    // came with it still counts; without one the punch is reported after it.
    QFETCH(QByteArray, reply);
    QFETCH(bool, answered);
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    // Boxes stay open so the driver below decides when the error box closes.
    boxes.leaveOpen();
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    QTimer *bound = punchBound(c.window);
    bool passed = false;
    bool closed = false;
    // The callback is written to be called again and again: while the "Please wait" box is up, the
    // first call restarts the bound at zero, and a later call accepts the box once the timer has
    // fired and stopped; the two flags keep each step to one time.
    Driver driver([&] {
        QMessageBox *box = openMessageBox();
        if (!box || box->text() != QLatin1String("Please wait"))
            return;
        if (!passed) {
            bound->start(0);
            passed = true;
        } else if (!closed && !bound->isActive()) {
            box->accept();
            closed = true;
        }
    });
    // Sent only after the driver exists, so the error box it opens is seen by the callback.
    c.server.send(reply);
    QTRY_VERIFY_WITH_TIMEOUT(closed, kPatienceMs);
    // A PunchAdded that came in the same read as the error counts even though the bound fired
    // meanwhile, so only the error box is shown.
    if (answered) {
        QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>(&c.window, "bPunch")->text(),
                                  QString("Punch Recorded!"), kPatienceMs);
        QVERIFY(c.server.roundTrip());
        QCOMPARE(boxes.count(), 1);
        QVERIFY(c.server.isConnected());
        return;
    }
    // Without an answer, the not-confirmed report is the second box, and no box may still be open
    // before the reconnect is checked.
    QVERIFY(boxes.waitForBoxes(2));
    QCOMPARE(boxes.last().text, kNotConfirmedText);
    QTRY_VERIFY_WITH_TIMEOUT(!openMessageBox(), kPatienceMs);
    verifyReconnectable(c.window, c.server);
}

void LostConnectionTest::punchWithoutAConnectionIsReported()
{
    // A window shown again over a connection that its closing ended.
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    // Closing the window ends the connection; showing it again does not open a new one.
    c.window.close();
    QVERIFY(c.server.waitForDisconnect());
    c.window.show();
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(boxes.waitForBoxes(1));
    QCOMPARE(boxes.last().text,
             QString("There is no connection to the server. The punch was not recorded."));
    // Nothing reached the server, so the box is the only trace of the punch.
    QCOMPARE(c.server.countOf("NewPunch"), 0);
    verifyReconnectable(c.window, c.server);
}

void LostConnectionTest::closedWindowReportsNoPunch()
{
    // The user closed the window while the punch was on its way: the bound
    // passing later brings no box and no dialog.
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    c.window.close();
    QVERIFY(c.server.waitForDisconnect());
    QTimer *bound = punchBound(c.window);
    // The spy proves the timeout really fired, so the silence checked below is not just a timer
    // that never ran.
    QSignalSpy passed(bound, &QTimer::timeout);
    bound->start(0);
    QVERIFY(passed.wait(kPatienceMs));
    // Lets anything queued by the timeout run before boxes and dialogs are counted.
    QCoreApplication::processEvents();
    QCOMPARE(boxes.count(), 0);
    QVERIFY(visibleSelectors().isEmpty());
    QVERIFY(c.window.isHidden());
}

void LostConnectionTest::idleConnectionIsProbedByTheKernel_data()
{
    // Each row names a socket option by level and name, with the value the client's socket must
    // hold.
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("expected");
    QTest::newRow("keepalive") << int(SOL_SOCKET) << int(SO_KEEPALIVE) << 1;
    QTest::newRow("idle before the first probe, s") << int(IPPROTO_TCP) << int(TCP_KEEPIDLE) << 15;
    QTest::newRow("between probes, s") << int(IPPROTO_TCP) << int(TCP_KEEPINTVL) << 5;
    QTest::newRow("probes") << int(IPPROTO_TCP) << int(TCP_KEEPCNT) << 3;
    QTest::newRow("unacknowledged data, ms") << int(IPPROTO_TCP) << int(TCP_USER_TIMEOUT) << 30000;
}

void LostConnectionTest::idleConnectionIsProbedByTheKernel()
{
    QFETCH(int, level);
    QFETCH(int, option);
    QFETCH(int, expected);
    // An idle connection whose peer is gone is found before the next
    // punch-type request would hold it open as unacknowledged data.
    QVERIFY(protocol::kKeepAliveIdleS + protocol::kKeepAliveIntervalS * protocol::kKeepAliveProbes
            < 60);
    QVERIFY(protocol::kUnacknowledgedBoundMs < 60000);
    ConnectedWindow c;
    const QList<int> sockets = socketsTo(c.server.port());
    // Exactly one socket to the server's port, so the options are read from the client's own
    // connection.
    QCOMPARE(sockets.size(), 1);
    int value = -1;
    socklen_t length = sizeof value;
    // getsockopt returns 0 on success and writes the option into value; length goes in as the
    // buffer size.
    QCOMPARE(::getsockopt(sockets.constFirst(), level, option, &value, &length), 0);
    QCOMPARE(value, expected);
}

void LostConnectionTest::oneLossIsReportedOnce_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("trickle");
    // The reply ends the read broken; a box of an earlier message in it is
    // open when the server closes.
    QTest::newRow("stalled reply") << QByteArray("Error\nfirst|users\nann") << QByteArray("x")
                                   << 75;
    QTest::newRow("too large reply")
        << QByteArray("Error\nfirst|users\nann")
        << QByteArray(protocol::kMaxMessageBytes + 1, 'a') << 1;
}

void LostConnectionTest::oneLossIsReportedOnce()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(int, trickle);
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    boxes.leaveOpen();
    bool closed = false;
    // The server side is closed once, as soon as the first box is open, so the loss lands while
    // that box holds the read.
    Driver driver([&] {
        if (!closed && boxes.count() >= 1) {
            c.server.closeConnection();
            closed = true;
        }
    });
    c.server.send(head);
    for (int i = 1; i <= trickle; ++i)
        c.server.sendAfter(400 * i, tail);

    QTRY_VERIFY_WITH_TIMEOUT(closed, kPatienceMs);
    // The close's own box comes over the first, which it closed.
    QTRY_COMPARE_WITH_TIMEOUT(visibleSelectors().size(), 1, kPatienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(!openMessageBox(), kPatienceMs);
    QVERIFY(c.server.waitForDisconnect(-1));
    QStringList texts;
    for (const ShownBox &box : boxes.boxes())
        texts << box.text;
    // Exactly the two texts, in order: a third box would mean the loss was reported twice.
    QCOMPARE(texts, (QStringList{"first", "Connection closed by remote host."}));
    QCOMPARE(visibleSelectors().size(), 1);
    verifyReconnectable(c.window, c.server);
}

void LostConnectionTest::tooLargeReplyEndsTheConnection()
{
    ShownWindow c;
    QVERIFY(c.ready);
    BoxAnswerer boxes;
    // One send carries a complete message followed by one larger than kMaxMessageBytes.
    c.server.send("PunchType\nout|users\n" + QByteArray(protocol::kMaxMessageBytes + 1, 'a'));
    QVERIFY(boxes.waitForBoxes(1));
    QCOMPARE(boxes.last().text, QString("The server sent a reply too large to take. "
                                        "The connection was closed."));
    verifyReconnectable(c.window, c.server);
    // Only the too-large report is shown; the closing of the connection brings no second box.
    QCOMPARE(boxes.count(), 1);
    // What came complete before it was taken; the unfinished list was not.
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->count(), 2);
}

void LostConnectionTest::loginBoundStartsAfterTheSettingsWrite()
{
    // The settings write is held up for a while: the bound on the server's
    // answer must not have run meanwhile.
    constexpr int kHeldMs = 4000;
    TestServer server;
    TimeEntry window;
    QDialog dialog;
    store().setValue("lastUser", "ann");
    store().sync();
    // The test holds the lock file beside the settings file so the window's settings write is held
    // up until the thread below releases it after kHeldMs.
    QLockFile held(store().fileName() + ".lock");
    QVERIFY(held.lock());
    QThread *release = QThread::create([&held] {
        QThread::msleep(kHeldMs);
        held.unlock();
    });
    release->start();
    QElapsedTimer elapsed;
    elapsed.start();
    window.connectToServer(serverInfoFor(server), &dialog);
    // Wait until the write has gone through, however it was done.
    QTRY_VERIFY_WITH_TIMEOUT(release->isFinished(), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(settingsstore::openSettingsStore().value("ServerPort").toInt(),
                              int(server.port()), kPatienceMs);
    release->wait();
    delete release;
    // At least 4000 ms have passed since connectToServer was called.
    QVERIFY(elapsed.elapsed() >= kHeldMs);
    auto *bound = window.findChild<QTimer *>("loginAnswerWait");
    QVERIFY(bound);
    QVERIFY(bound->isActive());
    QCOMPARE(bound->interval(), protocol::kLoginAnswerBoundMs);
    // Worked check: had the bound started before the 4000 ms hold, it would have at most
    // kLoginAnswerBoundMs - 4000 left; more than kLoginAnswerBoundMs - 2000 shows it started after
    // the write.
    QVERIFY2(bound->remainingTime() > protocol::kLoginAnswerBoundMs - kHeldMs / 2,
             qPrintable(QString::number(bound->remainingTime())));
    QVERIFY(server.waitForMessages(2));
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QUORVEL_TEST_MAIN(LostConnectionTest)
#include "tst_lostconnection.moc"
