/*
 * Collects blocks until the decoded text ends with the closing "|", then splits that text into its
 * messages.
 */
#include "replyreader.h"

#include "protocol.h"

namespace protocol {

QStringList readReplies(const QByteArray &firstBlock,
                        const std::function<WaitOutcome(QByteArray &more)> &waitForMore)
{
    QString text = decodeBlock(firstBlock);
    int expiredWaits = 0;
    while (!text.endsWith(QLatin1Char('|')) && expiredWaits < kMaxExpiredWaits) {
        QByteArray more;
        const WaitOutcome outcome = waitForMore(more);
        // A closed connection stops the wait at once; the text gathered so far is still split and
        // returned.
        if (outcome == WaitOutcome::Closed)
            break;
        // Only empty waits are counted, so arriving bytes never use up the kMaxExpiredWaits limit.
        if (outcome == WaitOutcome::RanOut)
            ++expiredWaits;
        else
            text += decodeBlock(more);
    }
    return splitMessages(text);
}

} // namespace protocol
