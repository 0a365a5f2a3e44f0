#ifndef SETTINGSSTORE_H
#define SETTINGSSTORE_H

// The store is named explicitly, not after the application identity
// ("Halvane"/"QuorvelClient"), which would name a different store.
constexpr char kSettingsOrganization[] = "halvane";
constexpr char kSettingsApplication[] = "quorvelclient";

#endif
