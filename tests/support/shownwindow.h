#ifndef SHOWNWINDOW_H
#define SHOWNWINDOW_H

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "clientfixture.h"
#include "isolatedenvironment.h"
#include "patience.h"
#include "testserver.h"
#include "timeentry.h"

namespace testsupport {

// A window connected to a fresh server, its two opening requests received
// and forgotten. Boxes are left to the test.
struct OpenWindow
{
    TestServer server;
    TimeEntry window;
    QDialog dialog;

    OpenWindow()
    {
        window.connectToServer(serverInfoFor(server), &dialog);
        waiveLoginAnswerBound(window);
        server.waitForMessages(2);
        server.clearReceived();
    }
};

// A window whose server has answered the login: shown, with "ann" chosen and
// the punch type `type` applied; `ready` tells whether all that arrived.
struct ShownWindow
{
    TestServer server;
    TimeEntry window;
    QDialog dialog;
    bool ready = false;

    explicit ShownWindow(const QByteArray &type = "in")
    {
        store().setValue("lastUser", "ann");
        server.replyTo("GetLogin", "LoginInfo\nFalse|");
        window.connectToServer(serverInfoFor(server), &dialog);
        server.waitForMessages(2);
        server.send("users\nann\nbob|PunchType\n" + type + "|");
        auto *punch = widget<QPushButton>(&window, "bPunch");
        const QString caption = "Punch " + QString::fromLatin1(type);
        ready = QTest::qWaitFor(
            [&] { return window.isVisible() && punch->text() == caption; }, kPatienceMs);
        // The user list's own request for the punch type is in as well.
        ready = ready && server.waitForMessage("GetPunchType");
        server.clearReceived();
    }
};

// The compact font as the window builds it: point size, then family.
inline QFont compactFont(int pointSize, const QString &family)
{
    QFont font;
    font.setPointSize(pointSize);
    font.setFamily(family);
    return font;
}

inline QSize labelHint(const QString &text, const QFont &font)
{
    QLabel label(text);
    label.setFont(font);
    return label.sizeHint();
}

inline bool isFixed(QWidget *widget, const QSize &size)
{
    return widget->minimumSize() == size && widget->maximumSize() == size;
}

// The smallest size the compact window's layout allows, at least 125 wide.
inline QSize smallestCompactSize(QMainWindow *compact)
{
    const QSize least = compact->layout()->totalMinimumSize();
    return QSize(qMax(125, least.width()), least.height());
}

} // namespace testsupport

#endif
