#include "bonjourservicebrowser.h"

#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>

namespace {

// Replies that are already waiting belong to the batch being read, whatever
// their flags say: Avahi never sets "more coming". A bound on the steps of
// one batch keeps a stream of replies from holding the event loop.
constexpr int kMaxStepsPerBatch = 256;

bool readableNow(int fd)
{
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, 0);
        if (ready >= 0)
            return ready > 0 && (pfd.revents & POLLIN);
        if (errno != EINTR)
            return false;
    }
}

} // namespace

BonjourServiceBrowser::BonjourServiceBrowser(QObject *parent) : QObject(parent) {}

BonjourServiceBrowser::~BonjourServiceBrowser()
{
    // The notifier (a child) goes after the reference; nothing runs in between.
    if (browseRef) {
        DNSServiceRefDeallocate(browseRef);
        browseRef = nullptr;
    }
}

void BonjourServiceBrowser::browseForServiceType(const QString &serviceType)
{
    const QByteArray type = serviceType.toUtf8();
    DNSServiceErrorType err = DNSServiceBrowse(&browseRef, 0, 0, type.constData(), nullptr,
                                               bonjourBrowseReply, this);
    if (err != kDNSServiceErr_NoError) {
        browseRef = nullptr;
        emit error(err);
        return;
    }

    const int sockfd = DNSServiceRefSockFD(browseRef);
    if (sockfd == -1) {
        emit error(kDNSServiceErr_Invalid);
        return;
    }

    socketNotifier = new QSocketNotifier(sockfd, QSocketNotifier::Read, this);
    connect(socketNotifier, &QSocketNotifier::activated, this,
            &BonjourServiceBrowser::bonjourSocketReadyRead);
}

void BonjourServiceBrowser::bonjourSocketReadyRead()
{
    const int fd = socketNotifier->socket();
    for (int step = 0; step < kMaxStepsPerBatch; ++step) {
        DNSServiceErrorType err = DNSServiceProcessResult(browseRef);
        if (err != kDNSServiceErr_NoError) {
            emit error(err);
            break;
        }
        if (!readableNow(fd))
            break;
    }

    if (batchComplete) {
        batchComplete = false;
        // A copy, so that a receiver that spins an event loop cannot have
        // the list change under it.
        const QList<BonjourRecord> list = currentRecords;
        emit currentBonjourRecordsChanged(list);
    }
}

void DNSSD_API BonjourServiceBrowser::bonjourBrowseReply(DNSServiceRef, DNSServiceFlags flags,
                                                         uint32_t interfaceIndex,
                                                         DNSServiceErrorType errorCode,
                                                         const char *serviceName,
                                                         const char *regType,
                                                         const char *replyDomain, void *context)
{
    auto *browser = static_cast<BonjourServiceBrowser *>(context);
    if (errorCode != kDNSServiceErr_NoError) {
        emit browser->error(errorCode);
        return;
    }

    // One instance seen on several interfaces is still one record, listed
    // until it has gone from all of them.
    BonjourRecord record(serviceName, regType, replyDomain);
    const qsizetype at = browser->currentRecords.indexOf(record);
    if (flags & kDNSServiceFlagsAdd) {
        if (at < 0) {
            browser->currentRecords.append(record);
            browser->announcements.append({{interfaceIndex, 1}});
        } else {
            ++browser->announcements[at][interfaceIndex];
        }
    } else if (at >= 0) {
        QMap<uint32_t, int> &on = browser->announcements[at];
        auto it = on.find(interfaceIndex);
        if (it != on.end() && --it.value() == 0)
            on.erase(it);
        if (on.isEmpty()) {
            browser->currentRecords.removeAt(at);
            browser->announcements.removeAt(at);
        }
    }

    browser->batchComplete = !(flags & kDNSServiceFlagsMoreComing);
}
