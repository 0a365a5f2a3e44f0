// The selected user, the login answer and the account replies.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include "boxtext.h"
#include "connectionhealth.h"
#include "protocol.h"
#include "settingskeys.h"

namespace {
// Matches the shown text whole and with case, so "ann" finds no row "Ann"; -1 means no row
// matches.
int findUserRow(QComboBox *box, const QString &name)
{
    return box->findData(name, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}
} // namespace

void TimeEntry::updateUsers(QStringList users)
{
    // Both the box's model and the login dialog get the same list, and the remembered last user is
    // then looked up in it.
    userModel.setStringList(users);
    loginDialog.setUsersList(users);
    currentUser = settingskeys::valueOf(settings, settingskeys::lastUser).toString();
    ui->cbUser->setCurrentIndex(findUserRow(ui->cbUser, currentUser));
    // A remembered name no longer in the list leaves no row selected, so the buttons go to the
    // no-user state instead of asking for a punch type.
    if (ui->cbUser->currentIndex() >= 0)
        requestNextPunch();
    else
        showNoUserState();
}

void TimeEntry::on_cbUser_activated(int index)
{
    // Nothing happens until the window is running, or when the box has no row.
    if (!running || index == -1)
        return;
    const QString name = ui->cbUser->currentText();
    // Shown cut; the name itself goes to the server whole.
    miniWindow.setWindowTitle(boxtext::boundedBoxText(name));
    currentUser = name;
    // Saved so the next user list selects this name again.
    settings.setValue(settingskeys::lastUser.name, name);
    requestNextPunch();
    updateAccumulated();
}

void TimeEntry::login(QString type)
{
    // "last" keeps whichever rows the previous login type chose.
    if (type != QLatin1String("last"))
        loginDialog.setLoginType(type);
    loginDialog.setVisible(true);
}

// Field 0 says what was verified ("login" or a punch check), field 1 is "False" on refusal, and
// field 2 names the user of a login that passed.
void TimeEntry::processVerification(QStringList fields)
{
    const bool isLogin = protocol::field(fields, 0) == QLatin1String("login");
    const bool refused = protocol::field(fields, 1) == QLatin1String("False");

    if (isLogin && !refused) {
        const int row = findUserRow(ui->cbUser, protocol::field(fields, 2));
        ui->cbUser->setCurrentIndex(row);
        // With row -1 this returns at once and leaves currentUser unchanged, so the no-user state
        // below is what stops the punch.
        on_cbUser_activated(row);
        if (row < 0)
            showNoUserState();
        // The next person at the terminal must not find it filled in.
        loginDialog.clearPassword();
        loginDialog.accept();
        updateAccumulated();
        setVisible(true);
    } else if (isLogin) {
        // Changes still waiting in the batch are shown first, since the box's own loop paints the
        // window.
        showWaitingChanges();
        QMessageBox::critical(this, boxtext::kClientTitle,
                              QStringLiteral("Login Failed."), QMessageBox::Ok,
                              QMessageBox::NoButton);
    } else if (!health->takePunchCheck()) {
        // Nobody here asked: an answer to no request records no punch.
        return;
    } else if (!refused) {
        // The password passed, so the punch goes now with the time from the last clock tick.
        submitPunch();
    } else {
        showWaitingChanges();
        QMessageBox::critical(this, boxtext::kClientTitle,
                              QStringLiteral("Password Incorrect. Punch not recorded."),
                              QMessageBox::Ok, QMessageBox::NoButton);
    }
}

void TimeEntry::serverError(QStringList fields)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(boxtext::kClientTitle);
    box.setText(boxtext::boundedBoxText(protocol::field(fields, 0)));
    if (fields.size() >= 2)
        box.setInformativeText(boxtext::boundedBoxText(fields.at(1)));
    if (fields.size() >= 3)
        box.setDetailedText(boxtext::boundedBoxText(fields.at(2)));
    showWaitingChanges();
    box.exec();
}

void TimeEntry::showAccumulated(QStringList fields)
{
    shownChanges.hours = shownstate::accumulatedHours(fields);
    changeShown();
}

void TimeEntry::showHoursText(const QString &text)
{
    // The label is made once and found again by its object name; its text is set only when it
    // changes.
    if (auto *label = ui->sbMainStatus->findChild<QLabel *>(QStringLiteral("statusLabel"))) {
        if (label->text() != text)
            label->setText(text);
        return;
    }
    auto *label = new QLabel(text, ui->sbMainStatus);
    label->setObjectName(QStringLiteral("statusLabel"));
    label->setFrameStyle(QFrame::NoFrame);
    ui->sbMainStatus->addWidget(label, 0);
}

void TimeEntry::updateAccumulated()
{
    const bool display = settingskeys::valueOf(settings, settingskeys::displayHours).toBool();
    ui->sbMainStatus->setVisible(display);
    // Hours are asked for only while the status bar shows them; the answer comes back as
    // "AccumulatedHours".
    if (display)
        sendMessage(QStringLiteral("GetTotalHours"), {currentUser});
}

void TimeEntry::requestNextPunch()
{
    if (ui->cbUser->currentText().isEmpty())
        return;
    // Sent and flushed at once; an empty box means no user, so nothing is asked.
    sendMessage(QStringLiteral("GetPunchType"), {currentUser}, true);
}
