#include "stallwatch.h"

#include <algorithm>

namespace testsupport {

StallWatch::StallWatch(int intervalMs)
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        const qint64 gap = clock.nsecsElapsed();
        clock.restart();
        longestNs = std::max(longestNs, gap);
        gapsNs.append(gap);
    });
    clock.start();
    timer.start(intervalMs);
}

double StallWatch::heldMs(qint64 overMs) const
{
    qint64 held = 0;
    for (qint64 gap : gapsNs) {
        if (gap > overMs * 1000000)
            held += gap;
    }
    return held / 1e6;
}

void StallWatch::reset()
{
    longestNs = 0;
    gapsNs.clear();
    clock.restart();
}

} // namespace testsupport
