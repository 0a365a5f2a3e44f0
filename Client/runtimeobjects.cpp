#include "runtimeobjects.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QList>
#include <QPointer>

namespace runtimeobjects {

namespace {
QList<QPointer<QObject>> &kept()
{
    static QList<QPointer<QObject>> objects;
    return objects;
}
// Deletes its widget once the widget is hidden by the program; a hide that
// the window system makes (minimising) does not count. The deletion waits
// for the event loop, so a slot that hid the widget still finishes with it.
class ReleaseWhenHidden : public QObject
{
public:
    explicit ReleaseWhenHidden(QWidget *widget) : QObject(widget)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            watched->deleteLater();
        return false;
    }
};
} // namespace

void keepUntilQuit(QObject *object)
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

void keepUntilHidden(QWidget *widget)
{
    keepUntilQuit(widget);
    new ReleaseWhenHidden(widget);
}

void releaseAll()
{
    // Newest first: later windows may hold dialogs tied to earlier ones.
    const QList<QPointer<QObject>> objects = std::exchange(kept(), {});
    for (auto it = objects.crbegin(); it != objects.crend(); ++it)
        delete it->data();
}

} // namespace runtimeobjects
