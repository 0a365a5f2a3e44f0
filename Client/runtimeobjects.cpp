#include "runtimeobjects.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace runtimeobjects {

namespace {
QList<QPointer<QObject>> &kept()
{
    static QList<QPointer<QObject>> objects;
    return objects;
}
} // namespace

void keepUntilQuit(QObject *object)
{
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         &releaseAll);
        hooked = true;
    }
    kept().append(object);
}

void releaseAll()
{
    // Newest first: later windows may hold dialogs tied to earlier ones.
    const QList<QPointer<QObject>> objects = std::exchange(kept(), {});
    for (auto it = objects.crbegin(); it != objects.crend(); ++it)
        delete it->data();
}

} // namespace runtimeobjects
