#ifndef FAKEDNSSD_H
#define FAKEDNSSD_H

// A scripted stand-in for the DNS-SD client calls of the application
// (DNSServiceBrowse, DNSServiceResolve, DNSServiceRefSockFD,
// DNSServiceProcessResult, DNSServiceRefDeallocate), built against the
// platform's dns_sd.h. Every reference owns a real socket pair; a reply that
// is waiting makes its descriptor readable, so QSocketNotifier and poll()
// see it as they would the daemon's.
//
// Unscripted, DNSServiceBrowse fails at once (as with no daemon running)
// and DNSServiceResolve fails too, so code that merely builds a browser
// stays quiet.

#include <dns_sd.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>

namespace fakednssd {

enum class RefKind { Browse, Resolve };

// The error DNSServiceBrowse returns when nothing else is scripted.
constexpr DNSServiceErrorType kNoDaemonError = kDNSServiceErr_Unknown;

struct BrowseCall
{
    DNSServiceFlags flags;
    uint32_t interfaceIndex;
    QByteArray regType;
    bool domainIsNull;
    QByteArray domain;
    bool hasCallback;
    void *context;
    DNSServiceErrorType result;
};

struct ResolveCall
{
    DNSServiceFlags flags;
    uint32_t interfaceIndex;
    QByteArray name;
    QByteArray regType;
    QByteArray domain;
    bool hasCallback;
    void *context;
    DNSServiceErrorType result;
};

// One reference as handed out, kept after it is released.
struct RefRecord
{
    int id;
    RefKind kind;
    QByteArray name; // the browsed type, or the resolved service name
    bool live;
};

// What a resolve of one service does.
struct ResolveScript
{
    // Held: an answer that waits until sendHeldReplies().
    enum Outcome { Answer, CallFails, ReplyError, Silence, Held };
    Outcome outcome = CallFails;
    QByteArray host;             // Answer: the target host of the reply
    uint16_t port = 0;           // Answer: in host byte order; sent in network order
    DNSServiceErrorType error = kDNSServiceErr_Unknown; // CallFails, ReplyError
    int delayMs = 0;             // Answer, ReplyError: the reply arrives this much later
    QByteArray txt;              // Answer: TXT record bytes
    // Answer, ReplyError: processing steps that call nothing back before the
    // reply, as when the library handles traffic of its own first.
    int idleEvents = 0;
    // Answer: further replies in the same processing step, with this host.
    int extraReplies = 0;
    QByteArray extraHost;
    // Answer, ReplyError: processing fails with this code instead of replying.
    DNSServiceErrorType processError = kDNSServiceErr_NoError;
};

ResolveScript answer(const QByteArray &host, uint16_t port, int delayMs = 0);
ResolveScript callFails(DNSServiceErrorType err = kDNSServiceErr_Unknown);
ResolveScript replyError(DNSServiceErrorType err);
ResolveScript silence();
ResolveScript held(const QByteArray &host, uint16_t port);

// Releases every reference still held, forgets all scripts and records and
// restores the unscripted behaviour.
void reset();

// --- browse -------------------------------------------------------------
// Result of the next DNSServiceBrowse calls; 0 lets them succeed.
void setBrowseResult(DNSServiceErrorType err);
// DNSServiceRefSockFD gives -1 for references of this kind.
void setSockFDFails(RefKind kind, bool fails);
// Queues a reply on the latest live browse reference, as seen on the given
// interface; false if there is none.
bool browseReply(DNSServiceFlags flags, const QByteArray &name, const QByteArray &regType,
                 const QByteArray &domain, DNSServiceErrorType err = kDNSServiceErr_NoError,
                 uint32_t interfaceIndex = 0);
// The next DNSServiceProcessResult on a browse reference returns err and
// leaves the waiting replies where they are.
void failNextBrowseProcess(DNSServiceErrorType err);
// Replies queued on browse references and not yet delivered.
int pendingBrowseReplies();

// --- resolve ------------------------------------------------------------
// Behaviour of DNSServiceResolve for this exact name, type and domain;
// unscripted triples fail the call.
void scriptResolve(const QByteArray &name, const QByteArray &regType,
                   const QByteArray &domain, const ResolveScript &script);

// Each DNSServiceResolve call takes this long before it returns, as the
// real library's does while it connects to the daemon.
void setResolveCallCost(int ms);

// The replies of every live resolve scripted as held arrive now; gives how
// many.
int sendHeldReplies();

// --- records ------------------------------------------------------------
const QList<BrowseCall> &browseCalls();
const QList<ResolveCall> &resolveCalls();
const QList<RefRecord> &refs();
int liveRefs(RefKind kind);
// The most references of this kind that were live at one time.
int mostLiveRefs(RefKind kind);
int releasedRefs(RefKind kind);
// Calls of DNSServiceRefSockFD and DNSServiceProcessResult, all references.
int sockFDCalls();
int processCalls();
// Every call of the five functions.
int totalCalls();
// Calls the real library would not survive: a released, unknown or null
// reference, or processing with no reply waiting (the real call would block).
int misuses();

} // namespace fakednssd

Q_DECLARE_METATYPE(fakednssd::ResolveScript)

#endif
