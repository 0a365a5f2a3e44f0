#include "startup.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include "preferencemerge.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "settingsstore.h"
#include "timeentry.h"

bool askKeepNewPreference(const QString &key)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("Preference conflict detected"));
    box.setInformativeText(
        QStringLiteral("Conflict detected when moving preferences to new location. Setting ")
        + key + QStringLiteral(" exists in both the old and new files. Which would you like to keep?"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("New"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Old"));
    // "Old", Escape and closing the box all take the old value.
    return box.exec() == QMessageBox::Ok;
}

int runClient(QApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelClient"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2"));
    Q_INIT_RESOURCE(resources);
    // Avahi's DNS-SD layer would otherwise print a warning at the first call.
    qputenv("AVAHI_COMPAT_NOWARN", "1");

    const QString dataDirectory =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(dataDirectory)) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvel Client"),
                              QStringLiteral("Unable to create data directory! Check permissions on ")
                                  + dataDirectory,
                              QMessageBox::Ok);
        return 2;
    }

    QSettings settings = openSettingsStore();

    const QString oldFile = QDir(dataDirectory).filePath(QStringLiteral("settings.plist"));
    if (QFile::exists(oldFile)
        && mergeOldPreferences(settings, oldFile, &askKeepNewPreference)) {
        QFile::remove(oldFile);
        qDebug("Removing old settings");
    }

    TimeEntry window(nullptr, nullptr);
    serverSelector selector(nullptr);
    QObject::connect(&selector, &serverSelector::serverSelected, &window,
                     &TimeEntry::connectToServer);

    serverInfo startServer;
    startServer.name = QStringLiteral("Manual");
    startServer.address = settings.value(QStringLiteral("ServerAddress"), QString()).toString();
    startServer.port = quint16(settings.value(QStringLiteral("ServerPort"), 0).toInt());
    if (startServer.address.isEmpty())
        selector.setVisible(true);
    else
        window.connectToServer(startServer, &selector);

    return runtimeobjects::exec(app);
}
