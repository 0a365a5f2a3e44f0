/*
 * Measures how long the event loop is held by timing the gaps between ticks of a precise repeating
 * timer. Each tick records the time since the previous one. The "own" figure subtracts how much
 * the thread's run-queue delay grew over that gap. reset clears the figures and restarts both
 * baselines, so the next gap starts from then.
 */
#include "stallwatch.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

StallWatch::StallWatch(int intervalMs)
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        const qint64 gap = clock.nsecsElapsed();
        clock.restart();
        const qint64 delay = runQueueDelayNs();
        // Example: a 50 ms gap during which the run-queue delay grew by 30 ms counts 20 ms as own.
        // The result is clamped so it never goes below 0.
        const qint64 own = std::max<qint64>(gap - (delay - delayAtTickNs), 0);
        delayAtTickNs = delay;
        longestNs = std::max(longestNs, gap);
        longestOwnNs = std::max(longestOwnNs, own);
        gapsNs.append(gap);
    });
    // The delay baseline is taken just before the clock starts, so the first tick subtracts only
    // delay gathered after construction.
    delayAtTickNs = runQueueDelayNs();
    clock.start();
    timer.start(intervalMs);
}

// The calling thread's time spent waiting on a run queue, in nanoseconds:
// the second field of its schedstat; 0 where the kernel does not keep it.
qint64 StallWatch::runQueueDelayNs()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    // A single read that leaves room for the terminator written below. A failed or empty read
    // gives 0.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    long long onCpu = 0, waiting = 0;
    if (std::sscanf(text, "%lld %lld", &onCpu, &waiting) != 2)
        return 0;
    return qint64(waiting);
}

double StallWatch::heldMs(qint64 overMs) const
{
    qint64 held = 0;
    for (qint64 gap : gapsNs) {
        // The comparison is strict: with overMs 100, a 150 ms gap is added but a gap of exactly
        // 100 ms is not.
        if (gap > overMs * 1000000)
            held += gap;
    }
    return held / 1e6;
}

void StallWatch::reset()
{
    longestNs = 0;
    longestOwnNs = 0;
    gapsNs.clear();
    delayAtTickNs = runQueueDelayNs();
    clock.restart();
}

} // namespace testsupport
