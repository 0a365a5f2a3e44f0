#ifndef REPLYREADER_H
#define REPLYREADER_H

#include <QByteArray>
#include <QStringList>
#include <functional>

#include "connectionbounds.h"

namespace protocol {

enum class WaitOutcome {
    MoreBytes, // the wait brought bytes, put in its argument
    RanOut,    // nothing came in time; the connection is still open
    Closed     // the connection is no longer open
};

// Asked for the rest of an unfinished message: waits at most `boundMs` and
// puts what came in `more`.
using WaitForMore = std::function<WaitOutcome(QByteArray &more, int boundMs)>;

// A steady clock in nanoseconds; only differences between readings count.
using SteadyClock = std::function<qint64()>;

// The machine's monotonic clock.
qint64 steadyNowNs();

struct Replies
{
    QStringList messages;
    // The last message never ended although its waits used up the whole
    // budget: it is left out, and the connection is to be taken as broken.
    bool stalled = false;
    // The last message grew past kMaxMessageBytes without ending: it is left
    // out, and the connection is to be taken as broken.
    bool tooLarge = false;
};

// Turns one read of the connection into its messages. While the text lacks
// its closing "|", `waitForMore` is asked for the rest, each time with the
// bound kCompletionWaitMs; only waits that run out count toward their limit,
// so a long message arriving in many pieces is still taken whole. Once the
// waits of one message have held the thread for kReplyBudgetMs in all, no
// further wait begins; the time spent decoding and appending what came counts
// as well. A wait that runs out counts as its full bound, whatever a box shown
// meanwhile added. An unfinished message longer than kMaxMessageBytes ends
// the read. Each block is cut at its own first NUL.
Replies readReplies(const QByteArray &firstBlock, const WaitForMore &waitForMore,
                    const SteadyClock &clock = steadyNowNs);

} // namespace protocol

#endif
