#ifndef LOGINBOX_H
#define LOGINBOX_H

#include <QDialog>
#include <QString>
#include <QStringList>

class QTcpSocket;
class Ui_loginBox;

// Asks for a user name and password when the server demands a login. It only
// writes the request; its main window reads the answer.
class loginBox : public QDialog
{
    Q_OBJECT

public:
    explicit loginBox(QWidget *parent = nullptr);
    ~loginBox() override;

    void setNetworkLink(QTcpSocket *socket);
    void setUsersList(QStringList users);
    void setLoginType(QString type);
    QString getUser();
    QString getPassword();
    // Once a login is granted the password has served; the dialog is shown
    // again to whoever comes next.
    void clearPassword();

private slots:
    void on_cbUserSelection_activated(int index);
    void on_buttonBox_accepted();

private:
    Ui_loginBox *ui;
    QTcpSocket *networkLink = nullptr;
};

#endif
