/*
 * Starts the client. It names the application, makes the data directory and moves preferences from
 * an old settings file into the current store. It then shows the server selection dialog or
 * connects straight to the saved server, and runs the event loop. The window and selector live on
 * runClient's stack, so they last as long as the loop, and the selector's choice is wired to the
 * window before either can show.
 */
#include "startup.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include "boxtext.h"
#include "preferencemerge.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "settingskeys.h"
#include "settingsstore.h"
#include "timeentry.h"

// Qt's resource macro declares a function of the global namespace, so it
// cannot be used inside one.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace startup {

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
    // These names come before any QStandardPaths or settings use below, since AppDataLocation is
    // derived from them.
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelClient"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2"));
    initResources();
    // Avahi's DNS-SD layer would otherwise print a warning at the first call.
    qputenv("AVAHI_COMPAT_NOWARN", "1");

    const QString dataDirectory =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath also succeeds when the directory already exists; only a failure to create it ends the
    // run with 2, before any window is made.
    if (!QDir().mkpath(dataDirectory)) {
        QMessageBox::critical(nullptr, boxtext::kClientTitle,
                              QStringLiteral("Unable to create data directory! Check permissions on ")
                                  + dataDirectory,
                              QMessageBox::Ok);
        return 2;
    }

    QSettings settings = settingsstore::openSettingsStore();

    const QString oldFile = QDir(dataDirectory).filePath(QStringLiteral("settings.plist"));
    // The old file is removed only when the merge reports success; otherwise it stays, and the
    // merge runs again at the next start.
    if (QFile::exists(oldFile)
        && preferencemerge::mergeOldPreferences(settings, oldFile, &askKeepNewPreference)) {
        QFile::remove(oldFile);
        qDebug("Removing old settings");
    }

    TimeEntry window(nullptr, nullptr);
    serverSelector selector(nullptr);
    QObject::connect(&selector, &serverSelector::serverSelected, &window,
                     &TimeEntry::connectToServer);

    serverInfo startServer;
    startServer.name = QStringLiteral("Manual");
    startServer.address = settingskeys::valueOf(settings, settingskeys::serverAddress).toString();
    startServer.port = quint16(settingskeys::valueOf(settings, settingskeys::serverPort).toInt());
    // With no saved address the user picks a server. Otherwise the saved one is tried at once,
    // with the still hidden selector handed to the window.
    if (startServer.address.isEmpty())
        selector.setVisible(true);
    else
        window.connectToServer(startServer, &selector);

    // Unlike app.exec, this deletes released windows only from the outermost loop, and deletes
    // every kept object once the loop ends.
    return runtimeobjects::exec(app);
}

} // namespace startup
