#ifndef RUNTIMEOBJECTS_H
#define RUNTIMEOBJECTS_H

class QObject;

// Windows and dialogs made while the application runs stay alive until the
// run ends: a closed window may still be reconnected by a selection dialog,
// and one of its own commands may still be on the stack.
namespace runtimeobjects {

void keepUntilQuit(QObject *object);

// Deletes everything kept so far; also runs when the application quits.
void releaseAll();

} // namespace runtimeobjects

#endif
