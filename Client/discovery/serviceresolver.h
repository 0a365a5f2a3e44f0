#ifndef SERVICERESOLVER_H
#define SERVICERESOLVER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <dns_sd.h>

#include <list>

#include "bonjourrecord.h"
#include "keptanswers.h"

class HostLookup;
class QSocketNotifier;

// Resolves the records of the browser's latest list to an IPv4 address and
// port each, from the event loop: each resolve's reply is taken when its
// descriptor becomes readable, and the host look-ups run off the GUI
// thread. Nothing here waits.
class ServiceResolver : public QObject
{
    Q_OBJECT

public:
    explicit ServiceResolver(HostLookup &lookups, QObject *parent = nullptr);
    ~ServiceResolver() override;

    // The records now listed: what they no longer hold is forgotten (and
    // its resolve ended), what is not known yet is resolved.
    void setRecords(const QList<BonjourRecord> &list);

    // One entry per service name, in list order.
    QList<KeptAnswers::Entry> entries() const;

    // Resolves and look-ups under way, and records waiting to be started.
    int pending() const;

signals:
    // An answer came in, so entries() has changed.
    void entriesChanged();
    // The record gave an address (resolved) or is given up for now.
    void settled(const BonjourRecord &record, bool resolved);

private:
    static void DNSSD_API processDNSResolve(DNSServiceRef sdRef, DNSServiceFlags flags,
                                            uint32_t interfaceIndex,
                                            DNSServiceErrorType errorCode,
                                            const char *fullName, const char *hostTarget,
                                            uint16_t port, uint16_t txtLen,
                                            const unsigned char *txtRecord, void *context);

    struct Resolve;
    void startResolves();
    void readable(Resolve *resolve);
    void hostLookedUp(const QByteArray &hostName, const QString &address);
    void expire();
    void armDeadline();
    void release(Resolve &resolve);
    void fail(std::list<Resolve>::iterator it);

    HostLookup &lookups;
    QList<BonjourRecord> records;
    KeptAnswers keptAnswers;
    // At most one per service name; from its start until its host's address
    // is known or given up.
    std::list<Resolve> resolves;
    QTimer deadline;
    QTimer nextTurn;
};

#endif
