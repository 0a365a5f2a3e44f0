#ifndef STALLWATCH_H
#define STALLWATCH_H

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

namespace testsupport {

// The stretches during which the event loop did not run a fast timer: the
// gap between two of its ticks is how long the loop was held (plus one
// interval). On a loaded machine part of a gap may be time the thread spent
// ready to run but waiting for a processor (the kernel's run-queue delay);
// the "own" figures leave that out, so what remains is the thread's own
// work and its own waits (a blocking call counts in full).
class StallWatch
{
public:
    explicit StallWatch(int intervalMs = 10);

    qint64 longestMs() const { return longestNs / 1000000; }
    double longestMsExact() const { return longestNs / 1e6; }
    qint64 longestOwnMs() const { return longestOwnNs / 1000000; }
    double longestOwnMsExact() const { return longestOwnNs / 1e6; }
    // Ticks seen so far: one more after a stretch has ended means it counts.
    int ticks() const { return int(gapsNs.size()); }
    // All gaps longer than this, added up.
    double heldMs(qint64 overMs) const;
    void reset();

private:
    static qint64 runQueueDelayNs();

    QTimer timer;
    QElapsedTimer clock;
    qint64 delayAtTickNs = 0;
    qint64 longestNs = 0;
    qint64 longestOwnNs = 0;
    QList<qint64> gapsNs;
};

} // namespace testsupport

#endif
