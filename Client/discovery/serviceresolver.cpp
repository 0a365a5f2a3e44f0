/*
 * Turns browse records into address and port answers without blocking the event loop. setRecords()
 * prunes state and calls startResolves(), which asks KeptAnswers for the next records, opens a
 * DNS-SD resolve for each and watches its descriptor. readable() takes the reply through
 * processDNSResolve(), then hands the host to the HostLookup given at construction; its finished
 * signal lands in hostLookedUp(). One single-shot timer fires at the earliest deadline so expire()
 * can give up overdue resolves, and a zero-interval timer continues a start turn that ran out of
 * time. Each outcome is written to KeptAnswers before settled() is emitted.
 */
#include "serviceresolver.h"

#include "discoverybounds.h"
#include "hostlookup.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QVariant>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>

namespace {

// Polls with a zero timeout and retries when a signal interrupts it. Any returned event counts, so
// a hang-up or error on the descriptor also lets processing run.
bool readableNow(int fd)
{
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, 0);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return false;
    }
}

qint64 nowMs()
{
    // Milliseconds on the monotonic clock; only differences against earlier readings matter, as in
    // the retry check.
    return QDeadlineTimer::current().deadline();
}

} // namespace

// One resolve, from its start until its host's address is known or given up. The notifier's slot
// holds a pointer to it, so it lives in a std::list, whose elements keep their address across
// insertions and erasures.
struct ServiceResolver::Resolve
{
    BonjourRecord record;
    DNSServiceRef ref = nullptr;
    // Owned here and deleted by release(); it carries this resolver's address and the service name
    // to the static callback.
    QList<QVariant> *context = nullptr;
    QSocketNotifier *notifier = nullptr;
    // Of the resolve's reply, then of the host's look-up.
    QDeadlineTimer deadline;
    // Set by the first reply; only that one counts.
    bool answered = false;
    bool ok = false;
    QByteArray host;
    quint16 port = 0;
    bool lookingUp = false;
};

ServiceResolver::ServiceResolver(HostLookup &hostLookup, QObject *parent)
    : QObject(parent), lookups(hostLookup), keptAnswers(discoverybounds::kRetryFailedAfterMs)
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &ServiceResolver::expire);
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    connect(&nextTurn, &QTimer::timeout, this, &ServiceResolver::startResolves);
    connect(&lookups, &HostLookup::finished, this, &ServiceResolver::hostLookedUp);
}

ServiceResolver::~ServiceResolver()
{
    for (Resolve &resolve : resolves)
        release(resolve);
}

void ServiceResolver::setRecords(const QList<BonjourRecord> &list)
{
    records = list;
    keptAnswers.keepOnly(list);
    for (auto it = resolves.begin(); it != resolves.end();) {
        if (list.contains(it->record)) {
            ++it;
        } else {
            release(*it);
            it = resolves.erase(it);
        }
    }
    startResolves();
}

QList<KeptAnswers::Entry> ServiceResolver::entries() const
{
    return keptAnswers.entries(records);
}

int ServiceResolver::pending() const
{
    // A queued turn counts as one, so the result stays non-zero while records still wait to be
    // started.
    return int(resolves.size()) + (nextTurn.isActive() ? 1 : 0);
}

void ServiceResolver::startResolves()
{
    // A failed start lets the next record of the same name be tried, so
    // the plan is asked again until it names nothing new.
    QElapsedTimer turn;
    turn.start();
    QList<BonjourRecord> given;
    QList<BonjourRecord> next = keptAnswers.toResolve(records, nowMs());
    while (!next.isEmpty()) {
        for (const BonjourRecord &record : next) {
            // Once a turn has used kStartTurnMs, the rest go to the zero-interval timer, so the
            // event loop runs between turns. Records that failed to start are announced before
            // returning.
            if (turn.elapsed() >= discoverybounds::kStartTurnMs) {
                nextTurn.start();
                armDeadline();
                for (const BonjourRecord &r : given)
                    emit settled(r, false);
                return;
            }

            auto *context = new QList<QVariant>;
            // The resolver's address travels as an integer so that the static callback can find
            // this object.
            context->append(qlonglong(reinterpret_cast<quintptr>(this)));
            context->append(record.serviceName);
            const QByteArray name = record.serviceName.toUtf8();
            const QByteArray type = record.registeredType.toUtf8();
            const QByteArray domain = record.replyDomain.toUtf8();
            DNSServiceRef ref = nullptr;
            const DNSServiceErrorType err =
                DNSServiceResolve(&ref, 0, 0, name.constData(), type.constData(),
                                  domain.constData(), processDNSResolve, context);
            // Without a descriptor there is nothing to wait on, and
            // processing might block for ever: it fails at once.
            const int fd = err == kDNSServiceErr_NoError ? DNSServiceRefSockFD(ref) : -1;
            if (fd < 0) {
                if (err == kDNSServiceErr_NoError)
                    DNSServiceRefDeallocate(ref);
                delete context;
                // Marking the record failed lets the next toResolve() name another record of the
                // same service.
                keptAnswers.failed(record, nowMs());
                given.append(record);
                continue;
            }

            // Marked running before the next toResolve() call, so that call does not name the
            // record again.
            keptAnswers.started(record);
            resolves.emplace_back();
            Resolve *resolve = &resolves.back();
            resolve->record = record;
            resolve->ref = ref;
            resolve->context = context;
            resolve->deadline = QDeadlineTimer(discoverybounds::kResolveReplyWaitMs);
            resolve->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(resolve->notifier, &QSocketNotifier::activated, this,
                    [this, resolve] { readable(resolve); });
        }
        next = keptAnswers.toResolve(records, nowMs());
    }
    armDeadline();
    for (const BonjourRecord &r : given)
        emit settled(r, false);
}

void ServiceResolver::readable(Resolve *resolve)
{
    // Processing with nothing to read would block.
    if (resolve->answered || !readableNow(resolve->notifier->socket()))
        return;
    const DNSServiceErrorType err = DNSServiceProcessResult(resolve->ref);
    if (!resolve->answered && err == kDNSServiceErr_NoError)
        return; // the library's own traffic; the reply is still to come

    // Either the callback took the reply or processing failed, so the descriptor and reference are
    // no longer needed.
    auto it = std::find_if(resolves.begin(), resolves.end(),
                           [resolve](const Resolve &r) { return &r == resolve; });
    release(*it);
    if (!resolve->ok) {
        fail(it);
        startResolves();
        return;
    }
    resolve->lookingUp = true;
    // The same deadline now bounds the host look-up, and armDeadline() picks up the new time.
    resolve->deadline = QDeadlineTimer(discoverybounds::kHostLookupWaitMs);
    lookups.lookup(resolve->host);
    armDeadline();
}

void ServiceResolver::hostLookedUp(const QByteArray &hostName, const QString &address)
{
    QList<BonjourRecord> resolved, given;
    for (auto it = resolves.begin(); it != resolves.end();) {
        // finished() also arrives for names asked for elsewhere and for resolves already given up;
        // those match nothing here.
        if (!it->lookingUp || it->host != hostName) {
            ++it;
            continue;
        }
        // Several resolves can wait on one host, and this one answer settles them all. An empty
        // address counts as a failure.
        if (address.isEmpty()) {
            keptAnswers.failed(it->record, nowMs());
            given.append(it->record);
        } else {
            keptAnswers.answered(it->record, {address, it->port});
            resolved.append(it->record);
        }
        it = resolves.erase(it);
    }
    if (resolved.isEmpty() && given.isEmpty())
        return;
    // Answers are stored before more resolves start and before the signals go out, so receivers
    // see the new state.
    startResolves();
    for (const BonjourRecord &r : given)
        emit settled(r, false);
    for (const BonjourRecord &r : resolved)
        emit settled(r, true);
    if (!resolved.isEmpty())
        emit entriesChanged();
}

void ServiceResolver::expire()
{
    // A look-up given up on goes on in its pool; its answer is not taken.
    QList<BonjourRecord> given;
    for (auto it = resolves.begin(); it != resolves.end();) {
        if (!it->deadline.hasExpired()) {
            ++it;
            continue;
        }
        release(*it);
        keptAnswers.failed(it->record, nowMs());
        given.append(it->record);
        it = resolves.erase(it);
    }
    // Re-arms the timer for the resolves still running, through its call to armDeadline().
    startResolves();
    for (const BonjourRecord &r : given)
        emit settled(r, false);
}

void ServiceResolver::fail(std::list<Resolve>::iterator it)
{
    const BonjourRecord record = it->record;
    release(*it);
    resolves.erase(it);
    keptAnswers.failed(record, nowMs());
    emit settled(record, false);
}

void ServiceResolver::armDeadline()
{
    qint64 next = -1;
    for (const Resolve &resolve : resolves) {
        // For example, 1200 ms and 300 ms left gives 300. An overdue resolve gives 0, so expire()
        // runs at once.
        const qint64 left = std::max<qint64>(resolve.deadline.remainingTime(), 0);
        next = next < 0 ? left : std::min(next, left);
    }
    if (next >= 0)
        deadline.start(int(next));
    else
        deadline.stop();
}

void ServiceResolver::release(Resolve &resolve)
{
    if (resolve.notifier) {
        // Its descriptor goes with the reference; it may be the sender.
        resolve.notifier->setEnabled(false);
        resolve.notifier->deleteLater();
        resolve.notifier = nullptr;
    }
    if (resolve.ref)
        DNSServiceRefDeallocate(resolve.ref);
    resolve.ref = nullptr;
    delete resolve.context;
    resolve.context = nullptr;
}

void DNSSD_API ServiceResolver::processDNSResolve(DNSServiceRef sdRef, DNSServiceFlags, uint32_t,
                                                  DNSServiceErrorType errorCode, const char *,
                                                  const char *hostTarget, uint16_t port,
                                                  uint16_t, const unsigned char *,
                                                  void *context)
{
    const auto *data = static_cast<const QList<QVariant> *>(context);
    auto *resolver = reinterpret_cast<ServiceResolver *>(quintptr(data->at(0).toLongLong()));
    // Matched by reference, and only the first reply of each resolve is recorded.
    for (Resolve &resolve : resolver->resolves) {
        if (resolve.ref != sdRef || resolve.answered)
            continue;
        resolve.answered = true;
        // A reply with an error or no host still counts as the answer; ok stays false, so
        // readable() fails the record.
        if (errorCode == kDNSServiceErr_NoError && hostTarget) {
            resolve.ok = true;
            resolve.host = QByteArray(hostTarget);
            // The port arrives in network byte order.
            resolve.port = ntohs(port);
        }
        return;
    }
}
