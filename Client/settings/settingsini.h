#ifndef SETTINGSINI_H
#define SETTINGSINI_H

#include <QByteArray>
#include <QSettings>

class QIODevice;

// The text of the settings file, written and read in the layout of Qt's own
// INI format, so files written before read the same and a rewritten file
// differs from what Qt would have written at most in the order of groups.
namespace settingsini {

QByteArray write(const QSettings::SettingsMap &map);
QSettings::SettingsMap read(const QByteArray &text);

// The read and write functions of the store's file format. The write fails
// when the text cannot all be handed to the file, so QSettings keeps the
// earlier file instead of committing a short one.
bool readDevice(QIODevice &device, QSettings::SettingsMap &map);
bool writeDevice(QIODevice &device, const QSettings::SettingsMap &map);

} // namespace settingsini

#endif
