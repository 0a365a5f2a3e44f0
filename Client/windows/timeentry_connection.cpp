// The window's server connection: connecting, reading and framing replies,
// dispatching them, and reporting the connection's errors.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QApplication>
#include <QHostInfo>
#include <QMessageBox>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

#include "boxtext.h"
#include "connectionbounds.h"
#include "connectionhealth.h"
#include "protocol.h"
#include "replyreader.h"
#include "runtimeobjects.h"
#include "settingskeys.h"
#include "settingssave.h"
#include "socketoptions.h"

namespace {
QString stalledReplyText()
{
    return QStringLiteral("The server stopped answering in the middle of a reply. "
                          "The connection was closed.");
}

QString tooLargeReplyText()
{
    return QStringLiteral("The server sent a reply too large to take. "
                          "The connection was closed.");
}
} // namespace

void TimeEntry::connectToServer(serverInfo server, QDialog *serverWin)
{
    // Errors of this attempt are the attempt's, not a lost connection's.
    if (tcpSocket->state() != QAbstractSocket::ConnectedState)
        health->connectionEnded();
    tcpSocket->connectToHost(server.address, server.port, QIODevice::ReadWrite);
    if (!tcpSocket->waitForConnected(protocol::kConnectTimeoutMs)) {
        // Any socket error has shown its box already; a time-out shows none.
        if (serverWin)
            serverWin->setVisible(true);
        return;
    }

    sendMessage(QStringLiteral("GetUserList"));
    sendMessage(QStringLiteral("GetLogin"));
    // Out now, so the server may answer while the settings are written.
    tcpSocket->flush();
    settings.setValue(settingskeys::serverAddress.name, server.address);
    settings.setValue(settingskeys::serverPort.name, int(server.port));
    // Written now rather than later from the event loop, where a slow write
    // would eat into the bound below.
    settingssave::saveSettingsOrTellLater(settings);
    if (serverWin)
        serverWin->setVisible(false);

    // The window stays hidden until the server answers "GetLogin"; a server
    // that never does must not leave the user without any window. The bound
    // is for the server's silence, so it starts once this window's own work
    // is done and the requests are written.
    health->awaitLoginAnswer(serverWin);
}

void TimeEntry::giveUpSilentServer()
{
    // A connection that ended meanwhile has shown its own box or dialog.
    if (tcpSocket->state() != QAbstractSocket::ConnectedState)
        return;
    QPointer<QDialog> chooser = health->loginChooser();
    health->connectionEnded();
    tcpSocket->abort();
    if (chooser) {
        chooser->setVisible(true);
        return;
    }
    // The dialog that chose this server is gone (Logout's, for one).
    makeReconnectSelector()->setVisible(true);
}

void TimeEntry::giveUpUnansweredPunch()
{
    // A window closed meanwhile ended its connection on purpose.
    if (tcpSocket->state() != QAbstractSocket::ConnectedState)
        return;
    loseConnection(QStringLiteral("The server did not confirm the punch in time. "
                                  "The punch was not recorded."));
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
    health->beginRead();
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
    // What the messages of one read change on screen is shown once, at its end.
    std::optional<DisplayBatch::Scope> shown(std::in_place, displayBatch, [this] { showChanges(); });
    for (const QString &message : replies.messages) {
        // Looked at only while the answer is awaited: a read may hold a million messages.
        if (health->isLoginAnswerAwaited()
            && protocol::parseMessage(message).keyword == QLatin1String("LoginInfo"))
            health->loginAnswered();
        handleMessage(message);
    }
    shown.reset();
    const bool broken = replies.stalled || replies.tooLarge;
    health->endRead(broken);

    if (replies.stalled)
        breakOffStalledReply(stalledReplyText());
    else if (replies.tooLarge)
        breakOffStalledReply(tooLargeReplyText());
}

void TimeEntry::breakOffStalledReply(const QString &why)
{
    loseConnection(why);
}

void TimeEntry::loseConnection(const QString &why)
{
    // Whichever road saw the loss first has told the user.
    if (health->claimLoss())
        takeLostConnectionRoad(why);
}

void TimeEntry::takeLostConnectionRoad(const QString &why)
{
    // Nothing still queued may reach the server later, in this kernel or any.
    // Only while the descriptor is the socket's own: a closed one may be reused.
    if (tcpSocket->isValid())
        socketoptions::discardUnsentOnClose(tcpSocket->socketDescriptor());
    tcpSocket->abort();
    on_actionViewNormal_triggered();
    QApplication::closeAllWindows();
    serverSelector *selector = makeReconnectSelector();
    // The box's own event loop drops the quit that closing the last
    // window asked for, so the run goes on.
    QMessageBox::information(this, boxtext::kClientTitle, why, QMessageBox::Ok);
    selector->setVisible(true);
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
        if (settings.value(settingskeys::verifyPassword.name).toString() != verify.toString())
            settings.setValue(settingskeys::verifyPassword.name, verify);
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
        box->setWindowTitle(boxtext::kClientTitle);
        // A message box is modal unless told otherwise; this one must not
        // block the selection dialog that comes back beside it.
        box->setWindowModality(Qt::NonModal);
        box->show();
        box->setFocus(Qt::OtherFocusReason);
        break;
    }
    case QAbstractSocket::RemoteHostClosedError:
        loseConnection(QStringLiteral("Connection closed by remote host."));
        break;
    case QAbstractSocket::HostNotFoundError:
        QMessageBox::information(
            this, tr(boxtext::kClientTitle),
            tr("The host was not found. Please check the host name and port settings."),
            QMessageBox::Ok);
        break;
    default: {
        const QString text = tr("The following error occurred: %1.").arg(tcpSocket->errorString());
        // A wait for the rest of a reply that ran out leaves the connection
        // as it was; any other error on a connection that stood ends it.
        // The kernel's own time-outs (probes or data unacknowledged) come as
        // time-outs too, with the socket already closed under Qt.
        const bool lost = health->isEstablished()
            && (socketError != QAbstractSocket::SocketTimeoutError || !tcpSocket->isValid()
                || tcpSocket->state() != QAbstractSocket::ConnectedState);
        // A punch on its way was never answered: the network failed under it.
        if (lost && health->isPunchOwed())
            loseConnection(text + QStringLiteral("\n\nThe punch was not recorded."));
        else if (lost)
            loseConnection(text);
        else
            QMessageBox::information(this, tr(boxtext::kClientTitle), text, QMessageBox::Ok);
        break;
    }
    }
}
