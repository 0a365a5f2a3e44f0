// Commands that act on windows: New Window, Logout, About and Preferences.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTcpSocket>

#include "boxtext.h"
#include "preferences.h"
#include "runtimeobjects.h"
#include "settingskeys.h"

namespace {
// A window made at run time goes once it is closed and nothing can bring it
// back; while its connection is being made, or stands, its server's answer
// may still show it.
void keepUntilClosedForGood(QWidget *window, const QTcpSocket *connection)
{
    runtimeobjects::keepUntilClosed(window, [connection] {
        const QAbstractSocket::SocketState state = connection->state();
        return state == QAbstractSocket::HostLookupState
            || state == QAbstractSocket::ConnectingState
            || state == QAbstractSocket::ConnectedState;
    });
}
} // namespace

void TimeEntry::on_action_New_Window_triggered()
{
    auto *window = new TimeEntry(tcpSocket, nullptr);
    if (!window->isRunning()) {
        delete window;
        QMessageBox::critical(nullptr, boxtext::kClientTitle,
                              QStringLiteral("Unable to create new window."), QMessageBox::Ok);
        return;
    }
    keepUntilClosedForGood(window, window->tcpSocket);

    QPoint place = pos() + QPoint(25, 25);
    QScreen *screen = QGuiApplication::screenAt(place);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // Compared with the area's size, not its edges, as the window always was.
    if (place.x() > area.width() - width() || place.y() > area.height() - height())
        place = QPoint(5, 25);
    window->move(place);
    window->show();
}

void TimeEntry::on_actionLogout_triggered()
{
    settings.setValue(settingskeys::serverAddress.name, QString());
    // A window hidden behind its compact view would stay connected otherwise.
    if (!miniWindow.isHidden())
        on_actionViewNormal_triggered();
    QApplication::closeAllWindows();

    auto *fresh = new TimeEntry(nullptr, nullptr);
    keepUntilClosedForGood(fresh, fresh->tcpSocket);
    serverSelector selector(nullptr);
    connect(&selector, &serverSelector::serverSelected, fresh, &TimeEntry::connectToServer);
    selector.exec();
}

void TimeEntry::on_actionAbout_triggered()
{
    QMessageBox about;
    about.setIcon(QMessageBox::Information);
    about.setText(QStringLiteral("Quorvel Client"));
    about.setWindowTitle(QStringLiteral("About Quorvel Client"));
    about.setInformativeText(
        QStringLiteral("<html><b>Version ") + QCoreApplication::applicationVersion()
        + QStringLiteral("</b><br>Copyright &copy; Halvane. All rights reserved.<br>"
                         "<a href=\"https://quorvel.halvane.example/\">quorvel.halvane.example</a>"
                         "<p>This program is provided as is, without warranty of any kind, "
                         "express or implied. Use it under the terms of the licence that came "
                         "with it.</p></html>"));
    about.setStandardButtons(QMessageBox::Close);
    about.exec();
}

void TimeEntry::on_actionPreferences_triggered()
{
    preferences dialog(nullptr);
    dialog.exec();

    activateWindow();
    ui->lDate->setVisible(settingskeys::valueOf(settings, settingskeys::showDate).toBool());
    applyCompactSizing(true);
    updateTime();
    updateAccumulated();
}
