#include "runtimeobjects.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace runtimeobjects {

namespace {

// A release looked for inside a nested loop is looked for again this much
// later, not at once: a zero timer would spin there until the loop ends.
constexpr int kRetryMs = 100;

// The event loop level from which releases run: that of the application's
// own loop while it runs, else none at all (a caller that processes events
// by hand, as tests do, with no loop running).
int outermostLevel = 0;

QList<QPointer<QObject>> &kept()
{
    static QList<QPointer<QObject>> objects;
    return objects;
}

void scheduleSweep();

// Watches its widget for the moment it has served, and tells whether it
// may go now.
class Release : public QObject
{
public:
    enum class When { Hidden, Closed };

    Release(QWidget *watched, When moment, std::function<bool()> stillInUse)
        : QObject(watched), widget(watched), when(moment), inUse(std::move(stillInUse))
    {
        watched->installEventFilter(this);
    }

    void addHolder(QObject *holder)
    {
        holders.append(holder);
        connect(holder, &QObject::destroyed, this, [] { scheduleSweep(); });
    }

    bool releasable() const
    {
        if (!due || !widget->isHidden())
            return false;
        for (const QPointer<QObject> &holder : holders) {
            if (holder)
                return false;
        }
        return !inUse || !inUse();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != widget)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            due = false;
            break;
        // A hide that the window system makes (minimising) does not count.
        case QEvent::Hide:
            if (when == When::Hidden && !event->spontaneous()) {
                due = true;
                scheduleSweep();
            }
            break;
        case QEvent::Close:
            if (when == When::Closed) {
                due = true;
                scheduleSweep();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *widget;
    When when;
    std::function<bool()> inUse;
    QList<QPointer<QObject>> holders;
    bool due = false;
};

Release *releaseOf(QObject *object)
{
    if (!object)
        return nullptr;
    for (QObject *child : object->children()) {
        if (auto *release = dynamic_cast<Release *>(child))
            return release;
    }
    return nullptr;
}

bool atOutermostLoop()
{
    return QThread::currentThread()->loopLevel() <= outermostLevel;
}

// Deletes what may go, directly: it runs only from the outermost loop, where
// no frame of any window can be below it.
void sweep()
{
    bool released = true;
    while (released) {
        released = false;
        const QList<QPointer<QObject>> objects = kept();
        for (const QPointer<QObject> &object : objects) {
            Release *release = releaseOf(object);
            if (release && release->releasable()) {
                kept().removeAll(object);
                delete object.data();
                // One may have held another.
                released = true;
            }
        }
    }
    kept().removeAll(QPointer<QObject>());
}

QTimer *sweepTimer()
{
    static QPointer<QTimer> timer;
    if (!timer && QCoreApplication::instance()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setObjectName(QStringLiteral("runtimeObjectsRelease"));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            if (!atOutermostLoop()) {
                timer->start(kRetryMs);
                return;
            }
            sweep();
        });
    }
    return timer;
}

void scheduleSweep()
{
    QTimer *timer = sweepTimer();
    if (timer && !timer->isActive())
        timer->start(0);
}

void keep(QObject *object)
{
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         &releaseAll);
        hooked = true;
    }
    // Entries of objects released since would pile up over a long run.
    kept().removeAll(QPointer<QObject>());
    kept().append(object);
}

} // namespace

void keepUntilQuit(QObject *object)
{
    keep(object);
}

void keepUntilHidden(QWidget *widget)
{
    keep(widget);
    new Release(widget, Release::When::Hidden, {});
}

void keepUntilClosed(QWidget *window, std::function<bool()> inUse)
{
    keep(window);
    new Release(window, Release::When::Closed, std::move(inUse));
}

void holdWhile(QObject *kept, QObject *holder)
{
    if (Release *release = releaseOf(kept))
        release->addHolder(holder);
}

int exec(QCoreApplication &application)
{
    const int before = std::exchange(outermostLevel, QThread::currentThread()->loopLevel() + 1);
    const int result = application.exec();
    outermostLevel = before;
    releaseAll();
    return result;
}

bool releasesPending()
{
    QTimer *timer = sweepTimer();
    return timer && timer->isActive();
}

void releaseAll()
{
    // Newest first: later windows may hold dialogs tied to earlier ones.
    const QList<QPointer<QObject>> objects = std::exchange(kept(), {});
    for (auto it = objects.crbegin(); it != objects.crend(); ++it)
        delete it->data();
}

} // namespace runtimeobjects
