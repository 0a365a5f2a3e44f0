/*
 * Merges an old native-format preferences file into the store, but only after the file proves to
 * be a regular, readable file that opens and parses without a QSettings error; any failure returns
 * before the store is touched.
 */
#include "preferencemerge.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace preferencemerge {

bool mergeOldPreferences(QSettings &store, const QString &oldFilePath,
                         const std::function<bool(const QString &key)> &keepStoreValue)
{
    const QFileInfo info(oldFilePath);
    if (!info.isFile() || !info.isReadable())
        return false;
    // The open is a real read check beyond QFileInfo's flags.
    QFile probe(oldFilePath);
    if (!probe.open(QIODevice::ReadOnly))
        return false;
    probe.close();

    const QSettings old(oldFilePath, QSettings::NativeFormat);
    if (old.status() != QSettings::NoError)
        return false;

    const QStringList keys = old.allKeys();
    for (const QString &key : keys) {
        const QVariant oldValue = old.value(key);
        const QVariant storeValue = store.value(key);
        // The callback is consulted only on real conflicts; a missing or equal store value just
        // takes the old one.
        if (storeValue.isValid() && storeValue != oldValue && keepStoreValue(key))
            continue;
        store.setValue(key, oldValue);
    }
    return true;
}

} // namespace preferencemerge
