#ifndef TIMEENTRY_H
#define TIMEENTRY_H

#include <QAbstractSocket>
#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QStringListModel>

#include "displaybatch.h"
#include "loginbox.h"
#include "serverselector.h"
#include "shownstate.h"

class CaptionFitter;
class ConnectionHealth;
class QCloseEvent;
class QLabel;
class QPushButton;
class QTcpSocket;
class QTimer;
class Ui_TimeEntryClass;

// One window onto one time-clock server: its own connection, clock, compact
// view and login dialog.
class TimeEntry : public QMainWindow
{
    Q_OBJECT

public:
    TimeEntry(QTcpSocket *socket = nullptr, QWidget *parent = nullptr);
    ~TimeEntry() override;

    bool isRunning() const;

    // One reply, by its keyword. A plain method, not a slot: the reading
    // calls it, and so do the fuzzer and the benchmark, with framed replies.
    void handleMessage(const QString &message);
    // Messages handled while the returned scope lasts change the screen
    // once, at its end, as those of one read do.
    DisplayBatch::Scope oneRead();

protected:
    void closeEvent(QCloseEvent *event) override;

public slots:
    void connectToServer(serverInfo, QDialog *serverWin);

private slots:
    void on_actionExit_triggered();
    void on_actionLogout_triggered();
    void on_actionCloseWindow_triggered();
    void requestNextPunch();
    void on_actionViewNormal_triggered();
    void on_actionViewMinimal_triggered();
    void on_action_New_Window_triggered();
    void updateButton(QString type);
    void on_bPunch_clicked();
    void updateTime();
    void on_cbUser_activated(int);
    void on_actionAbout_triggered();
    void on_actionPreferences_triggered();
    void displayError(QAbstractSocket::SocketError socketError);
    void recieveData();

private:
    // Replies
    void updateAccumulated();
    void serverError(QStringList fields);
    void showAccumulated(QStringList fields);
    void showHoursText(const QString &text);
    void login(QString type);
    void processVerification(QStringList fields);
    void updateUsers(QStringList users);

    // Punches
    void punchAdded();
    void submitPunch();
    void showNoUserState();
    void runPunchProgram();
    bool userSelected() const;
    // What replies change on screen: shown at once, or once the read ends.
    void changeShown();
    void showChanges();
    // Before a box: its own loop paints the window as it is meant to be.
    void showWaitingChanges();
    void forgetPendingAnswers();

    // Compact view
    void applyCompactSizing(bool fromPreferences);
    void buildCompactMenuBar();

    void sendMessage(const QString &keyword, const QStringList &fields = {}, bool flush = false);

    // Connection give-ups
    void giveUpSilentServer();
    void breakOffStalledReply(const QString &why);
    void giveUpUnansweredPunch();
    // The road of a lost connection, taken once per connection: the normal
    // view, every window closed, a box with `why`, then a selection dialog
    // that reconnects this window.
    void loseConnection(const QString &why);
    void takeLostConnectionRoad(const QString &why);
    // A selection dialog of its own that reconnects this window, released
    // once it has served.
    serverSelector *makeReconnectSelector();

    Ui_TimeEntryClass *ui;
    QTcpSocket *tcpSocket;
    QDateTime punchTime;
    QString punchType;
    bool running;
    QSettings settings;
    QString currentUser;
    QStringListModel userModel;
    QLabel *miniLabel;
    QPushButton *miniButton;
    QWidget *miniCentral;
    QMainWindow miniWindow;
    loginBox loginDialog;
    bool miniMenuPending;
    QDate dateShown;
    // The connection's bounds and owed answers.
    ConnectionHealth *health;
    CaptionFitter *punchCaption;
    DisplayBatch displayBatch;
    ShownChanges shownChanges;
};

#endif
