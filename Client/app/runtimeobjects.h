#ifndef RUNTIMEOBJECTS_H
#define RUNTIMEOBJECTS_H

#include <functional>

class QCoreApplication;
class QObject;
class QWidget;

// Windows and dialogs made while the application runs, and when they go.
//
// A window or dialog that has served may still have frames on the stack: a
// modal box opened in one of its slots runs a nested event loop, and inside
// it anything may close or hide it. So nothing is deleted where it is let go:
// the release waits until the outermost event loop runs again, where no slot
// of any window is below it.
namespace runtimeobjects {

// Kept until the run ends.
void keepUntilQuit(QObject *object);

// Kept as above, but released once the program hides the widget after it
// has been shown: a dialog that has served (hidden after its choice
// connected, or cancelled) goes, instead of living on hidden. Shown again
// before the release, it stays.
void keepUntilHidden(QWidget *widget);

// Kept as above, but released once the window has been closed and nothing
// can bring it back: it is still hidden, `inUse` (if given) says false, and
// no holder of it exists any more. A window that is only hidden is never
// released; one shown again after its close stays.
void keepUntilClosed(QWidget *window, std::function<bool()> inUse = {});

// `kept` (made with keepUntilClosed) is not released while `holder` exists:
// a selection dialog that may still reconnect a closed window. Without such
// a window, nothing happens.
void holdWhile(QObject *kept, QObject *holder);

// Runs the application's event loop, releasing from that loop's own level;
// deletes everything kept once it has ended. Outside it, releases wait for a
// time when no event loop runs at all.
int exec(QCoreApplication &application);

// Whether a look for what may be released is still to come (tests wait for
// it to have run).
bool releasesPending();

// Deletes everything kept so far; also runs when the application quits.
void releaseAll();

} // namespace runtimeobjects

#endif
