#ifndef SETTINGSKEYS_H
#define SETTINGSKEYS_H

#include <QSettings>
#include <QString>
#include <QVariant>

// Every key of the store, spelled as the store keeps it, with the default its
// readers give it. Values are read where they are used, each time, so that a
// change made in one window or in the preferences dialog governs the next
// read anywhere; only the name and the default live here.
namespace settingskeys {

template <typename T>
struct Key
{
    const char *name; // letter case included
    T fallback;       // what a read gives while the key is absent
};

// What `settings` holds under `key`, else the key's default.
template <typename T>
QVariant valueOf(const QSettings &settings, const Key<T> &key)
{
    return settings.value(key.name, QVariant::fromValue(key.fallback));
}

// The saved server; an empty address means none is saved.
inline const Key<QString> serverAddress{"ServerAddress", QString()};
inline constexpr Key<int> serverPort{"ServerPort", 0};

inline constexpr Key<bool> displayHours{"DisplayHours", false};
inline constexpr Key<bool> showDate{"showDate", true};
inline constexpr Key<int> miniSize{"miniSize", 13};

// Two defaults for one key, on purpose: the compact view has always been
// drawn in "Lucida Grande" until a font is chosen, while the dialog's font
// box has always opened at "Times". An untouched store keeps showing each
// what it always showed; OK in the dialog then stores the family it shows.
inline const Key<QString> miniFont{"miniFont", QStringLiteral("Lucida Grande")};
inline const Key<QString> miniFontInDialog{"miniFont", QStringLiteral("Times")};

inline constexpr Key<bool> roundTime{"roundTime", false};

// 12 or 24. One default, but its readers part on any other value, on
// purpose: the clock shows 24 hours only for exactly 24, the dialog ticks
// "12 Hour" only for exactly 12, so a stray value (say 13) shows a 12-hour
// clock and "24 Hour" in the dialog, whose OK then mends it to 24.
inline constexpr Key<int> timeFormat{"TimeFormat", 24};

// The program started after each recorded punch.
inline constexpr Key<bool> runCommand{"runCommand", false};
inline const Key<QString> punchCommand{"punchCommand", QString()};
inline constexpr Key<bool> passPunchType{"passPunchType", false};

// Sent as the last field of every punch.
inline const Key<QString> location{"location", QString()};

// Set only by the server's "VerifyPunch"; it outlives the run and the server.
inline constexpr Key<bool> verifyPassword{"VerifyPassword", false};
inline const Key<QString> lastUser{"lastUser", QString()};

} // namespace settingskeys

#endif
