#ifndef REPLYREADER_H
#define REPLYREADER_H

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace protocol {

enum class WaitOutcome {
    MoreBytes, // the wait brought bytes, put in its argument
    RanOut,    // nothing came in time; the connection is still open
    Closed     // the connection is no longer open
};

// How many waits may run out before an unfinished message is taken as it is.
constexpr int kMaxExpiredWaits = 5;

// Turns one read of the connection into its messages. While the text lacks
// its closing "|", `waitForMore` is asked for the rest; only waits that run
// out count toward the limit, so a long message arriving in many pieces is
// still taken whole. Each block is cut at its own first NUL.
QStringList readReplies(const QByteArray &firstBlock,
                        const std::function<WaitOutcome(QByteArray &more)> &waitForMore);

} // namespace protocol

#endif
