/*
 * Tracks one connection's owed answers with two single-shot timers: one for the login answer, and
 * one shared by punches and punch checks, whose counts sit in PendingAnswers. A timer that fires
 * during a read only sets an overdue flag; endRead then emits the missing-answer signal, unless
 * the read broke or settled what was owed. claimLoss lets a loss be reported once, and
 * connectionEnded stops both timers.
 */
#include "connectionhealth.h"

#include <QTimer>

#include "connectionbounds.h"

ConnectionHealth::ConnectionHealth(QObject *parent)
    : QObject(parent), loginWait(new QTimer(this)), punchWait(new QTimer(this))
{
    // Found by name from the window, by the tests among others.
    loginWait->setObjectName(QStringLiteral("loginAnswerWait"));
    loginWait->setSingleShot(true);
    loginWait->setInterval(protocol::kLoginAnswerBoundMs);
    connect(loginWait, &QTimer::timeout, this, &ConnectionHealth::loginBoundPassed);

    punchWait->setObjectName(QStringLiteral("punchAnswerWait"));
    punchWait->setSingleShot(true);
    punchWait->setInterval(protocol::kPunchAnswerBoundMs);
    connect(punchWait, &QTimer::timeout, this, &ConnectionHealth::punchBoundPassed);
}

void ConnectionHealth::connectionMade()
{
    punches.clear();
    punchChecks.clear();
    punchWait->stop();
    punchOverdue = false;
    established = true;
    lossClaimed = false;
}

void ConnectionHealth::connectionEnded()
{
    established = false;
    loginWait->stop();
    loginOverdue = false;
    punchWait->stop();
    punchOverdue = false;
}

bool ConnectionHealth::claimLoss()
{
    if (lossClaimed)
        return false;
    lossClaimed = true;
    // Stopping both timers here means no missing-answer signal follows the loss just claimed.
    connectionEnded();
    return true;
}

void ConnectionHealth::awaitLoginAnswer(QDialog *dialog)
{
    chooser = dialog;
    loginOverdue = false;
    loginWait->start();
}

bool ConnectionHealth::isLoginAnswerAwaited() const
{
    return loginWait->isActive() || loginOverdue;
}

void ConnectionHealth::loginAnswered()
{
    loginWait->stop();
    loginOverdue = false;
}

void ConnectionHealth::punchSent()
{
    punches.expect();
    // Only the oldest owed request is timed, because a running wait is not restarted by later
    // sends. Two punches sent 4 s apart leave the first with its full 10 s bound, and
    // punchAnswered then times the second.
    if (!punchWait->isActive())
        punchWait->start();
}

void ConnectionHealth::punchCheckSent()
{
    punchChecks.expect();
    if (!punchWait->isActive())
        punchWait->start();
}

bool ConnectionHealth::takePunch()
{
    const bool owed = punches.take();
    if (owed)
        punchAnswered();
    return owed;
}

bool ConnectionHealth::takePunchCheck()
{
    const bool owed = punchChecks.take();
    if (owed)
        punchAnswered();
    return owed;
}

bool ConnectionHealth::isPunchOwed() const
{
    return punches.owed() > 0 || punchChecks.owed() > 0;
}

void ConnectionHealth::punchAnswered()
{
    punchOverdue = false;
    // The next one owed gets a bound of its own from now.
    if (isPunchOwed())
        punchWait->start();
    else
        punchWait->stop();
}

void ConnectionHealth::beginRead()
{
    reading = true;
}

void ConnectionHealth::endRead(bool broken)
{
    reading = false;
    // The flags are copied and cleared before any signal goes out, so a slot that reconnects or
    // starts another read finds them reset.
    const bool login = loginOverdue;
    const bool punch = punchOverdue;
    loginOverdue = false;
    punchOverdue = false;
    if (broken)
        return;
    if (login)
        emit loginAnswerMissing();
    // The login road, if taken, has ended the connection and its owed answers.
    if (punch && established && isPunchOwed())
        emit punchAnswerMissing();
}

void ConnectionHealth::loginBoundPassed()
{
    // A read's boxes are open, so a signal now would act beneath them; it is deferred to endRead.
    if (reading) {
        loginOverdue = true;
        return;
    }
    emit loginAnswerMissing();
}

void ConnectionHealth::punchBoundPassed()
{
    if (reading) {
        punchOverdue = true;
        return;
    }
    emit punchAnswerMissing();
}
