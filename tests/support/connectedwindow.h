#ifndef CONNECTEDWINDOW_H
#define CONNECTEDWINDOW_H

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

#include "clientfixture.h"
#include "isolatedenvironment.h"
#include "loginbox.h"
#include "modalboxes.h"
#include "patience.h"
#include "settingsstore.h"
#include "testserver.h"
#include "timeentry.h"

namespace testsupport {

// A settings object of its own, as another window or the dialog would have.

// A window connected to a fresh test server, its two opening requests
// received and forgotten. The box answerer comes first, so no box can block.
struct ConnectedWindow
{
    BoxAnswerer boxes;
    TestServer server;
    TimeEntry window;
    QDialog selection;

    ConnectedWindow()
    {
        window.connectToServer(serverInfoFor(server), &selection);
        waiveLoginAnswerBound(window);
        server.waitForMessages(2);
        server.clearReceived();
    }

    // Everything the server sent before this call has been handled once it
    // returns: the window answers "GetHostname" in the order it reads.
    bool settle() { return server.roundTrip(); }

    // The requests received, as sent, without the "|" and without the
    // answers that settle() asked for.
    QList<QByteArray> requests() const
    {
        QList<QByteArray> result;
        for (const QByteArray &message : server.messages()) {
            if (TestServer::keywordOf(message) != QLatin1String("Hostname"))
                result << message;
        }
        return result;
    }

    loginBox *loginDialog()
    {
        // The window's own dialog lies inside the window object.
        const char *begin = reinterpret_cast<const char *>(&window);
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<loginBox *>(candidate);
            const char *at = reinterpret_cast<const char *>(dialog);
            if (dialog && at >= begin && at < begin + sizeof(TimeEntry))
                return dialog;
        }
        return nullptr;
    }
};

// The message box that is open now, if any.
inline QMessageBox *openMessageBox()
{
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(candidate); box && box->isVisible())
            return box;
    }
    return nullptr;
}

inline void hideAllWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

} // namespace testsupport

#endif
