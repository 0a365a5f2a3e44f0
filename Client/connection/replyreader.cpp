#include "replyreader.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include "protocol.h"

namespace protocol {

namespace {
constexpr qint64 kNsPerMs = 1000000;

// Appends a block's text and keeps where the unfinished message begins.
void append(QString &text, qsizetype &tailStart, const QString &piece)
{
    const qsizetype bar = piece.lastIndexOf(QLatin1Char('|'));
    if (bar >= 0)
        tailStart = text.size() + bar + 1;
    text += piece;
}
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
    QString text;
    qsizetype tailStart = 0;
    int expiredWaits = 0;
    // Nanoseconds, so that many quick pieces add up as well. Decoding and
    // appending count, since they grow with what the server sends.
    qint64 blockedNs = 0;
    const qint64 budgetNs = qint64(kReplyBudgetMs) * kNsPerMs;
    const qint64 waitNs = qint64(kCompletionWaitMs) * kNsPerMs;
    qint64 before = clock();
    append(text, tailStart, decodeBlock(firstBlock));
    blockedNs += qMax<qint64>(0, clock() - before);
    while (!text.endsWith(QLatin1Char('|')) && expiredWaits < kMaxExpiredWaits) {
        if (text.size() - tailStart > kMaxMessageBytes) {
            replies.tooLarge = true;
            break;
        }
        if (blockedNs >= budgetNs) {
            replies.stalled = true;
            break;
        }
        QByteArray more;
        before = clock();
        const WaitOutcome outcome = waitForMore(more, kCompletionWaitMs);
        if (outcome == WaitOutcome::Closed)
            break;
        if (outcome == WaitOutcome::RanOut) {
            ++expiredWaits;
            blockedNs += waitNs;
        } else {
            append(text, tailStart, decodeBlock(more));
            more.clear();
            blockedNs += qMax<qint64>(0, clock() - before);
        }
    }
    if (replies.stalled || replies.tooLarge) {
        // The unfinished message is left out; only what came before it counts.
        text.truncate(tailStart);
        if (tailStart == 0)
            return replies;
    }
    replies.messages = splitMessages(text);
    return replies;
}

} // namespace protocol
