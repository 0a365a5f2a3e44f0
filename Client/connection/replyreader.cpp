#include "replyreader.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include "protocol.h"

namespace protocol {

namespace {
constexpr qint64 kNsPerMs = 1000000;
} // namespace

qint64 steadyNowNs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed();
}

Replies readReplies(const QByteArray &firstBlock, const WaitForMore &waitForMore,
                    const SteadyClock &clock)
{
    Replies replies;
    QString text = decodeBlock(firstBlock);
    int expiredWaits = 0;
    // Nanoseconds, so that many quick pieces add up as well.
    qint64 blockedNs = 0;
    const qint64 budgetNs = qint64(kReplyBudgetMs) * kNsPerMs;
    const qint64 waitNs = qint64(kCompletionWaitMs) * kNsPerMs;
    while (!text.endsWith(QLatin1Char('|')) && expiredWaits < kMaxExpiredWaits) {
        if (blockedNs >= budgetNs) {
            replies.stalled = true;
            break;
        }
        QByteArray more;
        const qint64 before = clock();
        const WaitOutcome outcome = waitForMore(more, kCompletionWaitMs);
        if (outcome == WaitOutcome::Closed)
            break;
        if (outcome == WaitOutcome::RanOut) {
            ++expiredWaits;
            blockedNs += waitNs;
        } else {
            blockedNs += qBound<qint64>(0, clock() - before, waitNs);
            text += decodeBlock(more);
        }
    }
    replies.messages = splitMessages(text);
    if (replies.stalled)
        replies.messages.removeLast();
    return replies;
}

} // namespace protocol
