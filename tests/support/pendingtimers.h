#ifndef PENDINGTIMERS_H
#define PENDINGTIMERS_H

#include <QList>
#include <QObject>

namespace testsupport {

// The objects that carry the timers QTimer::singleShot has running now.
QList<QObject *> singleShotTimers();
// Those of now that were not running at `before`.
QList<QObject *> singleShotTimersSince(const QList<QObject *> &before);
// The one interval of a timer-carrying object, or -1.
int intervalOf(QObject *timer);
// Fires the object's timer now, as if its time had come.
void fireNow(QObject *timer);

} // namespace testsupport

#endif
