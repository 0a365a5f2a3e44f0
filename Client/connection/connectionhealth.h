#ifndef CONNECTIONHEALTH_H
#define CONNECTIONHEALTH_H

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "pendinganswers.h"

class QTimer;

// The health of one window's connection: the answers it still waits for and
// their bounds, whether a read is in progress, and whether its loss has been
// reported. A bound that passes while a read is in progress (its boxes are
// open) is reported once the read has ended, unless the read answered it.
class ConnectionHealth : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionHealth(QObject *parent = nullptr);

    // A connection stands: nothing is owed on it and its loss is unreported.
    void connectionMade();
    // It ended without a loss to report (given up, or a new attempt begins).
    void connectionEnded();
    bool isEstablished() const { return established; }
    // True only the first time for one connection: the loss is reported once,
    // whichever road found it. Everything owed on it is forgotten.
    bool claimLoss();

    // The login answer, awaited since its requests were written.
    void awaitLoginAnswer(QDialog *chooser);
    bool isLoginAnswerAwaited() const;
    void loginAnswered();
    // The dialog that chose the server, while it exists.
    QDialog *loginChooser() const { return chooser; }

    // Punches and punch passwords sent, each awaiting its answer.
    void punchSent();
    void punchCheckSent();
    // True when the answer settles an owed request.
    bool takePunch();
    bool takePunchCheck();
    bool isPunchOwed() const;

    void beginRead();
    // Reports the bounds that passed during the read, unless the connection
    // broke in it (`broken`).
    void endRead(bool broken);

signals:
    void loginAnswerMissing();
    void punchAnswerMissing();

private:
    void loginBoundPassed();
    void punchBoundPassed();
    void punchAnswered();

    QTimer *loginWait;
    QTimer *punchWait;
    QPointer<QDialog> chooser;
    PendingAnswers punches;
    PendingAnswers punchChecks;
    bool loginOverdue = false;
    bool punchOverdue = false;
    bool reading = false;
    bool established = false;
    bool lossClaimed = false;
};

#endif
