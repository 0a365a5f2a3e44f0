#ifndef SETTINGSSAVE_H
#define SETTINGSSAVE_H

class QSettings;
class QWidget;

namespace settingssave {

// Hands what `settings` holds to its file now and reports whether the file
// took it. The answer comes from a fresh object on the same file, whose
// opening tries the pending writes again: a QSettings keeps its first
// failure in its status for good, also after later writes succeed.
bool settingsSaved(QSettings &settings);

// settingsSaved, and when the file did not take the values, a box titled
// "Quorvel Client" (a child of `parent`) says so and names the file.
bool saveSettingsOrTell(QSettings &settings, QWidget *parent);

// The same, but the box, without a parent, is shown once control is back
// in the event loop: the caller's road goes on first, and no modal loop
// runs inside it.
void saveSettingsOrTellLater(QSettings &settings);

} // namespace settingssave

#endif
