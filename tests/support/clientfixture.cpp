/*
 * Helpers that let GUI tests find the client's windows and dialogs among Qt's top-level widgets,
 * and build the server choice to connect with. Each lookup scans QApplication::topLevelWidgets()
 * when called, so it sees only what exists at that moment. compactLabel and compactButton go
 * through compactWindow and return null when it finds nothing.
 */
#include "clientfixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>

namespace testsupport {

QList<serverSelector *> visibleSelectors()
{
    QList<serverSelector *> found;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<serverSelector *>(candidate); dialog && dialog->isVisible())
            found << dialog;
    }
    return found;
}

serverInfo serverInfoFor(const TestServer &server)
{
    serverInfo info;
    info.name = QStringLiteral("Manual");
    info.address = TestServer::address();
    info.port = server.port();
    return info;
}

void waiveLoginAnswerBound(TimeEntry &window)
{
    // Only a timer with exactly this object name is stopped; a window without one is left as it
    // is.
    if (auto *bound = window.findChild<QTimer *>(QStringLiteral("loginAnswerWait")))
        bound->stop();
}

QMainWindow *compactWindow(TimeEntry &window)
{
    // The compact window is a top-level window whose central widget holds
    // the button that punches for `window`.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *candidate : windows) {
        auto *main = qobject_cast<QMainWindow *>(candidate);
        if (!main || main == &window || qobject_cast<TimeEntry *>(main))
            continue;
        // A main window whose address falls inside the bytes of `window` is a member object of
        // that TimeEntry. This tells its compact window apart from those of other TimeEntry
        // objects.
        if (reinterpret_cast<const char *>(main) >= reinterpret_cast<const char *>(&window)
            && reinterpret_cast<const char *>(main)
                < reinterpret_cast<const char *>(&window) + sizeof(TimeEntry))
            return main;
    }
    return nullptr;
}

QLabel *compactLabel(TimeEntry &window)
{
    QMainWindow *compact = compactWindow(window);
    // findChild returns the first matching descendant, so this relies on the central widget
    // holding the label or button wanted.
    return compact ? compact->centralWidget()->findChild<QLabel *>() : nullptr;
}

QPushButton *compactButton(TimeEntry &window)
{
    QMainWindow *compact = compactWindow(window);
    return compact ? compact->centralWidget()->findChild<QPushButton *>() : nullptr;
}

} // namespace testsupport
