#include "settingssave.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

#include "boxtext.h"

namespace settingssave {

namespace {

void tellNotSaved(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::Warning, boxtext::kClientTitle,
                    QStringLiteral("The preferences could not be saved to ")
                        + QDir::toNativeSeparators(path) + QLatin1Char('.'),
                    QMessageBox::Ok, parent);
    // At start-up it may be the only window shown: closing it must not end
    // the run.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    box.exec();
}

} // namespace

bool settingsSaved(QSettings &settings)
{
    settings.sync();
    const QSettings check(settings.fileName(), settings.format());
    return check.status() == QSettings::NoError;
}

bool saveSettingsOrTell(QSettings &settings, QWidget *parent)
{
    if (settingsSaved(settings))
        return true;
    tellNotSaved(parent, settings.fileName());
    return false;
}

void saveSettingsOrTellLater(QSettings &settings)
{
    if (settingsSaved(settings))
        return;
    // The application as context: the caller may be gone when the box shows.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [path = settings.fileName()] { tellNotSaved(nullptr, path); }, Qt::QueuedConnection);
}

} // namespace settingssave
