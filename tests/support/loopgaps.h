#ifndef LOOPGAPS_H
#define LOOPGAPS_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace testsupport {

// The longest stretch the event loop went without serving its timers (and
// so without a repaint) while this meter watched: a short timer notes how
// long it was since its last turn.
class LoopGapMeter
{
public:
    explicit LoopGapMeter(int tickMs = 5)
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(tickMs);
        QObject::connect(&ticker, &QTimer::timeout, [this] { note(); });
        sinceLast.start();
        ticker.start();
    }

    // Counts the stretch up to now as well.
    qint64 longestMs()
    {
        note();
        return longest;
    }

private:
    void note()
    {
        longest = std::max(longest, sinceLast.restart());
    }

    QTimer ticker;
    QElapsedTimer sinceLast;
    qint64 longest = 0;
};

} // namespace testsupport

#endif
