#ifndef STALLWATCH_H
#define STALLWATCH_H

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

namespace testsupport {

// The stretches during which the event loop did not run a fast timer: the
// gap between two of its ticks is how long the loop was held (plus one
// interval).
class StallWatch
{
public:
    explicit StallWatch(int intervalMs = 10);

    qint64 longestMs() const { return longestNs / 1000000; }
    double longestMsExact() const { return longestNs / 1e6; }
    // All gaps longer than this, added up.
    double heldMs(qint64 overMs) const;
    void reset();

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longestNs = 0;
    QList<qint64> gapsNs;
};

} // namespace testsupport

#endif
