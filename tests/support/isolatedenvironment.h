#ifndef ISOLATEDENVIRONMENT_H
#define ISOLATEDENVIRONMENT_H

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh temporary folder
// for the whole test process, so no test reads or writes a real user's
// settings. Must exist before the application object is made.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();

    QString home() const;

private:
    QTemporaryDir root;
};

// The settings store's file and the start-up data directory in that folder.
QString settingsFilePath();
QString dataDirectory();

// Empties the settings store; call from init() so every test starts clean.
void resetSettings();

// A settings object of its own on the store, as another window would have.
QSettings store();

} // namespace testsupport

#endif
