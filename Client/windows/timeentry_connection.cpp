// The window's server connection: connecting, reading and framing replies,
// dispatching them, and reporting the connection's errors.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QApplication>
#include <QHostInfo>
#include <QMessageBox>
#include <QTcpSocket>
#include <QTimer>

#include "connectionbounds.h"
#include "protocol.h"
#include "replyreader.h"
#include "runtimeobjects.h"
#include "settingssave.h"

namespace {
QString stalledReplyText()
{
    return QStringLiteral("The server stopped answering in the middle of a reply. "
                          "The connection was closed.");
}
} // namespace

void TimeEntry::connectToServer(serverInfo server, QDialog *serverWin)
{
    tcpSocket->connectToHost(server.address, server.port, QIODevice::ReadWrite);
    if (!tcpSocket->waitForConnected(protocol::kConnectTimeoutMs)) {
        // Any socket error has shown its box already; a time-out shows none.
        if (serverWin)
            serverWin->setVisible(true);
        return;
    }

    sendMessage(QStringLiteral("GetUserList"));
    sendMessage(QStringLiteral("GetLogin"));
    settings.setValue(QStringLiteral("ServerAddress"), server.address);
    settings.setValue(QStringLiteral("ServerPort"), int(server.port));
    saveSettingsOrTellLater(settings);
    if (serverWin)
        serverWin->setVisible(false);

    // The window stays hidden until the server answers "GetLogin"; a server
    // that never does must not leave the user without any window.
    if (!loginAnswerWait) {
        loginAnswerWait = new QTimer(this);
        loginAnswerWait->setObjectName(QStringLiteral("loginAnswerWait"));
        loginAnswerWait->setSingleShot(true);
        loginAnswerWait->setInterval(protocol::kLoginAnswerBoundMs);
        connect(loginAnswerWait, &QTimer::timeout, this, &TimeEntry::giveUpSilentServer);
    }
    loginAnswerDialog = serverWin;
    loginAnswerOverdue = false;
    loginAnswerWait->start();
}

void TimeEntry::giveUpSilentServer()
{
    // A read in progress (its boxes are open) decides once it has ended.
    if (readingReplies) {
        loginAnswerOverdue = true;
        return;
    }
    // A connection that ended meanwhile has shown its own box or dialog.
    if (tcpSocket->state() != QAbstractSocket::ConnectedState)
        return;
    tcpSocket->abort();
    if (loginAnswerDialog) {
        loginAnswerDialog->setVisible(true);
        return;
    }
    // The dialog that chose this server is gone (Logout's, for one).
    makeReconnectSelector()->setVisible(true);
}

serverSelector *TimeEntry::makeReconnectSelector()
{
    auto *selector = new serverSelector(nullptr);
    runtimeobjects::keepUntilHidden(selector);
    // This window, closed, stays while the dialog may reconnect it.
    runtimeobjects::holdWhile(this, selector);
    connect(selector, &serverSelector::serverSelected, this, &TimeEntry::connectToServer);
    return selector;
}

void TimeEntry::recieveData()
{
    readingReplies = true;
    const protocol::Replies replies = protocol::readReplies(
        tcpSocket->readAll(), [this](QByteArray &more, int boundMs) {
            // Bytes that came while a box was open are buffered already; the
            // socket would not report them as new.
            if (tcpSocket->bytesAvailable() > 0) {
                more = tcpSocket->readAll();
                return protocol::WaitOutcome::MoreBytes;
            }
            if (tcpSocket->state() != QAbstractSocket::ConnectedState)
                return protocol::WaitOutcome::Closed;
            if (tcpSocket->waitForReadyRead(boundMs)) {
                more = tcpSocket->readAll();
                return protocol::WaitOutcome::MoreBytes;
            }
            // A wait that ran out has shown its box through the error signal.
            return tcpSocket->state() == QAbstractSocket::ConnectedState
                ? protocol::WaitOutcome::RanOut
                : protocol::WaitOutcome::Closed;
        });
    for (const QString &message : replies.messages) {
        // Looked at only while the answer is awaited: a read may hold a million messages.
        const bool awaited = loginAnswerWait && (loginAnswerWait->isActive() || loginAnswerOverdue);
        if (awaited && protocol::parseMessage(message).keyword == QLatin1String("LoginInfo")) {
            loginAnswerWait->stop();
            loginAnswerOverdue = false;
        }
        handleMessage(message);
    }
    readingReplies = false;

    if (replies.stalled) {
        breakOffStalledReply();
    } else if (loginAnswerOverdue) {
        loginAnswerOverdue = false;
        giveUpSilentServer();
    }
}

void TimeEntry::breakOffStalledReply()
{
    tcpSocket->abort();
    stalledReplyRoad = true;
    displayError(QAbstractSocket::RemoteHostClosedError);
    stalledReplyRoad = false;
}

void TimeEntry::handleMessage(const QString &message)
{
    const protocol::Message reply = protocol::parseMessage(message);
    const QString &keyword = reply.keyword;
    const QStringList &fields = reply.fields;

    if (keyword == QLatin1String("users")) {
        updateUsers(fields);
    } else if (keyword == QLatin1String("PunchType")) {
        updateButton(protocol::field(fields, 0));
    } else if (keyword == QLatin1String("PunchAdded")) {
        punchAdded();
    } else if (keyword == QLatin1String("Error")) {
        serverError(fields);
    } else if (keyword == QLatin1String("GetHostname")) {
        const QString host = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0);
        sendMessage(QStringLiteral("Hostname"), {host});
    } else if (keyword == QLatin1String("AccumulatedHours")) {
        showAccumulated(fields);
    } else if (keyword == QLatin1String("LoginInfo")) {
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
        // Only a change is written: each write rewrites the whole file.
        const QVariant verify(protocol::field(fields, 0) == QLatin1String("True"));
        if (settings.value(QStringLiteral("VerifyPassword")).toString() != verify.toString())
            settings.setValue(QStringLiteral("VerifyPassword"), verify);
    }
}

void TimeEntry::displayError(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError: {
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
        on_actionViewNormal_triggered();
        QApplication::closeAllWindows();
        serverSelector *selector = makeReconnectSelector();
        // The box's own event loop drops the quit that closing the last
        // window asked for, so the run goes on.
        // A reply broken off in the middle takes this same road.
        QMessageBox::information(this, QStringLiteral("Quorvel Client"),
                                 stalledReplyRoad ? stalledReplyText()
                                                  : QStringLiteral("Connection closed by remote host."),
                                 QMessageBox::Ok);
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
        QMessageBox::information(this, tr("Quorvel Client"),
                                 tr("The following error occurred: %1.")
                                     .arg(tcpSocket->errorString()),
                                 QMessageBox::Ok);
        break;
    }
}
