#ifndef RUNTIMEOBJECTS_H
#define RUNTIMEOBJECTS_H

class QObject;
class QWidget;

// Windows and dialogs made while the application runs stay alive until the
// run ends: a closed window may still be reconnected by a selection dialog,
// and one of its own commands may still be on the stack.
namespace runtimeobjects {

void keepUntilQuit(QObject *object);

// Kept as above, but released as soon as the program hides the widget once
// it has been shown: a dialog that has served (hidden after its choice
// connected, or cancelled) goes, instead of living on hidden.
void keepUntilHidden(QWidget *widget);

// Deletes everything kept so far; also runs when the application quits.
void releaseAll();

} // namespace runtimeobjects

#endif
