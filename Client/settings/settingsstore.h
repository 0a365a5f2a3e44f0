#ifndef SETTINGSSTORE_H
#define SETTINGSSTORE_H

#include <QSettings>

namespace settingsstore {

// The store is named explicitly, not after the application identity
// ("Halvane"/"QuorvelClient"), which would name a different store.
constexpr char kSettingsOrganization[] = "halvane";
constexpr char kSettingsApplication[] = "quorvelclient";

// The file format of the store: the INI text of the native format at the
// same path, but a write that cannot be saved in full leaves the earlier
// file in place (Qt's own writer commits a short file on a full disk).
QSettings::Format settingsStoreFormat();

// A settings object of its own on the store.
QSettings openSettingsStore();

} // namespace settingsstore

#endif
