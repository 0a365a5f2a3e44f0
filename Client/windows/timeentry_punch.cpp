// The punch buttons and the road of one punch.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QInputDialog>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "captionfitter.h"
#include "commandline.h"
#include "protocol.h"
#include "punchstyle.h"

namespace {
constexpr int kNextPunchDelayMs = 2000;
} // namespace

void TimeEntry::showNoUserState()
{
    ui->bPunch->setText(QStringLiteral("No User Selected"));
    punchCaption->fit();
    miniButton->setText(QStringLiteral("inv."));
    ui->bPunch->setEnabled(false);
    miniButton->setEnabled(false);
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
    punchType = type;
    const QString style = punchButtonStyleSheet(punchType);
    // Setting the same sheet again would polish the button anew for nothing,
    // at every repeated punch type.
    if (ui->bPunch->styleSheet() != style)
        ui->bPunch->setStyleSheet(style);
    ui->bPunch->setText(QStringLiteral("Punch ") + punchType);
    punchCaption->fit();
    miniButton->setText(punchType.toUpper());
    if (miniButton->styleSheet() != style)
        miniButton->setStyleSheet(style);
    // The sheet's min-width would undo the button's fixed size of "OUT".
    miniButton->setMinimumSize(miniButton->maximumSize());
    ui->bPunch->setEnabled(true);
    miniButton->setEnabled(true);
    ui->leNotes->setFocus(Qt::OtherFocusReason);
}

void TimeEntry::on_bPunch_clicked()
{
    if (!userSelected())
        return;
    if (!settings.value(QStringLiteral("VerifyPassword"), false).toBool()) {
        submitPunch();
        return;
    }
    bool confirmed = false;
    const QString password = QInputDialog::getText(
        this, QStringLiteral("Quorvel Client"),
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
    pendingPunchChecks.expect();
}

void TimeEntry::submitPunch()
{
    if (!userSelected())
        return;
    sendMessage(QStringLiteral("NewPunch"),
                {currentUser, punchType, punchTime.toString(Qt::ISODate), ui->leNotes->text(),
                 settings.value(QStringLiteral("location"), QString()).toString()});
    pendingPunches.expect();
}

void TimeEntry::forgetPendingAnswers()
{
    // Answers come on the connection that was asked; a new one owes nothing.
    pendingPunches.clear();
    pendingPunchChecks.clear();
}

void TimeEntry::punchAdded()
{
    ui->bPunch->setEnabled(false);
    miniButton->setEnabled(false);
    ui->bPunch->setText(QStringLiteral("Punch Recorded!"));
    punchCaption->fit();
    miniButton->setText(QStringLiteral("OK"));
    ui->leNotes->clear();
    updateAccumulated();
    QTimer::singleShot(kNextPunchDelayMs, this, &TimeEntry::requestNextPunch);
    // The program runs once for each punch this window sent, never for a
    // confirmation nobody asked for.
    if (pendingPunches.take() && settings.value(QStringLiteral("runCommand"), false).toBool())
        runPunchProgram();
    activateWindow();
}

void TimeEntry::runPunchProgram()
{
    const QString commandLine = settings.value(QStringLiteral("punchCommand"), QString()).toString();
    if (commandLine.isEmpty())
        return;

    QStringList arguments = splitCommandLine(commandLine);
    if (arguments.isEmpty())
        return; // only blanks or an empty pair of quotes: no program
    const QString program = arguments.takeFirst();
    // A start that fails leaves a descriptor open inside Qt, so a mistyped
    // command would use them all up over enough punches.
    if (resolveProgram(program).isEmpty())
        return;
    if (settings.value(QStringLiteral("passPunchType"), false).toBool() && !punchType.isEmpty())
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
