// The window's server connection: connecting, framing, dispatch and errors.
#include <QApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QHostInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "clientfixture.h"
#include "patience.h"
#include "shownwindow.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "protocol.h"
#include "settingsstore.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using namespace testsupport;

using Connected = OpenWindow;

// Drives a TimeEntry window against a local TestServer; messages are a keyword and fields
// separated by line breaks, each message ended by '|', as the sent bytes show.
class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectWritesOpeningRequestsAndSavesServer();
    void connectFailureShowsDialogAgain();
    void refusedConnectionShowsItsBox();
    void connectTimeoutShowsNoBox();

    void twoMessagesInOneReadAreHandledInOrder();
    void messageSplitOverTwoReadsIsJoined();
    void longMessageInManyPiecesIsTakenWhole();
    void unfinishedMessageShowsFiveTimeoutBoxes();
    void remoteCloseDuringWaitEndsTheWaits();
    void nulCutsTheRestOfItsBlock();
    void emptyMessagesAndUnknownKeywordsAreIgnored_data();
    void emptyMessagesAndUnknownKeywordsAreIgnored();

    void getHostnameIsAnsweredWithFirstLabel();
    void verifyPunchSetsTheSetting_data();
    void verifyPunchSetsTheSetting();
    void loginInfoFalseShowsTheWindow();
    void loginInfoOtherwiseDisablesUserBoxAndShowsLogin_data();
    void loginInfoOtherwiseDisablesUserBoxAndShowsLogin();
    void usersReplyFieldsReachTheUserBox_data();
    void usersReplyFieldsReachTheUserBox();

    void outgoingFieldsAreStrippedAndLatin1();

    void hostNotFoundBox();
    void otherErrorBox();
    void remoteCloseOffersSelectionAndReconnectsSameWindow();
    void requestWhileClosedIsNotSent();
};

// Clears the stored settings so that no saved server, user or option carries over between tests.
void ConnectionTest::init()
{
    resetSettings();
}

void ConnectionTest::cleanup()
{
    // Boxes and dialogs left by a failed test must not leak into the next.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

// A successful connection sends the opening requests, stores the server and hides the selection
// dialog.
void ConnectionTest::connectWritesOpeningRequestsAndSavesServer()
{
    TestServer server;
    TimeEntry window;
    QDialog dialog;
    dialog.show();

    window.connectToServer(serverInfoFor(server), &dialog);

    QVERIFY(server.waitForMessages(2));
    // Nothing more came before the answer to a later question.
    QVERIFY(server.roundTrip());
    QCOMPARE(server.requestKeywords(), (QStringList{"GetUserList", "GetLogin"}));
    // The raw bytes show that a Hostname message follows the two requests; requestKeywords lists
    // only the two requests.
    QVERIFY(server.received().startsWith("GetUserList|GetLogin|Hostname\n"));
    // The server is saved only after the connection succeeds, as the failing case below shows.
    QCOMPARE(store().value("ServerAddress").toString(), QString("127.0.0.1"));
    QCOMPARE(store().value("ServerPort").toInt(), int(server.port()));
    QVERIFY(dialog.isHidden());
    // Only the server's login answer shows the window.
    QVERIFY(window.isHidden());
}

void ConnectionTest::connectFailureShowsDialogAgain()
{
    // A port nobody listens on: the attempt is refused at once.
    quint16 freePort;
    {
        // The probe is destroyed when the block ends, so the port it had is free at that moment.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    BoxAnswerer boxes;
    TimeEntry window;
    QDialog dialog;
    serverInfo target{"Manual", "127.0.0.1", freePort};

    window.connectToServer(target, &dialog);

    QVERIFY(dialog.isVisible());
    // A failed attempt stores no server and brings the dialog back for another choice.
    QVERIFY(!store().contains("ServerAddress"));
    QVERIFY(window.isHidden());
}

void ConnectionTest::refusedConnectionShowsItsBox()
{
    quint16 freePort;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    BoxAnswerer boxes;
    boxes.leaveOpen();
    TimeEntry window;
    QDialog dialog;

    window.connectToServer({"Manual", "127.0.0.1", freePort}, &dialog);
    QVERIFY(boxes.waitForBoxes(1));

    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QString("The connection was refused by the peer."));
    QCOMPARE(box.informativeText,
             QString("Make sure the Quorvel Server is running, and check that the host name "
                     "entered is correct."));
    QCOMPARE(box.buttons, QStringList{"OK"});
    // The box is neither modal nor parented, which is what lets connectToServer return while it is
    // still showing.
    QVERIFY(!box.modal);
    QVERIFY(!box.hasParent);
    // The slot returned at once: the box is still up while the dialog is back.
    QVERIFY(dialog.isVisible());
}

// connectToServer blocks while connecting, so the time it takes is the time the attempt waited.
void ConnectionTest::connectTimeoutShowsNoBox()
{
    // A listener that never accepts and whose queue is full drops new
    // handshakes, so the attempt can only run out of time.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A backlog of 0 keeps the accept queue as short as the system allows, and the four filler
    // connections then fill it.
    QCOMPARE(::listen(listener, 0), 0);
    // The address was bound with port 0, so getsockname is read back to learn the port the system
    // picked.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    QList<QTcpSocket *> fillers;
    // Each filler waits at most 300 ms, so filling the queue adds at most about 1.2 s before the
    // measured attempt.
    for (int i = 0; i < 4; ++i) {
        auto *filler = new QTcpSocket;
        filler->connectToHost(QHostAddress::LocalHost, port);
        filler->waitForConnected(300);
        fillers.append(filler);
    }

    BoxAnswerer boxes;
    TimeEntry window;
    QDialog dialog;
    QElapsedTimer clock;
    clock.start();
    window.connectToServer({"Manual", "127.0.0.1", port}, &dialog);
    const qint64 elapsed = clock.elapsed();
    // The fillers and the listener are released before any check, since a failing QVERIFY would
    // return and leave them open.
    qDeleteAll(fillers);
    ::close(listener);
    // The attempt may only end by running out of its 5000 ms; one that ends
    // early is a fault (a shorter wait, or an attempt that did not wait).
    QVERIFY2(elapsed >= 4000, qPrintable(QString("the attempt ended after %1 ms").arg(elapsed)));
    QCOMPARE(boxes.count(), 0);
    QVERIFY(dialog.isVisible());
}

void ConnectionTest::twoMessagesInOneReadAreHandledInOrder()
{
    Connected c;
    store().setValue("lastUser", "bob");
    // Two messages in one chunk: users fills the box and selects the stored user bob, then
    // PunchType out sets the button for that user.
    c.server.send("users\nann\nbob|PunchType\nout|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch out"), kPatienceMs);
    QCOMPARE(widget<QComboBox>(&c.window, "cbUser")->currentText(), QString("bob"));
}

void ConnectionTest::messageSplitOverTwoReadsIsJoined()
{
    Connected c;
    BoxAnswerer boxes;
    store().setValue("lastUser", "bob");
    // The message is cut inside a name; "b" and "ob|" arriving 300 ms apart must make one name
    // "bob", with no time-out box.
    c.server.send("users\nann\nb");
    c.server.sendAfter(300, "ob|");
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 2, kPatienceMs);
    QCOMPARE(users->itemText(1), QString("bob"));
    QCOMPARE(users->currentText(), QString("bob"));
    QCOMPARE(boxes.count(), 0);
}

void ConnectionTest::longMessageInManyPiecesIsTakenWhole()
{
    // More pieces than there are waits: each piece brings bytes, so none of
    // them counts as a wait that ran out.
    Connected c;
    BoxAnswerer boxes;
    QStringList names;
    for (int i = 0; i < 9; ++i)
        names << QString("user%1").arg(i);
    const QByteArray whole = protocol::encodeMessage("users", names);
    c.server.send(whole.left(5));
    const int pieces = 8;
    // Ceiling division spreads the bytes after the first five over eight pieces; e.g. 55 remaining
    // bytes give (55 + 7) / 8 = 7 per piece, and the last piece takes the 6 that are left.
    const int step = int(whole.size() - 5 + pieces - 1) / pieces;
    for (int i = 0; i < pieces; ++i)
        c.server.sendAfter(150 * (i + 1), whole.mid(5 + i * step, step));

    auto *users = widget<QComboBox>(&c.window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 9, kPatienceMs);
    QCOMPARE(users->itemText(8), QString("user8"));
    QCOMPARE(boxes.count(), 0);
}

// When the message end never comes, five waits run out, each showing a modal time-out box, and
// then the partial text is handled as it stands, giving the name "bo".
void ConnectionTest::unfinishedMessageShowsFiveTimeoutBoxes()
{
    Connected c;
    BoxAnswerer boxes;
    c.server.send("users\nann\nbo");

    auto *users = widget<QComboBox>(&c.window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 2, kPatienceMs);
    QCOMPARE(users->itemText(1), QString("bo"));
    QCOMPARE(boxes.count(), 5);
    for (const ShownBox &box : boxes.boxes()) {
        QCOMPARE(box.title, QString("Quorvel Client"));
        QCOMPARE(box.text, QString("The following error occurred: Network operation timed out."));
        QCOMPARE(box.buttons, QStringList{"OK"});
        QVERIFY(box.modal);
    }
    // The rest arriving later starts a new message of its own.
    c.server.send("b|");
    // The round trip makes sure "b|" has been read; on its own it is a message with the unknown
    // keyword "b", so the box still has two names.
    QVERIFY(c.server.roundTrip());
    QCOMPARE(users->count(), 2);
}

// Closing the connection during the waits ends them without a time-out box, and only the
// remote-close box appears.
void ConnectionTest::remoteCloseDuringWaitEndsTheWaits()
{
    Connected c;
    BoxAnswerer boxes;
    c.window.show();
    c.server.send("users\nann\nbo");
    c.server.closeAfter(500);

    // The remote-close box, no time-out box, and the partial text handled.
    QVERIFY(boxes.waitForBoxes(1));
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    // The partial text is handled only after the last wait has ended, so
    // any box of a wait would be in by now.
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 2, kPatienceMs);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QString("Connection closed by remote host."));
}

void ConnectionTest::nulCutsTheRestOfItsBlock()
{
    Connected c;
    store().setValue("lastUser", "ann");
    BoxAnswerer boxes;
    // The explicit length keeps the bytes after the embedded NUL, which the plain const char*
    // constructor would stop at.
    const QByteArray block("users\nann|PunchType\nin|\0PunchType\nout|", 39);
    c.server.send(block);
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);
    // That block has been read; the question goes in a block of its own.
    QVERIFY(c.server.roundTrip());
    // The message behind the NUL is gone with the rest of its block.
    QCOMPARE(button->text(), QString("Punch in"));
    QCOMPARE(boxes.count(), 0);
    // The next block is read whole again.
    c.server.send("PunchType\nout|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch out"), kPatienceMs);
}

// Keywords match case-sensitively and as whole lines, so a capital letter or a trailing carriage
// return makes them unknown; an empty keyword is ignored even when fields follow.
void ConnectionTest::emptyMessagesAndUnknownKeywordsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two empty messages") << QByteArray("||");
    QTest::newRow("keyword in other case") << QByteArray("Users\nann|");
    QTest::newRow("keyword with carriage return") << QByteArray("users\r\nann|");
    QTest::newRow("unknown keyword") << QByteArray("Hello\nworld|");
    QTest::newRow("empty keyword with fields") << QByteArray("\nann\nbob|");
}

void ConnectionTest::emptyMessagesAndUnknownKeywordsAreIgnored()
{
    QFETCH(QByteArray, bytes);
    Connected c;
    BoxAnswerer boxes;
    c.server.send(bytes);
    c.server.send("PunchType\nin|");
    // After the round trip, the empty box, absence of boxes and the hidden window show that none
    // of the bytes was taken as a users or LoginInfo message.
    QVERIFY(c.server.roundTrip());
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    QCOMPARE(users->count(), 0);
    QCOMPARE(boxes.count(), 0);
    QVERIFY(c.window.isHidden());
}

void ConnectionTest::getHostnameIsAnsweredWithFirstLabel()
{
    Connected c;
    c.server.send("GetHostname|");
    QVERIFY(c.server.waitForMessage("Hostname"));
    const QByteArray message = c.server.messages().last();
    const QStringList fields = TestServer::fieldsOf(message);
    QCOMPARE(fields.size(), 1);
    // Only the part of the local host name before the first dot is sent, as the one field of a
    // Hostname message.
    const QString expected = QHostInfo::localHostName().section('.', 0, 0);
    QCOMPARE(fields.first(), expected);
    QVERIFY(!fields.first().contains('.'));
}

void ConnectionTest::verifyPunchSetsTheSetting_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("expected");
    // Only the exact field "True" gives true; case, a trailing blank or a missing field all give
    // false.
    QTest::newRow("True") << QByteArray("VerifyPunch\nTrue|") << true;
    QTest::newRow("true") << QByteArray("VerifyPunch\ntrue|") << false;
    QTest::newRow("no field") << QByteArray("VerifyPunch|") << false;
    QTest::newRow("False") << QByteArray("VerifyPunch\nFalse|") << false;
    QTest::newRow("True with blank") << QByteArray("VerifyPunch\nTrue |") << false;
}

void ConnectionTest::verifyPunchSetsTheSetting()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, expected);
    Connected c;
    // The setting starts at the opposite value so the test sees a real write, and the type check
    // shows it is stored as a bool, not as text.
    store().setValue("VerifyPassword", !expected);
    c.server.send(reply);
    QTRY_COMPARE_WITH_TIMEOUT(store().value("VerifyPassword").toBool(), expected, kPatienceMs);
    QCOMPARE(store().value("VerifyPassword").typeId(), QMetaType::Bool);
}

// LoginInfo False shows the window; with DisplayHours set, the total hours are requested and the
// status bar is shown.
void ConnectionTest::loginInfoFalseShowsTheWindow()
{
    Connected c;
    store().setValue("DisplayHours", true);
    c.server.send("LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    // Accumulated hours were refreshed first.
    QVERIFY(c.server.waitForMessage("GetTotalHours"));
    QVERIFY(widget<QStatusBar>(&c.window, "sbMainStatus")->isVisible());
    QVERIFY(widget<QComboBox>(&c.window, "cbUser")->isEnabled());
}

void ConnectionTest::loginInfoOtherwiseDisablesUserBoxAndShowsLogin_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Every LoginInfo reply other than an exact lone False disables the user box and shows the
    // login box instead of the window.
    QTest::newRow("True select") << QByteArray("LoginInfo\nTrue\nselect|");
    QTest::newRow("no fields") << QByteArray("LoginInfo|");
    QTest::newRow("false in lower case") << QByteArray("LoginInfo\nfalse|");
}

void ConnectionTest::loginInfoOtherwiseDisablesUserBoxAndShowsLogin()
{
    QFETCH(QByteArray, reply);
    Connected c;
    c.server.send(reply);
    QTRY_VERIFY_WITH_TIMEOUT(!widget<QComboBox>(&c.window, "cbUser")->isEnabled(), kPatienceMs);
    // The login box may be a child of the window or a top-level widget, so both places are
    // searched.
    auto *login = c.window.findChild<loginBox *>();
    if (!login) {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<loginBox *>(candidate); box && box->isVisible())
                login = box;
        }
    }
    QVERIFY(login);
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kPatienceMs);
    QVERIFY(c.window.isHidden());
    login->hide();
}

void ConnectionTest::usersReplyFieldsReachTheUserBox_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("names");
    // Fields become names one to one: "users|" gives none, "users\n|" gives one empty name, and
    // bytes are read as Latin-1, so 0xE9 becomes é.
    QTest::newRow("no fields") << QByteArray("users|") << QStringList();
    QTest::newRow("one empty name") << QByteArray("users\n|") << QStringList{""};
    QTest::newRow("names with an empty one")
        << QByteArray("users\nann\n\nbob|") << QStringList{"ann", "", "bob"};
    QTest::newRow("Latin-1 bytes") << QByteArray("users\nJos\xe9|") << QStringList{"Jos\u00e9"};
}

void ConnectionTest::usersReplyFieldsReachTheUserBox()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, names);
    Connected c;
    c.server.send(reply);
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), int(names.size()), kPatienceMs);
    QStringList shown;
    for (int i = 0; i < users->count(); ++i)
        shown << users->itemText(i);
    QCOMPARE(shown, names);
}

// Outgoing fields lose their '|' and line-break characters so they cannot break the framing, and
// are sent as Latin-1: the euro sign becomes '?' and é the single byte 0xE9.
void ConnectionTest::outgoingFieldsAreStrippedAndLatin1()
{
    Connected c;
    store().setValue("lastUser", "ann");
    store().setValue("location", "Front|Desk\nWest");
    c.server.send("users\nann|PunchType\nin|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);
    widget<QLineEdit>(&c.window, "leNotes")->setText(QString("late|bus\nagain \u20ac \u00e9"));
    c.server.clearReceived();
    button->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    const QByteArray message = c.server.messages().last();
    const QList<QByteArray> fields = message.split('\n');
    // A NewPunch message has six fields here, with the notes in field 4 and the location in field
    // 5.
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.at(4), QByteArray("latebusagain ? \xe9"));
    QCOMPARE(fields.at(5), QByteArray("FrontDeskWest"));
}

void ConnectionTest::hostNotFoundBox()
{
    // An empty host name fails the look-up locally, without any query.
    BoxAnswerer boxes;
    TimeEntry window;
    QDialog dialog;
    window.connectToServer({"Manual", "", 52284}, &dialog);
    QVERIFY(boxes.waitForBoxes(1));
    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.text,
             QString("The host was not found. Please check the host name and port settings."));
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(box.modal);
    // Unlike the refused-connection box, this one is modal and has a parent.
    QVERIFY(box.hasParent);
    QVERIFY(dialog.isVisible());
}

void ConnectionTest::otherErrorBox()
{
    BoxAnswerer boxes;
    TimeEntry window;
    // displayError is called by name through the meta-object, as the server would trigger it; a
    // NetworkError gives the generic text with an information icon.
    QVERIFY(QMetaObject::invokeMethod(&window, "displayError",
                                      Q_ARG(QAbstractSocket::SocketError,
                                            QAbstractSocket::NetworkError)));
    QCOMPARE(boxes.count(), 1);
    QVERIFY(boxes.last().text.startsWith("The following error occurred: "));
    QVERIFY(boxes.last().text.endsWith("."));
    QCOMPARE(boxes.last().icon, QMessageBox::Information);
}

// A remote close shows a parented box, hides every top-level window, the bystander included, and
// offers a new non-modal server selector.
void ConnectionTest::remoteCloseOffersSelectionAndReconnectsSameWindow()
{
    Connected c;
    BoxAnswerer boxes;
    QWidget bystander;
    bystander.show();
    c.server.send("LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);

    c.server.closeConnection();
    QVERIFY(boxes.waitForBoxes(1));
    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.text, QString("Connection closed by remote host."));
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(box.hasParent);

    // Every window closed, and a fresh selection dialog offered.
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isHidden(), kPatienceMs);
    QVERIFY(!bystander.isVisible());
    QPointer<serverSelector> offered;
    // The scan is repeated on each retry because the selector appears only after the box has been
    // handled.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<serverSelector *>(candidate); dialog && dialog->isVisible())
                offered = dialog;
        }
        return offered != nullptr;
    }(), kPatienceMs);
    QVERIFY(!offered->isModal());
    // The saved server stays.
    QCOMPARE(store().value("ServerAddress").toString(), QString("127.0.0.1"));

    // Choosing a server in it connects this same window again.
    const int before = c.server.connectionCount();
    // The LoginInfo reply is set up before the selection is emitted so that the reconnected window
    // gets it as soon as it asks.
    c.server.replyTo("GetLogin", "LoginInfo\nFalse|");
    emit offered->serverSelected(serverInfoFor(c.server), offered);
    QVERIFY(c.server.waitForConnections(before + 1));
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    // Hidden once it has served, and then released.
    QTRY_VERIFY_WITH_TIMEOUT(offered.isNull(), kPatienceMs);
}

// A punch request made while the connection is closed is dropped, not queued for a later
// connection.
void ConnectionTest::requestWhileClosedIsNotSent()
{
    Connected c;
    store().setValue("lastUser", "ann");
    store().setValue("DisplayHours", true);
    c.server.send("users\nann|");
    QVERIFY(c.server.waitForMessage("GetPunchType"));
    c.window.close();
    QVERIFY(c.server.waitForDisconnect());
    c.server.clearReceived();
    QVERIFY(QMetaObject::invokeMethod(&c.window, "requestNextPunch"));
    QCOMPARE(c.server.received(), QByteArray());
    // Nor is it sent later: a new connection starts with its own requests.
    c.window.connectToServer(serverInfoFor(c.server), &c.dialog);
    QVERIFY(c.server.waitForMessages(2));
    QVERIFY(c.server.roundTrip());
    QCOMPARE(c.server.requestKeywords(), (QStringList{"GetUserList", "GetLogin"}));
}

QUORVEL_TEST_MAIN(ConnectionTest)
#include "tst_connection.moc"
