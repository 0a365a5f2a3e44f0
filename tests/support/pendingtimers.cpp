/*
 * Finds and drives the objects that carry QTimer::singleShot timers. singleShotTimers scans the
 * current thread's event dispatcher children by class name and keeps those that still have a
 * registered timer. singleShotTimersSince diffs that list against an earlier snapshot. intervalOf
 * and fireNow read or trigger the single timer such an object holds.
 */
#include "pendingtimers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>

namespace testsupport {

namespace {
QList<QAbstractEventDispatcher::TimerInfo> timersOf(QObject *object)
{
    return QAbstractEventDispatcher::instance()->registeredTimers(object);
}
} // namespace

QList<QObject *> singleShotTimers()
{
    // Qt parents each such object to the thread's event dispatcher.
    QList<QObject *> found;
    for (QObject *child : QAbstractEventDispatcher::instance()->children()) {
        // Matched by class name alone. An object whose timer has already fired or been stopped has
        // no registered timer and is left out.
        if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0
            && !timersOf(child).isEmpty())
            found << child;
    }
    return found;
}

QList<QObject *> singleShotTimersSince(const QList<QObject *> &before)
{
    QList<QObject *> started;
    for (QObject *timer : singleShotTimers()) {
        if (!before.contains(timer))
            started << timer;
    }
    return started;
}

int intervalOf(QObject *timer)
{
    const QList<QAbstractEventDispatcher::TimerInfo> timers = timersOf(timer);
    // Any count other than exactly one, including none, gives -1.
    return timers.size() == 1 ? timers.first().interval : -1;
}

void fireNow(QObject *timer)
{
    const QList<QAbstractEventDispatcher::TimerInfo> timers = timersOf(timer);
    if (timers.size() != 1)
        return;
    // The event carries the registered timer id and is delivered synchronously through sendEvent.
    // If the object does not hold exactly one timer, nothing is sent.
    QTimerEvent event(timers.first().timerId);
    QCoreApplication::sendEvent(timer, &event);
}

} // namespace testsupport
