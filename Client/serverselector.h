#ifndef SERVERSELECTOR_H
#define SERVERSELECTOR_H

#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QMetaType>
#include <QModelIndex>
#include <QString>
#include <QTimer>

#include <dns_sd.h>

#include <list>

#include "bonjourrecord.h"
#include "keptanswers.h"

class QListWidgetItem;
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
    static void DNSSD_API processDNSResolve(DNSServiceRef sdRef, DNSServiceFlags flags,
                                            uint32_t interfaceIndex,
                                            DNSServiceErrorType errorCode,
                                            const char *fullName, const char *hostTarget,
                                            uint16_t port, uint16_t txtLen,
                                            const unsigned char *txtRecord, void *context);

    struct Resolve;
    void advance(const QDeadlineTimer &waitUntil);
    void startResolves();
    void waitForReplies(const QDeadlineTimer &until);
    bool finishResolves();
    void release(Resolve &resolve);
    void lateEvent();
    void showEntries();

    Ui_serverSelector *ui;
    serverInfo currentServer;
    // The list of the latest notification, and what is known of its records.
    QList<BonjourRecord> records;
    KeptAnswers keptAnswers;
    // The resolves under way, at most one per service name. Those not
    // answered within a pass go on from the event loop until their bound.
    std::list<Resolve> resolves;
    QTimer lateDeadline;
};

#endif
