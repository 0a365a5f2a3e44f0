#ifndef PREFERENCEMERGE_H
#define PREFERENCEMERGE_H

#include <QString>
#include <functional>

class QSettings;

namespace preferencemerge {

// Copies every key of an old preferences file into the store. Where both hold
// different values, `keepStoreValue` decides; true keeps the store's.
// Returns false, copying nothing, when the old file cannot be read, so that it
// is left in place for a later start.
bool mergeOldPreferences(QSettings &store, const QString &oldFilePath,
                         const std::function<bool(const QString &key)> &keepStoreValue);

} // namespace preferencemerge

#endif
