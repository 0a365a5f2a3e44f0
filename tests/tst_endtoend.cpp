// The roads of the application one after the other, each against a test
// server: a further window, the minimal view and back, the preferences
// switching to a 12-hour clock with rounding, and Logout with a new server.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLCDNumber>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include "clientfixture.h"
#include "dialogdriver.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "patience.h"
#include "preferences.h"
#include "serverselector.h"
#include "settingsstore.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

const QDateTime kNow(QDate(2011, 5, 3), QTime(10, 8, 31));


QAction *action(TimeEntry &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

QAction *compactAction(TimeEntry &window, const QString &text)
{
    auto *bar = qobject_cast<QMenuBar *>(compactWindow(window)->menuWidget());
    for (QAction *entry : bar->actions()) {
        for (QAction *item : entry->menu()->actions()) {
            if (item->text() == text)
                return item;
        }
    }
    return nullptr;
}

TimeEntry *onlyNewWindow(const QList<TimeEntry *> &known)
{
    QList<TimeEntry *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<TimeEntry *>(widget);
        if (window && !known.contains(window))
            found << window;
    }
    return found.size() == 1 ? found.first() : nullptr;
}

QList<TimeEntry *> mainWindows()
{
    QList<TimeEntry *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<TimeEntry *>(widget))
            windows << window;
    }
    return windows;
}

// A server that answers like the real one: users, no login, "in" for
// everyone, and every punch recorded.
void script(TestServer &server)
{
    server.replyTo("GetUserList", "users\nann\nbob|");
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    server.replyTo("GetPunchType", "PunchType\nin|");
    server.replyTo("NewPunch", "PunchAdded|");
}

// The fields of the last "NewPunch" on a connection, once it is there.
QStringList lastPunch(TestServer &server, int connection, int count)
{
    if (!QTest::qWaitFor([&] { return server.countOf("NewPunch", connection) >= count; },
                         kPatienceMs))
        return {};
    QStringList fields;
    for (const QByteArray &message : server.messages(connection)) {
        if (TestServer::keywordOf(message) == "NewPunch")
            fields = TestServer::fieldsOf(message);
    }
    return fields;
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyRoadAgainstTheTestServer();
};

void EndToEndTest::init()
{
    resetSettings();
    wallclock::setSource([] { return kNow; });
}

void EndToEndTest::cleanup()
{
    wallclock::setSource({});
    runtimeobjects::releaseAll();
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void EndToEndTest::everyRoadAgainstTheTestServer()
{
    BoxAnswerer boxes;
    // The first server listens on the standard port, where New Window goes.
    TestServer first(52284);
    QVERIFY(first.isListening());
    script(first);
    store().setValue("lastUser", "ann");

    // The first window, as start-up connects it.
    TimeEntry main;
    QDialog startDialog;
    main.connectToServer(serverInfoFor(first), &startDialog);
    auto *mainPunch = widget<QPushButton>(&main, "bPunch");
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible(), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(mainPunch->text(), QString("Punch in"), kPatienceMs);
    QCOMPARE(widget<QComboBox>(&main, "cbUser")->currentText(), QString("ann"));

    // New Window: its own connection, only the user list asked for.
    main.move(100, 100);
    QList<TimeEntry *> known = mainWindows();
    action(main, "action_New_Window")->trigger();
    TimeEntry *further = onlyNewWindow(known);
    QVERIFY(further);
    QVERIFY(further->isVisible());
    QCOMPARE(further->pos(), QPoint(125, 125));
    QVERIFY(first.waitForConnections(2));
    QTRY_COMPARE_WITH_TIMEOUT(widget<QComboBox>(further, "cbUser")->count(), 2, kPatienceMs);
    QCOMPARE(first.keywords(1).first(), QString("GetUserList"));
    QCOMPARE(first.countOf("GetLogin", 1), 0);
    // Its user is chosen there, and it punches on its own connection.
    auto *furtherUsers = widget<QComboBox>(further, "cbUser");
    furtherUsers->setCurrentIndex(1);
    emit furtherUsers->activated(1);
    auto *furtherPunch = widget<QPushButton>(further, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(furtherPunch->text(), QString("Punch in"), kPatienceMs);
    furtherPunch->click();
    QCOMPARE(lastPunch(first, 1, 1).mid(0, 3),
             (QStringList{"bob", "in", "2011-05-03T10:08:00"}));
    QTRY_COMPARE_WITH_TIMEOUT(furtherPunch->text(), QString("Punch Recorded!"), kPatienceMs);
    // The last user chosen is remembered for the next list.
    QCOMPARE(store().value("lastUser").toString(), QString("bob"));
    store().setValue("lastUser", "ann");

    // The minimal view: the small button punches for the main window.
    action(main, "actionViewMinimal")->trigger();
    QVERIFY(main.isHidden());
    QVERIFY(compactWindow(main)->isVisible());
    const QString datePrefix = QLocale::system().toString(kNow.date(), QLocale::ShortFormat) + " ";
    QTRY_COMPARE_WITH_TIMEOUT(compactLabel(main)->text(), datePrefix + "10:08", kPatienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(compactButton(main)->isEnabled(), kPatienceMs);
    QCOMPARE(compactButton(main)->text(), QString("IN"));
    QTest::mouseClick(compactButton(main), Qt::LeftButton);
    QCOMPARE(lastPunch(first, 0, 1).mid(0, 3),
             (QStringList{"ann", "in", "2011-05-03T10:08:00"}));
    QTRY_COMPARE_WITH_TIMEOUT(compactButton(main)->text(), QString("OK"), kPatienceMs);
    // And back, from the compact window's own menu.
    compactAction(main, "Normal")->trigger();
    QVERIFY(main.isVisible());
    QVERIFY(compactWindow(main)->isHidden());

    // Preferences: the 12-hour clock with rounding, at once in this window.
    DialogDriver<preferences> prefs([](preferences *dialog) {
        dialog->findChild<QRadioButton *>("rb12hour")->setChecked(true);
        dialog->findChild<QCheckBox *>("cbRound")->setChecked(true);
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    });
    action(main, "actionPreferences")->trigger();
    QVERIFY(prefs.acted());
    QCOMPARE(store().value("TimeFormat").toInt(), 12);
    QCOMPARE(store().value("roundTime").toBool(), true);
    QCOMPARE(widget<QLCDNumber>(&main, "lcdTime")->digitCount(), 7);
    QCOMPARE(compactLabel(main)->text(), datePrefix + "10:15 A");
    QTRY_COMPARE_WITH_TIMEOUT(mainPunch->text(), QString("Punch in"), kPatienceMs);
    mainPunch->click();
    QCOMPARE(lastPunch(first, 0, 2).mid(0, 3),
             (QStringList{"ann", "in", "2011-05-03T10:15:00"}));
    // The further window follows the clock settings from its next tick.
    QTRY_COMPARE_WITH_TIMEOUT(widget<QLCDNumber>(further, "lcdTime")->digitCount(), 7, kPatienceMs);
    QCOMPARE(compactLabel(*further)->text(), datePrefix + "10:15 A");

    // Logout, and a new server chosen in the selection dialog.
    TestServer second;
    QVERIFY(second.isListening());
    script(second);
    known = mainWindows();
    DialogDriver<serverSelector> selection([&](serverSelector *dialog) {
        emit dialog->serverSelected(serverInfoFor(second), dialog);
    });
    action(main, "actionLogout")->trigger();
    QVERIFY(selection.acted());
    QVERIFY(main.isHidden());
    QVERIFY(further->isHidden());
    QVERIFY(first.waitForDisconnect(0));
    QVERIFY(first.waitForDisconnect(1));
    TimeEntry *fresh = onlyNewWindow(known);
    QVERIFY(fresh);
    QTRY_VERIFY_WITH_TIMEOUT(fresh->isVisible(), kPatienceMs);
    QCOMPARE(second.keywords(0).mid(0, 2), (QStringList{"GetUserList", "GetLogin"}));
    QCOMPARE(store().value("ServerAddress").toString(), QString("127.0.0.1"));
    QCOMPARE(store().value("ServerPort").toInt(), int(second.port()));

    // The fresh window works against the new server with the saved clock.
    auto *freshPunch = widget<QPushButton>(fresh, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(freshPunch->text(), QString("Punch in"), kPatienceMs);
    QCOMPARE(widget<QComboBox>(fresh, "cbUser")->currentText(), QString("ann"));
    QCOMPARE(widget<QLCDNumber>(fresh, "lcdTime")->digitCount(), 7);
    freshPunch->click();
    QCOMPARE(lastPunch(second, 0, 1).mid(0, 3),
             (QStringList{"ann", "in", "2011-05-03T10:15:00"}));
    QTRY_COMPARE_WITH_TIMEOUT(freshPunch->text(), QString("Punch Recorded!"), kPatienceMs);
    QCOMPARE(first.connectionCount(), 2);
    QCOMPARE(boxes.count(), 0);
}

QUORVEL_TEST_MAIN_OWN_NETWORK(EndToEndTest)
#include "tst_endtoend.moc"
