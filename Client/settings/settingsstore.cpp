#include "settingsstore.h"

#include "settingsini.h"

namespace settingsstore {

QSettings::Format settingsStoreFormat()
{
    // "conf" keeps the native format's file name; registered once per process.
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("conf"), &settingsini::readDevice, &settingsini::writeDevice,
        Qt::CaseSensitive);
    return format;
}

QSettings openSettingsStore()
{
    return QSettings(settingsStoreFormat(), QSettings::UserScope,
                     QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
}

} // namespace settingsstore
