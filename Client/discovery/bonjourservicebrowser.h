#ifndef BONJOURSERVICEBROWSER_H
#define BONJOURSERVICEBROWSER_H

#include <QList>
#include <QMap>
#include <QObject>

#include <dns_sd.h>

#include "bonjourrecord.h"

class QSocketNotifier;

// Keeps the list of announced instances of one service type, fed from the
// GUI event loop.
class BonjourServiceBrowser : public QObject
{
    Q_OBJECT

public:
    explicit BonjourServiceBrowser(QObject *parent = nullptr);
    ~BonjourServiceBrowser() override;

    void browseForServiceType(const QString &serviceType);

signals:
    void currentBonjourRecordsChanged(const QList<BonjourRecord> &list);
    void error(DNSServiceErrorType err);

private slots:
    void bonjourSocketReadyRead();

private:
    static void DNSSD_API bonjourBrowseReply(DNSServiceRef sdRef, DNSServiceFlags flags,
                                             uint32_t interfaceIndex,
                                             DNSServiceErrorType errorCode,
                                             const char *serviceName, const char *regType,
                                             const char *replyDomain, void *context);

    DNSServiceRef browseRef = nullptr;
    QSocketNotifier *socketNotifier = nullptr;
    QList<BonjourRecord> currentRecords;
    // For each record, at the same place: how many announcements of it each
    // interface index holds. A record goes once none is left.
    QList<QMap<uint32_t, int>> announcements;
    // Set by a reply that ends a batch, cleared by one that says more is
    // coming; the notification goes out once the waiting replies are in.
    bool batchComplete = false;
};

#endif
