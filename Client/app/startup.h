#ifndef STARTUP_H
#define STARTUP_H

class QApplication;
class QString;

namespace startup {

// Brings the client up on an existing application object and runs its event
// loop. Returns the loop's result, or 2 when the data directory cannot be made.
int runClient(QApplication &app);

// The conflict box of the preferences merge; true when the user keeps "New".
bool askKeepNewPreference(const QString &key);

} // namespace startup

#endif
