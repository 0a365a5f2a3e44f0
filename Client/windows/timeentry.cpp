/*
 * Builds the time-entry window and its compact twin, miniWindow. The constructor makes the
 * window's own socket and connects its errors, incoming data and connects to the connection slots,
 * the health monitor's two give-up signals to their handlers, and two timers: a one-second clock
 * and a one-minute poll for the next punch. Given a socket, it connects to that socket's peer on
 * the standard port and asks for the user list. If that connection fails, it shows a box and
 * returns early, so running stays false. sendMessage writes only while the socket is open, and
 * closeEvent closes it.
 */
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTcpSocket>
#include <QTimer>

#include "captionfitter.h"
#include "connectionbounds.h"
#include "connectionhealth.h"
#include "fontfallback.h"
#include "protocol.h"
#include "settingskeys.h"
#include "settingsstore.h"

namespace {
constexpr int kClockIntervalMs = 1000;
constexpr int kPunchPollIntervalMs = 60000;

// The form's font sizes were drawn where a point is a pixel; elsewhere the
// same points would be a third larger than the window laid out around them.
void keepDesignSize(QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(captionfit::pointsForDesignSize(font.pointSizeF(), widget->logicalDpiY()));
    widget->setFont(font);
}
} // namespace

TimeEntry::TimeEntry(QTcpSocket *socket, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui_TimeEntryClass),
      tcpSocket(nullptr),
      running(false),
      settings(settingsstore::openSettingsStore()),
      miniLabel(nullptr),
      miniButton(nullptr),
      miniCentral(nullptr),
      miniMenuPending(true),
      health(new ConnectionHealth(this)),
      punchCaption(nullptr)
{
    fontfallback::install();
    // Has no parent; the destructor deletes it.
    tcpSocket = new QTcpSocket;
    connect(tcpSocket, &QAbstractSocket::errorOccurred, this, &TimeEntry::displayError);
    connect(tcpSocket, &QIODevice::readyRead, this, &TimeEntry::recieveData);
    connect(tcpSocket, &QAbstractSocket::connected, this, &TimeEntry::forgetPendingAnswers);
    connect(health, &ConnectionHealth::loginAnswerMissing, this, &TimeEntry::giveUpSilentServer);
    connect(health, &ConnectionHealth::punchAnswerMissing, this,
            &TimeEntry::giveUpUnansweredPunch);

    // The design-size fonts are adjusted only after setupUi, because the form sets the fonts the
    // adjustment starts from.
    ui->setupUi(this);
    for (QWidget *designed : {static_cast<QWidget *>(ui->lDate),
                              static_cast<QWidget *>(ui->lcdTime),
                              static_cast<QWidget *>(ui->bPunch)})
        keepDesignSize(designed);
    // The button spans the window's designed width less the layout's margins.
    const QMargins margins = ui->verticalLayout_2->contentsMargins();
    // Measured before anything resizes the window, so width() is still the form's designed width.
    punchCaption = new CaptionFitter(ui->bPunch, width() - margins.left() - margins.right());

    // The caller's socket serves only for its peer address. A second connection is made on this
    // window's own socket, and the caller's socket is not kept.
    if (socket) {
        tcpSocket->connectToHost(socket->peerAddress(), protocol::kStandardPort,
                                 QIODevice::ReadWrite);
        if (!tcpSocket->waitForConnected(protocol::kConnectTimeoutMs)) {
            QMessageBox failed;
            failed.setIcon(QMessageBox::Critical);
            failed.setText(QStringLiteral("Unable to connect to server."));
            failed.setInformativeText(
                QStringLiteral("Check your host name and spelling and try again."));
            failed.exec();
            // Leaving here skips the login link, the compact window and both timers, and running
            // stays false; isRunning is how the caller learns of it.
            return;
        }
        tcpSocket->write(protocol::encodeMessage(QStringLiteral("GetUserList")));
    }

    // Must come before the login dialog can be shown, since that dialog sends nothing without a
    // link.
    loginDialog.setNetworkLink(tcpSocket);
    ui->actionAbout->setMenuRole(QAction::AboutRole);

    if (!settingskeys::valueOf(settings, settingskeys::showDate).toBool())
        ui->lDate->hide();

    miniButton = new QPushButton(QStringLiteral("OUT"));
    miniLabel = new QLabel;
    miniCentral = new QWidget;
    // The compact button punches exactly as the main window's button does.
    connect(miniButton, &QPushButton::clicked, this, &TimeEntry::on_bPunch_clicked);
    applyCompactSizing(false);

    miniWindow.setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(5, 5, 5, 5);
    row->addWidget(miniLabel);
    row->addItem(new QSpacerItem(15, 0, QSizePolicy::Expanding, QSizePolicy::Fixed));
    row->addWidget(miniButton);
    miniCentral->setLayout(row);
    miniWindow.setCentralWidget(miniCentral);
    // A height of 0 lets the layout's minimum decide the height.
    miniWindow.resize(125, 0);

    ui->cbUser->setModel(&userModel);

    // Called once now, so the clock is not blank for the first second before the timer fires.
    updateTime();

    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &TimeEntry::updateTime);
    clock->start(kClockIntervalMs);

    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &TimeEntry::requestNextPunch);
    poll->start(kPunchPollIntervalMs);

    running = true;
}

TimeEntry::~TimeEntry()
{
    delete ui;
    // The socket is deleted by hand because it was created without a parent.
    delete tcpSocket;
}

bool TimeEntry::isRunning() const
{
    return running;
}

void TimeEntry::closeEvent(QCloseEvent *event)
{
    // Only hidden: a selection dialog may connect this window again.
    tcpSocket->disconnectFromHost();
    // After close(), isOpen() is false, so sendMessage drops every request until a new connection
    // is made.
    tcpSocket->close();
    event->accept();
}

void TimeEntry::on_actionExit_triggered()
{
    // exit(), not quit(): quit() would first close every window one by one.
    QCoreApplication::exit(0);
}

void TimeEntry::on_actionCloseWindow_triggered()
{
    // Closes whichever window is active, which can be the compact window or a dialog rather than
    // this one.
    if (QWidget *active = QApplication::activeWindow())
        active->close();
}

void TimeEntry::sendMessage(const QString &keyword, const QStringList &fields, bool flush)
{
    // A request made while the connection is closed is simply not delivered.
    if (!tcpSocket->isOpen())
        return;
    tcpSocket->write(protocol::encodeMessage(keyword, fields));
    // Flushing hands the bytes to the network at once instead of waiting for the event loop to
    // write them.
    if (flush)
        tcpSocket->flush();
}
