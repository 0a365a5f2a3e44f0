// Renders the client's windows and dialogs into PNG files, on the offscreen
// platform, against the test server on 127.0.0.1 and the scripted DNS-SD
// stand-in, in a temporary home: renderpictures OUTPUT-FOLDER
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <memory>

#include "clientfixture.h"
#include "fakednssd.h"
#include "isolatedenvironment.h"
#include "loginbox.h"
#include "modalboxes.h"
#include "preferences.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "settingsstore.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

// Set once in main before any picture is saved; save() builds every output path from it.
QString outputFolder;
int failures = 0;

// Records the problem on stderr and lets the run go on, so one run reports every picture that
// could not be made; main turns a nonzero count into exit status 1.
void fail(const char *what)
{
    std::fprintf(stderr, "renderpictures: %s\n", what);
    ++failures;
}

// QTest::qWaitFor keeps processing events while it polls, for up to 10000 ms; on a timeout only a
// failure is counted, and the caller carries on from whatever state the window reached.
void wait(const std::function<bool()> &condition, const char *what)
{
    if (!QTest::qWaitFor(condition, 10000))
        fail(what);
}

// A null widget still counts as a failure under the picture's name. With outputFolder "pictures"
// and name "main-in", the file is pictures/main-in.png; successful paths go to stdout and failures
// to stderr.
void save(QWidget *widget, const char *name)
{
    if (!widget) {
        fail(name);
        return;
    }
    // Let layouts and the last repaint settle first.
    QTest::qWait(100);
    const QString path = outputFolder + '/' + QLatin1String(name) + QStringLiteral(".png");
    if (widget->grab().save(path))
        std::printf("%s\n", qPrintable(path));
    else
        fail(name);
}

// The server's side of a session: three users, the hours of the chosen one,
// and every punch recorded.
void scriptServer(TestServer &server, const QByteArray &loginInfo)
{
    // Replies are keyed by request name; each is a newline-separated message closed by '|'.
    server.replyTo(QStringLiteral("GetUserList"), "users\nAnn Baker\nBob Chen\nCarla Diaz|");
    server.replyTo(QStringLiteral("GetLogin"), loginInfo);
    server.replyTo(QStringLiteral("GetPunchType"), "PunchType\nin|");
    server.replyTo(QStringLiteral("GetTotalHours"), "AccumulatedHours\n5/2/2011\n12.5\nTrue|");
    server.replyTo(QStringLiteral("NewPunch"), "PunchAdded|");
}

QString punchCaption(TimeEntry &window)
{
    return widget<QPushButton>(&window, "bPunch")->text();
}

void mainWindowStates()
{
    TestServer server;
    // Unlike the two loginDialog sessions, this one waits for the main window itself rather than
    // for a login box.
    scriptServer(server, "LoginInfo\nFalse|");
    TimeEntry window;
    QDialog selection;
    window.connectToServer(serverInfoFor(server), &selection);
    wait([&] { return window.isVisible() && punchCaption(window) == QLatin1String("Punch in"); },
         "the main window did not get ready");
    wait([&] { return window.findChild<QLabel *>(QStringLiteral("statusLabel")) != nullptr; },
         "no accumulated hours");
    widget<QLineEdit>(&window, "leNotes")->setText(QStringLiteral("Morning shift"));
    save(&window, "main-in");

    // send pushes a message the client did not ask for; the punch button's caption follows the new
    // type.
    server.send("PunchType\nout|");
    wait([&] { return punchCaption(window) == QLatin1String("Punch out"); }, "no \"out\" state");
    widget<QLineEdit>(&window, "leNotes")->clear();
    save(&window, "main-out");

    // The click sends NewPunch, which the script answers with "PunchAdded|".
    widget<QPushButton>(&window, "bPunch")->click();
    wait([&] { return punchCaption(window) == QLatin1String("Punch Recorded!"); },
         "no recorded state");
    save(&window, "main-recorded");
    // The next punch type, asked for 2000 ms after the punch.
    wait([&] { return punchCaption(window) == QLatin1String("Punch in"); }, "no punch type again");

    // Switches back to the normal view afterwards, so the no-user step acts on the full window.
    window.findChild<QAction *>(QStringLiteral("actionViewMinimal"))->trigger();
    wait([&] { return compactWindow(window) && compactWindow(window)->isVisible(); },
         "no minimal view");
    save(compactWindow(window), "minimal");
    window.findChild<QAction *>(QStringLiteral("actionViewNormal"))->trigger();

    // A user list without the remembered user.
    store().remove(QStringLiteral("lastUser"));
    // lastUser was just removed from the store, so the resent list no longer names a remembered
    // user.
    server.send("users\nAnn Baker\nBob Chen\nCarla Diaz|");
    wait([&] { return punchCaption(window) == QLatin1String("No User Selected"); },
         "no no-user state");
    save(&window, "main-nouser");
}

// The login box is created by the window, not here, so it is found among the top-level widgets;
// returns null when none is visible.
loginBox *shownLoginBox()
{
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<loginBox *>(candidate); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Each call builds its own server and window, so the two login modes share no session state.
void loginDialog(const QByteArray &loginInfo, const char *name)
{
    TestServer server;
    scriptServer(server, loginInfo);
    TimeEntry window;
    QDialog selection;
    window.connectToServer(serverInfoFor(server), &selection);
    wait([] { return shownLoginBox() != nullptr; }, "no login dialog");
    loginBox *dialog = shownLoginBox();
    // The user field is filled only when it exists and is visible, so the same code serves both
    // login modes.
    if (auto *typed = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("leUser")) : nullptr;
        typed && typed->isVisible())
        typed->setText(QStringLiteral("ann.baker"));
    save(dialog, name);
    // shownLoginBox looks only for visible boxes, so hiding keeps the next call from finding this
    // one.
    if (dialog)
        dialog->hide();
}

void preferencesTabs()
{
    // Written before the dialog is built, so any values it loads when constructed include these.
    store().setValue(QStringLiteral("location"), QStringLiteral("Front desk"));
    store().setValue(QStringLiteral("DisplayHours"), true);
    preferences dialog(nullptr);
    dialog.show();
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("prefsTabs"));
    // names has exactly three entries, so any other tab count saves no pictures.
    if (!tabs || tabs->count() != 3) {
        fail("the preferences dialog has not its three tabs");
        return;
    }
    const char *names[] = {"preferences-general", "preferences-server", "preferences-advanced"};
    for (int tab = 0; tab < 3; ++tab) {
        tabs->setCurrentIndex(tab);
        save(&dialog, names[tab]);
    }
}

void selectionDialog()
{
    const QByteArray type("_Quorvel._tcp.");
    const QByteArray domain("local.");
    // Resolve answers are scripted before the dialog starts browsing; the two names resolve to
    // different ports on 127.0.0.1.
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    fakednssd::scriptResolve("Front Desk", type, domain, fakednssd::answer("127.0.0.1", 52284));
    fakednssd::scriptResolve("Warehouse", type, domain, fakednssd::answer("127.0.0.1", 52285));
    serverSelector dialog(nullptr);
    dialog.show();
    // The first reply carries MoreComing and the last does not, which marks the end of the batch;
    // two added names make the list count 2.
    fakednssd::browseReply(kDNSServiceFlagsAdd | kDNSServiceFlagsMoreComing, "Front Desk", type,
                           domain);
    fakednssd::browseReply(kDNSServiceFlagsAdd, "Warehouse", type, domain);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lwServers"));
    wait([&] { return list && list->count() == 2; }, "the discovered servers are not listed");
    if (list)
        list->setCurrentRow(0);
    save(&dialog, "selector-browse");
    // When the tab widget is missing, the manual picture is skipped without counting a failure.
    if (auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("twSelectionType"))) {
        tabs->setCurrentIndex(1);
        save(&dialog, "selector-manual");
    }
    dialog.hide();
    // Clears the scripted answers and browse result.
    fakednssd::reset();
}

// The offscreen platform says this at every window it shows; it tells
// nothing about the client.
QtMessageHandler standardHandler = nullptr;

// Drops only this exact message; every other message goes to the handler that was installed before
// this one.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
        standardHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv)
{
    // Installed first, so standardHandler is set before anything can log through
    // quietOffscreenNotes.
    standardHandler = qInstallMessageHandler(quietOffscreenNotes);
    // Constructed before QApplication and destroyed after it, because locals are destroyed in
    // reverse order.
    IsolatedEnvironment environment;
    // Dates as a US user sees them; Qt reads the name alone, no system
    // locale needs to be installed.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    // Fixes the DPI at 96, so the sizes of the pictures do not depend on the host's screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // With no argument the folder is "pictures", relative to the current directory; mkpath also
    // creates missing parent folders.
    outputFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("pictures");
    QDir().mkpath(outputFolder);
    {
        // Scoped so it and the clock source are released before runtimeobjects::releaseAll.
        BoxAnswerer boxes;
        // An odd second: the clock shows its colon.
        wallclock::setSource([] { return QDateTime(QDate(2011, 5, 3), QTime(8, 15, 41)); });
        // "Ann Baker" is in the scripted user list; mainWindowStates removes this key later for
        // its no-user picture.
        store().setValue(QStringLiteral("lastUser"), QStringLiteral("Ann Baker"));
        store().setValue(QStringLiteral("DisplayHours"), true);

        mainWindowStates();
        loginDialog("LoginInfo\nTrue\nselect|", "login-select");
        loginDialog("LoginInfo\nTrue\nname|", "login-name");
        preferencesTabs();
        selectionDialog();
        // Any shown box adds one failure in total, and each box's text is written to stderr.
        if (boxes.count() > 0) {
            for (const ShownBox &box : boxes.boxes())
                std::fprintf(stderr, "renderpictures: a box showed: %s\n", qPrintable(box.text));
            fail("a message box came up");
        }
        // Clears the fixed clock before the scope ends.
        wallclock::setSource({});
    }
    runtimeobjects::releaseAll();
    // Exits with 0 only when no step failed.
    return failures == 0 ? 0 : 1;
}
