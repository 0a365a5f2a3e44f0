#ifndef CLIENTFIXTURE_H
#define CLIENTFIXTURE_H

#include <QComboBox>
#include <QLabel>
#include <QLCDNumber>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QStatusBar>

#include "serverselector.h"
#include "testserver.h"
#include "timeentry.h"

namespace testsupport {

// The manual choice of the test server, as the selection dialog would hand it on.
serverInfo serverInfoFor(const TestServer &server);

// The selection dialogs on screen now, in the order of the top-level widgets.
QList<serverSelector *> visibleSelectors();

// Widgets of a main window's form, by their object names.
template<typename T>
T *widget(QObject *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// The compact window's label and button belong to the window's compact view,
// which is not a child of the main window.
QLabel *compactLabel(TimeEntry &window);
QPushButton *compactButton(TimeEntry &window);
QMainWindow *compactWindow(TimeEntry &window);

// A fixture's server may take its time over the login answer, or never give
// it: on a loaded machine a test can outlast the window's bound on that
// answer, which would end the connection under it. The bound is tested on
// its own; here it is stopped for the connection just made.
void waiveLoginAnswerBound(TimeEntry &window);

} // namespace testsupport

#endif
