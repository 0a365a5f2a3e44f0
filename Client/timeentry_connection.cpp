// The window's server connection: connecting, reading and framing replies,
// dispatching them, and reporting the connection's errors.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QApplication>
#include <QHostInfo>
#include <QMessageBox>
#include <QTcpSocket>

#include "protocol.h"
#include "replyreader.h"
#include "runtimeobjects.h"

namespace {
// Time connectToServer blocks on waitForConnected; the event loop does not run meanwhile.
constexpr int kConnectTimeoutMs = 5000;
// Each call of the wait callback in recieveData blocks up to this long for more bytes of an
// unfinished reply.
constexpr int kCompletionWaitMs = 2000;
} // namespace

// Slot for serverSelected. The server is saved only after the connection succeeds, so a failed
// address never replaces the saved one. The selection dialog is hidden on success and shown again
// on failure, so another server can be picked.
void TimeEntry::connectToServer(serverInfo server, QDialog *serverWin)
{
    tcpSocket->connectToHost(server.address, server.port, QIODevice::ReadWrite);
    if (!tcpSocket->waitForConnected(kConnectTimeoutMs)) {
        // Any socket error has shown its box already; a time-out shows none.
        if (serverWin)
            serverWin->setVisible(true);
        return;
    }

    // The answers come back as "users" and "LoginInfo" and are handled in handleMessage.
    sendMessage(QStringLiteral("GetUserList"));
    sendMessage(QStringLiteral("GetLogin"));
    settings.setValue(QStringLiteral("ServerAddress"), server.address);
    // Stored as an int, so readers using toInt(), such as the serverPort key, read it back.
    settings.setValue(QStringLiteral("ServerPort"), int(server.port));
    if (serverWin)
        serverWin->setVisible(false);
}

// Slot for readyRead. The bytes read so far go to readReplies, which frames them and calls the
// callback when it needs more. The callback returns Closed when the socket is no longer connected,
// and MoreBytes with the new bytes placed in `more` when any arrive within 2000 ms. It returns
// RanOut when the socket is still connected but nothing arrived.
void TimeEntry::recieveData()
{
    const QStringList messages = protocol::readReplies(
        tcpSocket->readAll(), [this](QByteArray &more) {
            if (tcpSocket->state() != QAbstractSocket::ConnectedState)
                return protocol::WaitOutcome::Closed;
            if (tcpSocket->waitForReadyRead(kCompletionWaitMs)) {
                more = tcpSocket->readAll();
                return protocol::WaitOutcome::MoreBytes;
            }
            // A wait that ran out has shown its box through the error signal.
            return tcpSocket->state() == QAbstractSocket::ConnectedState
                ? protocol::WaitOutcome::RanOut
                : protocol::WaitOutcome::Closed;
        });
    // Complete replies are dispatched one by one, in the order they were received.
    for (const QString &message : messages)
        handleMessage(message);
}

void TimeEntry::handleMessage(const QString &message)
{
    const protocol::Message reply = protocol::parseMessage(message);
    const QString &keyword = reply.keyword;
    const QStringList &fields = reply.fields;

    // Replies are matched by exact keyword; any keyword not listed here is ignored.
    if (keyword == QLatin1String("users")) {
        updateUsers(fields);
    } else if (keyword == QLatin1String("PunchType")) {
        updateButton(protocol::field(fields, 0));
    } else if (keyword == QLatin1String("PunchAdded")) {
        punchAdded();
    } else if (keyword == QLatin1String("Error")) {
        serverError(fields);
    } else if (keyword == QLatin1String("GetHostname")) {
        // Only the first label of the local host name is sent; for example, "alpha.corp.local"
        // becomes "alpha".
        const QString host = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0);
        sendMessage(QStringLiteral("Hostname"), {host});
    } else if (keyword == QLatin1String("AccumulatedHours")) {
        showAccumulated(fields);
    } else if (keyword == QLatin1String("LoginInfo")) {
        // Only the exact text "False" means no login is required: the window shows with its
        // accumulated hours. Any other value locks the user box and logs in as the user in field
        // 1.
        if (protocol::field(fields, 0) == QLatin1String("False")) {
            updateAccumulated();
            setVisible(true);
        } else {
            ui->cbUser->setEnabled(false);
            login(protocol::field(fields, 1));
        }
    } else if (keyword == QLatin1String("Verification")) {
        processVerification(fields);
    } else if (keyword == QLatin1String("VerifyPunch")) {
        // Only the exact text "True" stores true; any other value, including a missing field,
        // stores false.
        settings.setValue(QStringLiteral("VerifyPassword"),
                          protocol::field(fields, 0) == QLatin1String("True"));
    }
}

// Slot for the socket's errorOccurred signal; each error kind gets its own box.
void TimeEntry::displayError(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError: {
        // Allocated on the heap and shown without exec(), so this slot returns at once;
        // WA_DeleteOnClose frees the box when it is closed.
        auto *box = new QMessageBox;
        box->setAttribute(Qt::WA_DeleteOnClose);
        // One still open when the run ends would never be closed.
        runtimeobjects::keepUntilQuit(box);
        box->setIcon(QMessageBox::Critical);
        box->setText(QStringLiteral("The connection was refused by the peer."));
        box->setInformativeText(QStringLiteral(
            "Make sure the Quorvel Server is running, and check that the host name entered is "
            "correct."));
        box->setWindowTitle(QStringLiteral("Quorvel Client"));
        // A message box is modal unless told otherwise; this one must not
        // block the selection dialog that comes back beside it.
        box->setWindowModality(Qt::NonModal);
        box->show();
        box->setFocus(Qt::OtherFocusReason);
        break;
    }
    case QAbstractSocket::RemoteHostClosedError: {
        // Leaves the compact view, then closes every window. A new selector, kept until it is
        // hidden, reconnects this window through connectToServer once a server is picked.
        on_actionViewNormal_triggered();
        QApplication::closeAllWindows();
        auto *selector = new serverSelector(nullptr);
        runtimeobjects::keepUntilHidden(selector);
        connect(selector, &serverSelector::serverSelected, this, &TimeEntry::connectToServer);
        // The box's own event loop drops the quit that closing the last
        // window asked for, so the run goes on.
        QMessageBox::information(this, QStringLiteral("Quorvel Client"),
                                 QStringLiteral("Connection closed by remote host."),
                                 QMessageBox::Ok);
        // Shown only after the information box is dismissed.
        selector->setVisible(true);
        break;
    }
    case QAbstractSocket::HostNotFoundError:
        QMessageBox::information(
            this, tr("Quorvel Client"),
            tr("The host was not found. Please check the host name and port settings."),
            QMessageBox::Ok);
        break;
    default:
        // Any other error shows the socket's own error text in the box.
        QMessageBox::information(this, tr("Quorvel Client"),
                                 tr("The following error occurred: %1.")
                                     .arg(tcpSocket->errorString()),
                                 QMessageBox::Ok);
        break;
    }
}
