// The settings store: one store shared by every object that opens it, each
// reader with its own default, values that outlive the run.
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

#include "blockedsettingsfile.h"
#include "clientfixture.h"
#include "connectedwindow.h"
#include "patience.h"
#include "shownwindow.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "settingsstore.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

struct Connected : OpenWindow
{
    // Storing the name as lastUser before the list arrives lets the window preselect it; the wait
    // then holds until the PunchType message has set the punch button's text, so callers can punch
    // at once.
    void selectUser(const QString &name)
    {
        store().setValue("lastUser", name);
        server.send("users\n" + name.toLatin1() + "|PunchType\nin|");
        QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>(&window, "bPunch")->text(),
                                  QString("Punch in"), kPatienceMs);
    }
};

// Calls the updateTime slot by name through the meta-object system, so a test can make the window
// re-read the store at a moment it picks.
void tick(TimeEntry &window)
{
    QMetaObject::invokeMethod(&window, "updateTime");
}

// Each save of the store replaces its file by a new one.
ino_t fileIdentity()
{
    // Sync flushes pending writes so the inode reflects the latest save. A failed stat yields 0,
    // which callers check for so that a missing file is never taken as an unchanged one.
    store().sync();
    struct stat info;
    return stat(QFile::encodeName(settingsFilePath()).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storeIsNamedExplicitly();
    void firstRunDefaults();
    void timeFormatOtherThan24GivesTwelveHourClock_data();
    void timeFormatOtherThan24GivesTwelveHourClock();
    void writeThroughOneObjectIsReadByTheNextTick();
    void verifyPasswordFromOneWindowGovernsAnother();
    void lastUserFromOneWindowIsPreselectedByAnother();
    void writtenValuesReachTheFile();
    void chosenServerThatCannotBeSavedIsTold();
    void verifyPunchWritesOnlyAChange_data();
    void verifyPunchWritesOnlyAChange();
};

void SettingsTest::init()
{
    // Each test starts from an empty store and a clock fixed at 10:08:31, so every expected time
    // below is 10:08 or a value derived from it.
    resetSettings();
    wallclock::setSource([] { return QDateTime(QDate(2011, 3, 7), QTime(10, 8, 31)); });
}

void SettingsTest::cleanup()
{
    // An empty source keeps the fixed clock from leaking into the next test; hiding top-level
    // widgets stops windows left by one test from staying shown.
    wallclock::setSource({});
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void SettingsTest::storeIsNamedExplicitly()
{
    // The application identity names another store; the window must not use it.
    QCoreApplication::setOrganizationName("Halvane");
    QCoreApplication::setApplicationName("QuorvelClient");
    // A default-constructed QSettings resolves its file from the organization and application
    // names just set.
    QSettings byIdentity;
    byIdentity.setValue("roundTime", true);
    byIdentity.sync();

    TimeEntry window;
    tick(window);
    // Had the window read roundTime from the identity store, 10:08 would round to 10:15. right(5)
    // takes "10:08", and stripping spaces and colons gives "1008", which proves no rounding and no
    // suffix.
    QCOMPARE(compactLabel(window)->text().right(5).remove(' ').remove(':'), QString("1008"));
    QVERIFY(settingsFilePath().endsWith("/halvane/quorvelclient.conf"));
    // The store's own format keeps the native format's file.
    QCOMPARE(store().fileName(), settingsFilePath());
    // Removes the key again so later tests never see it in the identity store.
    byIdentity.clear();
}

void SettingsTest::firstRunDefaults()
{
    Connected c;
    BoxAnswerer boxes;
    // With no settings at all, the window gets its first user and login answer and must come up
    // showing the built-in defaults checked below.
    c.selectUser("ann");
    c.server.send("LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);

    // Date shown, 24-hour clock, no rounding, no status bar.
    QVERIFY(widget<QLabel>(&c.window, "lDate")->isVisible());
    // Five digits fit "10:08" exactly, leaving no room for a twelve-hour suffix.
    QCOMPARE(widget<QLCDNumber>(&c.window, "lcdTime")->digitCount(), 5);
    QVERIFY(compactLabel(c.window)->text().endsWith("10:08"));
    QVERIFY(!widget<QStatusBar>(&c.window, "sbMainStatus")->isVisible());
    QCOMPARE(compactLabel(c.window)->font().family(), QFont("Lucida Grande").family());
    QCOMPARE(compactLabel(c.window)->font().pointSize(), 13);

    // A punch asks no password and carries an empty location.
    c.server.clearReceived();
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    const QStringList fields = TestServer::fieldsOf(c.server.messages().last());
    // The time keeps the minute but drops the seconds, 10:08:31 becoming 10:08:00; the last two
    // fields stay empty.
    QCOMPARE(fields, (QStringList{"ann", "in", "2011-03-07T10:08:00", "", ""}));
    // No box appears because VerifyPassword is absent and defaults to no check.
    QCOMPARE(boxes.count(), 0);
}

void SettingsTest::timeFormatOtherThan24GivesTwelveHourClock_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("clock");
    // Only an absent value or one equal to 24, as a number or as the text "24", keeps the 24-hour
    // clock; 12, 13 and "abc" all add the " A" suffix.
    QTest::newRow("absent") << QVariant() << "10:08";
    QTest::newRow("24") << QVariant(24) << "10:08";
    QTest::newRow("12") << QVariant(12) << "10:08 A";
    QTest::newRow("13") << QVariant(13) << "10:08 A";
    QTest::newRow("text") << QVariant("abc") << "10:08 A";
    QTest::newRow("24 as text") << QVariant("24") << "10:08";
}

void SettingsTest::timeFormatOtherThan24GivesTwelveHourClock()
{
    QFETCH(QVariant, value);
    QFETCH(QString, clock);
    if (value.isValid())
        store().setValue("TimeFormat", value);
    // Hiding the date leaves only the time in the label, so the whole text can be compared.
    store().setValue("showDate", false);
    TimeEntry window;
    QCOMPARE(compactLabel(window)->text(), clock);
}

void SettingsTest::writeThroughOneObjectIsReadByTheNextTick()
{
    store().setValue("showDate", false);
    TimeEntry first;
    TimeEntry second;
    QCOMPARE(compactLabel(second)->text(), QString("10:08"));

    // A separate settings object writes the values, so both windows can only see them by reading
    // the shared store.
    QSettings other = store();
    other.setValue("roundTime", true);
    other.setValue("TimeFormat", 12);
    tick(first);
    tick(second);
    // At the next tick each window picks up both changes: rounding turns 10:08 into 10:15, and the
    // twelve-hour format adds " A".
    QCOMPARE(compactLabel(first)->text(), QString("10:15 A"));
    QCOMPARE(compactLabel(second)->text(), QString("10:15 A"));
}

void SettingsTest::verifyPasswordFromOneWindowGovernsAnother()
{
    Connected one;
    Connected two;
    two.selectUser("ann");
    // Window one receives the answer, but the flag lands in the store every window reads.
    one.server.send("VerifyPunch\nTrue|");
    QTRY_VERIFY_WITH_TIMEOUT(store().value("VerifyPassword").toBool(), kPatienceMs);

    BoxAnswerer boxes;
    boxes.cancelInput();
    widget<QPushButton>(&two.window, "bPunch")->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().kind, ShownBox::InputDialog);
    // A round trip makes sure anything window two sent has reached the server before NewPunch is
    // counted; cancelling the password box must send nothing.
    QVERIFY(two.server.roundTrip());
    QCOMPARE(two.server.countOf("NewPunch"), 0);
}

void SettingsTest::lastUserFromOneWindowIsPreselectedByAnother()
{
    Connected one;
    Connected two;
    one.server.send("users\nann\nbob|");
    auto *users = widget<QComboBox>(&one.window, "cbUser");
    QTRY_COMPARE_WITH_TIMEOUT(users->count(), 2, kPatienceMs);
    users->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is raised by hand, as a user's choice
    // would.
    emit users->activated(1);
    QCOMPARE(store().value("lastUser").toString(), QString("bob"));

    two.server.send("users\nann\nbob|");
    auto *otherUsers = widget<QComboBox>(&two.window, "cbUser");
    // Window two was never told the user, so preselecting bob can only come from the stored
    // lastUser.
    QTRY_COMPARE_WITH_TIMEOUT(otherUsers->currentText(), QString("bob"), kPatienceMs);
}

void SettingsTest::writtenValuesReachTheFile()
{
    {
        Connected c;
        c.server.send("VerifyPunch\nTrue|");
        QTRY_VERIFY_WITH_TIMEOUT(store().value("VerifyPassword").toBool(), kPatienceMs);
    }
    // Read the file itself, as the next run would.
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value("VerifyPassword").toString(), QString("true"));
    QCOMPARE(file.value("ServerAddress").toString(), QString("127.0.0.1"));
    QVERIFY(file.value("ServerPort").toInt() > 0);
}

void SettingsTest::chosenServerThatCannotBeSavedIsTold()
{
    BoxAnswerer boxes;
    TestServer server;
    TimeEntry window;
    QDialog selection;
    selection.show();
    {
        BlockedSettingsFile blocked;
        // While the blocker lives, saving to the settings file fails.
        QVERIFY(blocked.isBlocked());
        window.connectToServer(serverInfoFor(server), &selection);
        // The road goes on as after a save: requests out, dialog hidden; the
        // box shows from the event loop, not inside the connecting.
        QVERIFY(!selection.isVisible());
        // The failure box is queued, so no box exists yet right after connectToServer returns.
        QCOMPARE(boxes.count(), 0);
        QVERIFY(server.waitForMessages(2));
        QVERIFY(boxes.waitForBoxes(1));
        QCOMPARE(boxes.last().title, QString("Quorvel Client"));
        QCOMPARE(boxes.last().text,
                 "The preferences could not be saved to " + settingsFilePath() + ".");
        // The box has no parent, so it does not depend on the hidden selection dialog.
        QVERIFY(!boxes.last().hasParent);
        server.send("LoginInfo\nFalse|");
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kPatienceMs);
    }

    // The next connection saves, although the window's settings object
    // failed before: no further box.
    server.closeConnection();
    // Closing the connection brings the second box, which is expected and unrelated to saving.
    QVERIFY(boxes.waitForBoxes(2));
    QCOMPARE(boxes.last().text, QString("Connection closed by remote host."));
    TestServer second;
    window.connectToServer(serverInfoFor(second), &selection);
    QVERIFY(second.waitForMessages(2));
    // Processing events gives any queued failure box the chance to show; the count must stay at 2.
    QCoreApplication::processEvents();
    QCOMPARE(boxes.count(), 2);
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value("ServerPort").toInt(), int(second.port()));
}

void SettingsTest::verifyPunchWritesOnlyAChange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("asks");
    // Only the exact text "True" means yes: "False", "true" and the empty text all mean no. The
    // file is rewritten only when that meaning differs from the stored value, or when the stored
    // value is absent.
    QTest::newRow("absent, True") << QVariant() << QByteArray("True") << true << true;
    QTest::newRow("absent, other") << QVariant() << QByteArray("False") << true << false;
    QTest::newRow("true, True") << QVariant(true) << QByteArray("True") << false << true;
    QTest::newRow("true, other") << QVariant(true) << QByteArray("true") << true << false;
    QTest::newRow("false, other") << QVariant(false) << QByteArray("") << false << false;
    QTest::newRow("false, True") << QVariant(false) << QByteArray("True") << true << true;
    // Not the text a write leaves: written once, in that form.
    QTest::newRow("1, True") << QVariant(1) << QByteArray("True") << true << true;
}

void SettingsTest::verifyPunchWritesOnlyAChange()
{
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, field);
    QFETCH(bool, rewritten);
    QFETCH(bool, asks);
    if (stored.isValid())
        store().setValue("VerifyPassword", stored);
    ConnectedWindow c;
    // Taken after the window has connected, so writes made while connecting do not count as a
    // rewrite.
    const ino_t before = fileIdentity();
    QVERIFY(before != 0);

    c.server.send("VerifyPunch\n" + field + "|");
    QVERIFY(c.settle());
    QCOMPARE(fileIdentity() != before, rewritten);
    QCOMPARE(store().value("VerifyPassword").toBool(), asks);
    // The same answer again writes nothing.
    const ino_t after = fileIdentity();
    c.server.send("VerifyPunch\n" + field + "|");
    QVERIFY(c.settle());
    QCOMPARE(fileIdentity(), after);
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    // An untouched entry keeps its stored text, such as "1" or "false"; a rewritten one holds
    // "true" or "false".
    QCOMPARE(file.value("VerifyPassword").toString(), stored.isValid() && !rewritten
                                                          ? stored.toString()
                                                          : QString(asks ? "true" : "false"));
}

QUORVEL_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
