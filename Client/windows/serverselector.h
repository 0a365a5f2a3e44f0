#ifndef SERVERSELECTOR_H
#define SERVERSELECTOR_H

#include <QDialog>
#include <QList>
#include <QMetaType>
#include <QModelIndex>
#include <QString>

#include "bonjourrecord.h"

class QListWidgetItem;
class ServiceResolver;
class Ui_serverSelector;

// The server a main window is to connect to.
struct serverInfo
{
    QString name;
    QString address;
    quint16 port = 0;
};

Q_DECLARE_METATYPE(serverInfo)

class serverSelector : public QDialog
{
    Q_OBJECT

public:
    explicit serverSelector(QWidget *parent = nullptr);
    ~serverSelector() override;

signals:
    void serverSelected(serverInfo selServer, QDialog *window);

private slots:
    void on_lwServers_doubleClicked(QModelIndex index);
    void on_buttonBox_accepted();
    void on_lwServers_clicked(QModelIndex index);
    void updateServers(const QList<BonjourRecord> &list);

private:
    void addServer(QListWidgetItem *item);
    void showEntries();
    void answersChanged();

    Ui_serverSelector *ui;
    serverInfo currentServer;
    // Resolves the records of the latest notification, from the event loop.
    ServiceResolver *resolver;
};

#endif
