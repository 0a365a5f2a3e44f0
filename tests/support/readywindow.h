#ifndef READYWINDOW_H
#define READYWINDOW_H

#include <QByteArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "clientfixture.h"
#include "connectedwindow.h"
#include "isolatedenvironment.h"
#include "patience.h"

namespace testsupport {

// A window with "ann" chosen and the given punch type applied.
struct ReadyWindow : ConnectedWindow
{
    QPushButton *button = nullptr;
    QPushButton *mini = nullptr;
    QLineEdit *notes = nullptr;

    explicit ReadyWindow(const QByteArray &punchTypeReply = "PunchType\nin|")
    {
        store().setValue("lastUser", "ann");
        button = widget<QPushButton>(&window, "bPunch");
        mini = compactButton(window);
        notes = widget<QLineEdit>(&window, "leNotes");
        server.send("users\nann\nbob|" + punchTypeReply);
        settle();
        server.clearReceived();
    }

    // One press that the server records, after which it offers the next
    // punch: the whole road of one punch, as often as a test likes.
    bool punchConfirmed(const QByteArray &nextType = "PunchType\nin|")
    {
        if (!button->isEnabled())
            return false;
        server.replyTo("NewPunch", "PunchAdded|");
        const int sent = server.countOf(QStringLiteral("NewPunch"));
        button->click();
        if (!QTest::qWaitFor(
                [&] {
                    return server.countOf(QStringLiteral("NewPunch")) == sent + 1
                        && button->text() == QLatin1String("Punch Recorded!");
                },
                kPatienceMs))
            return false;
        server.send(nextType);
        return QTest::qWaitFor([&] { return button->isEnabled(); }, kPatienceMs);
    }

    // One press whose "NewPunch" has reached the server, which owes its
    // answer now; what was received is forgotten.
    bool punchSent()
    {
        const int sent = server.countOf(QStringLiteral("NewPunch"));
        button->click();
        const bool arrived = QTest::qWaitFor(
            [&] { return server.countOf(QStringLiteral("NewPunch")) == sent + 1; }, kPatienceMs);
        server.clearReceived();
        return arrived;
    }
};

} // namespace testsupport

#endif
