#include "loginbox.h"
#include "ui_loginbox.h"

#include <QLayout>
#include <QMessageBox>
#include <QStringListModel>
#include <QTcpSocket>

#include "boxtext.h"
#include "protocol.h"

loginBox::loginBox(QWidget *parent)
    : QDialog(parent), ui(new Ui_loginBox)
{
    ui->setupUi(this);
}

loginBox::~loginBox()
{
    delete ui;
}

void loginBox::setNetworkLink(QTcpSocket *socket)
{
    networkLink = socket;
}

void loginBox::setUsersList(QStringList users)
{
    // Parented to the combo box, so setModel() deletes the model it replaces.
    auto *model = new QStringListModel(users, ui->cbUserSelection);
    ui->cbUserSelection->setModel(model);
}

void loginBox::setLoginType(QString type)
{
    if (type == QLatin1String("select")) {
        ui->gbList->show();
        ui->gbName->hide();
        ui->lePassword->setFocus(Qt::OtherFocusReason);
    } else {
        ui->gbName->show();
        ui->gbList->hide();
    }
    // Settle the layout first: once the dialog has been shown, its minimum
    // size still fits the old rows and would stop the resize.
    layout()->activate();
    resize(sizeHint());
}

QString loginBox::getUser()
{
    if (ui->gbName->isVisible())
        return ui->leUser->text();
    return ui->cbUserSelection->currentText();
}

QString loginBox::getPassword()
{
    return protocol::passwordDigest(ui->lePassword->text());
}

void loginBox::clearPassword()
{
    ui->lePassword->clear();
}

void loginBox::on_cbUserSelection_activated(int)
{
    ui->lePassword->setFocus(Qt::OtherFocusReason);
}

void loginBox::on_buttonBox_accepted()
{
    const QString user = getUser();
    if (user.isEmpty() || ui->lePassword->text().isEmpty()) {
        QMessageBox::critical(this, boxtext::kClientTitle,
                              QStringLiteral("Please enter both username and password"),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // The window links its connection before it can show the dialog; without
    // one there is nowhere to send to.
    if (!networkLink)
        return;

    const QByteArray message = protocol::encodeMessage(
        QStringLiteral("VerifyLogin"), {user, getPassword(), QStringLiteral("login")});
    networkLink->write(message);
    networkLink->flush();
}
