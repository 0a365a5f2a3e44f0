/*
 * Implements the five DNS-SD calls against one process-wide State, recording each call and handing
 * out heap references that each own a Unix socket pair. A waiting reply is announced by writing
 * one byte to fds[1], which makes fds[0] readable; each DNSServiceProcessResult takes one byte and
 * then calls the stored callback, counting a misuse when no byte waits. Browse replies are queued
 * by browseReply on the latest browse reference, while a resolve follows the script keyed by name,
 * type and domain: announced at once, from a writer thread after a delay, or by sendHeldReplies.
 * freeRef stops any writer before closing the descriptors, and reset frees every live reference
 * before replacing the State.
 */
#include "fakednssd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace fakednssd;

// One queued browse reply, handed field by field to the browse callback when it is processed.
struct BrowseReplyData
{
    DNSServiceFlags flags;
    QByteArray name;
    QByteArray regType;
    QByteArray domain;
    DNSServiceErrorType err;
    uint32_t interfaceIndex;
};

// The body behind the opaque DNSServiceRef, created only by newRef and deleted only by freeRef;
// browse and resolve fields sit side by side and kind decides which are used.
struct _DNSServiceRef_t
{
    int id = 0;
    RefKind kind = RefKind::Browse;
    int fds[2] = {-1, -1}; // [0] is handed out, [1] is written to announce a reply
    void *context = nullptr;
    DNSServiceBrowseReply browseCallback = nullptr;
    DNSServiceResolveReply resolveCallback = nullptr;
    std::deque<BrowseReplyData> browseReplies;

    // Resolve
    QByteArray name;
    QByteArray regType;
    QByteArray domain;
    // A copy of the scripted behaviour that later calls change: sendHeldReplies rewrites its
    // outcome and each idle processing step lowers idleEvents.
    ResolveScript script;
    // Set by the processing step that delivers the reply or the process error, so any later step
    // counts as a misuse.
    bool replied = false;

    // A reply that arrives later is announced from this thread.
    std::thread writer;
    // Guards cancel between freeRef and the writer thread; the condition variable lets freeRef
    // wake a writer that is still inside its delay.
    std::mutex mutex;
    std::condition_variable cancelled;
    bool cancel = false;
};

namespace {

// Configuration first, then the bookkeeping of live references, then the records read back through
// the accessors; reset restores all of it by assigning a fresh State.
struct State
{
    DNSServiceErrorType browseResult = kNoDaemonError;
    bool sockFDFails[2] = {false, false};
    DNSServiceErrorType nextBrowseProcessError = kDNSServiceErr_NoError;
    int resolveCallCostMs = 0;
    std::map<std::tuple<QByteArray, QByteArray, QByteArray>, ResolveScript> resolveScripts;

    // The set known() checks, so a pointer that was freed and erased here counts as a misuse.
    std::set<DNSServiceRef> live;
    DNSServiceRef latestBrowse = nullptr;
    int nextId = 1;

    QList<BrowseCall> browseCalls;
    QList<ResolveCall> resolveCalls;
    QList<RefRecord> refs;
    int sockFDCalls = 0;
    int processCalls = 0;
    int totalCalls = 0;
    int misuses = 0;
    // Indexed by int(RefKind): 0 for Browse, 1 for Resolve.
    int mostLive[2] = {0, 0};
};

State &state()
{
    static State s;
    return s;
}

// One byte per reply or idle step, so n announcements permit exactly n successful reads in
// takeAnnounced; a write interrupted by a signal is retried.
void announce(DNSServiceRef ref)
{
    const char byte = 1;
    ssize_t n;
    do {
        n = ::write(ref->fds[1], &byte, 1);
    } while (n < 0 && errno == EINTR);
}

// Takes one announced reply off the descriptor; false if none is waiting.
bool takeAnnounced(DNSServiceRef ref)
{
    char byte;
    ssize_t n;
    do {
        n = ::read(ref->fds[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    // With fds[0] non-blocking, an empty pipe makes read fail at once, giving false instead of
    // hanging.
    return n == 1;
}

// Ids count up from 1 and are reused only after reset replaces the State.
DNSServiceRef newRef(RefKind kind, const QByteArray &name)
{
    auto *ref = new _DNSServiceRef_t;
    ref->id = state().nextId++;
    ref->kind = kind;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ref->fds) != 0)
        qFatal("fakednssd: socketpair failed");
    // Reading must never block: processing with nothing waiting is a misuse.
    ::fcntl(ref->fds[0], F_SETFL, ::fcntl(ref->fds[0], F_GETFL) | O_NONBLOCK);
    state().live.insert(ref);
    state().refs.append({ref->id, kind, name, true});
    // liveRefs counts records, so the high-water mark must be taken after the append; e.g. two
    // live resolves, one freed, one new: still 2.
    state().mostLive[int(kind)] = std::max(state().mostLive[int(kind)], liveRefs(kind));
    return ref;
}

// The writer is cancelled and joined before the descriptors close, so it can never announce on a
// closed or reused descriptor.
void freeRef(DNSServiceRef ref)
{
    if (ref->writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(ref->mutex);
            ref->cancel = true;
        }
        ref->cancelled.notify_all();
        ref->writer.join();
    }
    ::close(ref->fds[0]);
    ::close(ref->fds[1]);
    // The record stays with live false, which is what releasedRefs counts.
    for (RefRecord &r : state().refs) {
        if (r.id == ref->id)
            r.live = false;
    }
    // Cleared so browseReply returns false instead of queuing on freed memory.
    if (state().latestBrowse == ref)
        state().latestBrowse = nullptr;
    state().live.erase(ref);
    delete ref;
}

// A null or unknown reference counts one misuse and yields false.
bool known(DNSServiceRef ref)
{
    if (ref && state().live.count(ref))
        return true;
    ++state().misuses;
    return false;
}

} // namespace

namespace fakednssd {

ResolveScript answer(const QByteArray &host, uint16_t port, int delayMs)
{
    ResolveScript s;
    s.outcome = ResolveScript::Answer;
    s.host = host;
    s.port = port;
    s.error = kDNSServiceErr_NoError;
    s.delayMs = delayMs;
    return s;
}

ResolveScript callFails(DNSServiceErrorType err)
{
    ResolveScript s;
    s.outcome = ResolveScript::CallFails;
    s.error = err;
    return s;
}

ResolveScript replyError(DNSServiceErrorType err)
{
    ResolveScript s;
    s.outcome = ResolveScript::ReplyError;
    s.error = err;
    return s;
}

ResolveScript silence()
{
    ResolveScript s;
    s.outcome = ResolveScript::Silence;
    return s;
}

// Built from answer so host and port are set; the Held outcome keeps DNSServiceResolve from
// announcing or starting a writer.
ResolveScript held(const QByteArray &host, uint16_t port)
{
    ResolveScript s = answer(host, port);
    s.outcome = ResolveScript::Held;
    return s;
}

// Switching to Answer makes the next processing step deliver host and port; only one byte is
// announced here, whatever idleEvents says.
int sendHeldReplies()
{
    int n = 0;
    for (DNSServiceRef ref : state().live) {
        if (ref->kind == RefKind::Resolve && ref->script.outcome == ResolveScript::Held) {
            ref->script.outcome = ResolveScript::Answer;
            announce(ref);
            ++n;
        }
    }
    return n;
}

// References are freed before State is replaced, since freeRef still reads and writes the old
// records.
void reset()
{
    while (!state().live.empty())
        freeRef(*state().live.begin());
    state() = State();
}

void setBrowseResult(DNSServiceErrorType err)
{
    state().browseResult = err;
}

void setSockFDFails(RefKind kind, bool fails)
{
    state().sockFDFails[int(kind)] = fails;
}

bool browseReply(DNSServiceFlags flags, const QByteArray &name, const QByteArray &regType,
                 const QByteArray &domain, DNSServiceErrorType err, uint32_t interfaceIndex)
{
    DNSServiceRef ref = state().latestBrowse;
    if (!ref)
        return false;
    // Queue entry and announced byte are added together, so each processed byte meets a queued
    // reply.
    ref->browseReplies.push_back({flags, name, regType, domain, err, interfaceIndex});
    announce(ref);
    return true;
}

void failNextBrowseProcess(DNSServiceErrorType err)
{
    state().nextBrowseProcessError = err;
}

// Only live references are summed; resolve references never queue browse replies.
int pendingBrowseReplies()
{
    int n = 0;
    for (DNSServiceRef ref : state().live)
        n += int(ref->browseReplies.size());
    return n;
}

void setResolveCallCost(int ms)
{
    state().resolveCallCostMs = ms;
}

void scriptResolve(const QByteArray &name, const QByteArray &regType, const QByteArray &domain,
                   const ResolveScript &script)
{
    state().resolveScripts[std::make_tuple(name, regType, domain)] = script;
}

const QList<BrowseCall> &browseCalls() { return state().browseCalls; }
const QList<ResolveCall> &resolveCalls() { return state().resolveCalls; }
const QList<RefRecord> &refs() { return state().refs; }

int liveRefs(RefKind kind)
{
    int n = 0;
    for (const RefRecord &r : state().refs)
        n += (r.kind == kind && r.live) ? 1 : 0;
    return n;
}

int mostLiveRefs(RefKind kind)
{
    return state().mostLive[int(kind)];
}

int releasedRefs(RefKind kind)
{
    int n = 0;
    for (const RefRecord &r : state().refs)
        n += (r.kind == kind && !r.live) ? 1 : 0;
    return n;
}

int sockFDCalls() { return state().sockFDCalls; }
int processCalls() { return state().processCalls; }
int totalCalls() { return state().totalCalls; }
int misuses() { return state().misuses; }

} // namespace fakednssd

DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef *sdRef, DNSServiceFlags flags,
                                               uint32_t interfaceIndex, const char *regtype,
                                               const char *domain,
                                               DNSServiceBrowseReply callBack, void *context)
{
    State &s = state();
    ++s.totalCalls;
    const QByteArray type(regtype ? regtype : "");
    // Recorded before the result is checked, so failing calls appear too; domainIsNull tells a
    // null domain from an empty one.
    s.browseCalls.append({flags, interfaceIndex, type, domain == nullptr,
                          QByteArray(domain ? domain : ""), callBack != nullptr, context,
                          s.browseResult});
    // A failing browse creates no reference and leaves *sdRef untouched.
    if (s.browseResult != kDNSServiceErr_NoError)
        return s.browseResult;

    DNSServiceRef ref = newRef(RefKind::Browse, type);
    ref->browseCallback = callBack;
    ref->context = context;
    // Earlier browse references keep what they hold but receive no new replies.
    s.latestBrowse = ref;
    *sdRef = ref;
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef *sdRef, DNSServiceFlags flags,
                                                uint32_t interfaceIndex, const char *name,
                                                const char *regtype, const char *domain,
                                                DNSServiceResolveReply callBack, void *context)
{
    State &s = state();
    ++s.totalCalls;
    if (s.resolveCallCostMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.resolveCallCostMs));
    const QByteArray n(name ? name : ""), t(regtype ? regtype : ""), d(domain ? domain : "");
    // An unscripted triple falls back to callFails(), which fails with kDNSServiceErr_Unknown.
    ResolveScript script = callFails();
    auto it = s.resolveScripts.find(std::make_tuple(n, t, d));
    if (it != s.resolveScripts.end())
        script = it->second;

    // Only CallFails fails the call; ReplyError, Silence and Held still hand out a reference.
    const DNSServiceErrorType result =
        script.outcome == ResolveScript::CallFails ? script.error : kDNSServiceErr_NoError;
    s.resolveCalls.append({flags, interfaceIndex, n, t, d, callBack != nullptr, context, result});
    if (result != kDNSServiceErr_NoError)
        return result;

    DNSServiceRef ref = newRef(RefKind::Resolve, n);
    ref->resolveCallback = callBack;
    ref->context = context;
    ref->name = n;
    ref->regType = t;
    ref->domain = d;
    ref->script = script;

    if (script.outcome != ResolveScript::Silence && script.outcome != ResolveScript::Held) {
        // One byte per idle step plus one for the reply: idleEvents 2 gives 3 bytes, so two idle
        // steps and then the reply.
        const int events = 1 + std::max(0, script.idleEvents);
        if (script.delayMs <= 0) {
            for (int i = 0; i < events; ++i)
                announce(ref);
        } else {
            ref->writer = std::thread([ref, events, delay = script.delayMs] {
                std::unique_lock<std::mutex> lock(ref->mutex);
                // wait_for returns true when cancel became set, in which case nothing is
                // announced; on timeout the bytes are written.
                if (!ref->cancelled.wait_for(lock, std::chrono::milliseconds(delay),
                                             [ref] { return ref->cancel; })) {
                    for (int i = 0; i < events; ++i)
                        announce(ref);
                }
            });
        }
    }
    *sdRef = ref;
    return kDNSServiceErr_NoError;
}

int DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef)
{
    State &s = state();
    ++s.totalCalls;
    ++s.sockFDCalls;
    if (!known(sdRef))
        return -1;
    if (s.sockFDFails[int(sdRef->kind)])
        return -1;
    // The read end, the one whose readability signals a waiting reply.
    return sdRef->fds[0];
}

DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef)
{
    State &s = state();
    ++s.totalCalls;
    ++s.processCalls;
    if (!known(sdRef))
        return kDNSServiceErr_BadReference;

    if (sdRef->kind == RefKind::Browse) {
        // The injected error is used once and takes no byte, so the queued replies stay
        // deliverable.
        if (s.nextBrowseProcessError != kDNSServiceErr_NoError) {
            const DNSServiceErrorType err = s.nextBrowseProcessError;
            s.nextBrowseProcessError = kDNSServiceErr_NoError;
            return err;
        }
        // Both a queued reply and an announced byte are required; either one alone is a misuse.
        if (sdRef->browseReplies.empty() || !takeAnnounced(sdRef)) {
            ++s.misuses;
            return kDNSServiceErr_Unknown;
        }
        // Taken off the queue first: the callback may queue or process more.
        const BrowseReplyData reply = sdRef->browseReplies.front();
        sdRef->browseReplies.pop_front();
        sdRef->browseCallback(sdRef, reply.flags, reply.interfaceIndex, reply.err, reply.name.constData(),
                              reply.regType.constData(), reply.domain.constData(),
                              sdRef->context);
        return kDNSServiceErr_NoError;
    }

    if (sdRef->replied || !takeAnnounced(sdRef)) {
        ++s.misuses;
        return kDNSServiceErr_Unknown;
    }
    ResolveScript &script = sdRef->script;
    if (script.idleEvents > 0) {
        --script.idleEvents;
        return kDNSServiceErr_NoError;
    }
    // Set before the process error is returned, so processing again after a scripted failure is
    // also a misuse.
    sdRef->replied = true;
    if (script.processError != kDNSServiceErr_NoError)
        return script.processError;
    // E.g. name "Office", type "_http._tcp", domain "local." gives "Office._http._tcp.local.".
    const QByteArray fullName = sdRef->name + '.' + sdRef->regType + '.' + sdRef->domain;
    if (script.outcome == ResolveScript::ReplyError) {
        // The error reply carries an empty host, port 0 and no TXT record.
        sdRef->resolveCallback(sdRef, 0, 0, script.error, fullName.constData(), "", 0, 0,
                               nullptr, sdRef->context);
    } else {
        // The port goes out in network order via htons; the TXT length is narrowed to uint16_t.
        sdRef->resolveCallback(sdRef, 0, 0, kDNSServiceErr_NoError, fullName.constData(),
                               script.host.constData(), htons(script.port),
                               uint16_t(script.txt.size()),
                               reinterpret_cast<const unsigned char *>(script.txt.constData()),
                               sdRef->context);
        // Extra replies come within this one step on the same byte, sharing the port but carrying
        // no TXT record.
        for (int i = 0; i < script.extraReplies; ++i) {
            sdRef->resolveCallback(sdRef, 0, 0, kDNSServiceErr_NoError, fullName.constData(),
                                   script.extraHost.constData(), htons(script.port), 0, nullptr,
                                   sdRef->context);
        }
    }
    return kDNSServiceErr_NoError;
}

void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
    ++state().totalCalls;
    // Deallocating a reference a second time only counts a misuse.
    if (!known(sdRef))
        return;
    freeRef(sdRef);
}
