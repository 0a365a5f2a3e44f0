// The punch buttons and the road of one punch.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QInputDialog>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

#include "boxtext.h"
#include "captionfitter.h"
#include "commandline.h"
#include "connectionhealth.h"
#include "protocol.h"
#include "punchstyle.h"
#include "settingskeys.h"
#include "socketoptions.h"

namespace {
constexpr int kNextPunchDelayMs = 2000;
} // namespace

void TimeEntry::showNoUserState()
{
    shownChanges.buttons = shownstate::noUser();
    changeShown();
}

bool TimeEntry::userSelected() const
{
    return ui->cbUser->currentIndex() >= 0;
}

void TimeEntry::updateButton(QString type)
{
    // Without a selection the box shows nobody, so nobody may punch, whoever
    // the window still remembers.
    if (currentUser.isEmpty() || type == QLatin1String("inv") || !userSelected()) {
        showNoUserState();
        return;
    }
    // Kept whole: the punch sends it back as it came.
    punchType = type;
    shownChanges.buttons = shownstate::forType(punchType);
    shownChanges.styleSheet = punchstyle::punchButtonStyleSheet(punchType);
    shownChanges.focusNotes = true;
    changeShown();
}

void TimeEntry::changeShown()
{
    if (displayBatch.changed())
        showChanges();
}

DisplayBatch::Scope TimeEntry::oneRead()
{
    return DisplayBatch::Scope(displayBatch, [this] { showChanges(); });
}

void TimeEntry::showWaitingChanges()
{
    if (displayBatch.takeWaiting())
        showChanges();
}

void TimeEntry::showChanges()
{
    const ShownChanges changes = std::exchange(shownChanges, ShownChanges());
    const QString &style = changes.styleSheet;
    // Setting the same sheet again would polish the button anew for nothing.
    if (!style.isEmpty() && ui->bPunch->styleSheet() != style)
        ui->bPunch->setStyleSheet(style);
    if (!style.isEmpty() && miniButton->styleSheet() != style) {
        miniButton->setStyleSheet(style);
        // The sheet's min-width would undo the button's fixed size of "OUT".
        miniButton->setMinimumSize(miniButton->maximumSize());
    }
    if (changes.buttons) {
        ui->bPunch->setText(changes.buttons->caption);
        miniButton->setText(changes.buttons->compactCaption);
        ui->bPunch->setEnabled(changes.buttons->enabled);
        miniButton->setEnabled(changes.buttons->enabled);
    }
    if (changes.buttons || !style.isEmpty())
        punchCaption->fit();
    if (changes.focusNotes)
        ui->leNotes->setFocus(Qt::OtherFocusReason);
    if (changes.hours)
        showHoursText(*changes.hours);
}

void TimeEntry::on_bPunch_clicked()
{
    if (!userSelected())
        return;
    // A punch with nowhere to go would be lost without a word.
    if (tcpSocket->state() != QAbstractSocket::ConnectedState) {
        health->claimLoss();
        takeLostConnectionRoad(QStringLiteral("There is no connection to the server. "
                                              "The punch was not recorded."));
        return;
    }
    if (!settingskeys::valueOf(settings, settingskeys::verifyPassword).toBool()) {
        submitPunch();
        return;
    }
    bool confirmed = false;
    const QString password = QInputDialog::getText(
        this, boxtext::kClientTitle,
        QStringLiteral("Please enter your password to record punch"), QLineEdit::Password,
        QString(), &confirmed);
    if (!confirmed)
        return;
    // The box may have lost its user while the password was typed.
    if (!userSelected())
        return;
    // The punch itself waits for the server's verdict.
    sendMessage(QStringLiteral("VerifyLogin"),
                {ui->cbUser->currentText(), protocol::passwordDigest(password),
                 QStringLiteral("punch")});
    health->punchCheckSent();
}

void TimeEntry::submitPunch()
{
    if (!userSelected())
        return;
    sendMessage(QStringLiteral("NewPunch"),
                {currentUser, punchType, punchTime.toString(Qt::ISODate), ui->leNotes->text(),
                 settingskeys::valueOf(settings, settingskeys::location).toString()});
    health->punchSent();
}

void TimeEntry::forgetPendingAnswers()
{
    // Answers come on the connection that was asked; a new one owes nothing.
    health->connectionMade();
    socketoptions::watchForDeadPeer(tcpSocket->socketDescriptor());
}

void TimeEntry::punchAdded()
{
    // A confirmation nobody here asked for records nothing: no punch of
    // this window was made, and a flood of them must cost nothing.
    if (!health->takePunch())
        return;
    shownChanges.buttons = shownstate::recorded();
    changeShown();
    ui->leNotes->clear();
    updateAccumulated();
    QTimer::singleShot(kNextPunchDelayMs, this, &TimeEntry::requestNextPunch);
    if (settingskeys::valueOf(settings, settingskeys::runCommand).toBool())
        runPunchProgram();
    activateWindow();
}

void TimeEntry::runPunchProgram()
{
    const QString commandLine =
        settingskeys::valueOf(settings, settingskeys::punchCommand).toString();
    if (commandLine.isEmpty())
        return;

    QStringList arguments = commandline::splitCommandLine(commandLine);
    if (arguments.isEmpty())
        return; // only blanks or an empty pair of quotes: no program
    const QString program = arguments.takeFirst();
    // A start that fails leaves a descriptor open inside Qt, so a mistyped
    // command would use them all up over enough punches.
    if (commandline::resolveProgram(program).isEmpty())
        return;
    if (settingskeys::valueOf(settings, settingskeys::passPunchType).toBool()
        && !punchType.isEmpty())
        arguments.append(punchType);

    // The program is the user's and runs on by itself: started detached, it
    // leaves the client no child and no descriptor, whatever it does and
    // however long it runs. Nobody reads its output or writes to it: the one
    // is discarded and the other is empty, so a chatty program cannot block
    // and one that reads its input is not left waiting.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}
