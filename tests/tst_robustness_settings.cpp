// A settings file that cannot be read, or that holds values of the wrong
// kind: every reader falls back to its own default or converts by the
// QVariant rules, and nothing breaks.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include "childprocesses.h"
#include "clientfixture.h"
#include "connectedwindow.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "patience.h"
#include "preferences.h"
#include "serverselector.h"
#include "startup.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

// Corrupts or mistypes the settings file and checks what the window, its compact view, the
// preferences dialog, a punch and start-up make of it. writeStoreFile() and breakStore() put bytes
// in place of the store's file and call store().sync() so that the process reads them. A fixed
// wall clock, kNow with 31 seconds past the minute, makes the shown time predictable, and tick()
// forces one clock update. Each data row gives what must appear on screen or on the wire once
// QVariant has converted the stored text. The start-up tests come last, and cleanup() restores
// permissions and removes any folder left where the file was.
const QDateTime kNow(QDate(2011, 5, 3), QTime(10, 8, 31));

enum class Broken { Folder, Garbage, NulBytes, ParserNoise, Unreadable };

// Puts `content` in place of the store's file and makes the process read it.
void writeStoreFile(const QByteArray &content)
{
    // The settings folder may not exist yet after a reset, so it is created before the file is
    // opened.
    QDir().mkpath(QFileInfo(settingsFilePath()).path());
    QFile file(settingsFilePath());
    // Truncate drops whatever longer content was there before.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    // Syncing after close makes the store read back the bytes that were just written.
    store().sync();
}

void breakStore(Broken how)
{
    QByteArray content;
    switch (how) {
    case Broken::Folder:
        // The file is removed so that mkpath can create a directory at its exact path.
        QFile::remove(settingsFilePath());
        QVERIFY(QDir().mkpath(settingsFilePath()));
        store().sync();
        return;
    case Broken::Garbage: {
        // Fixed seed: the same bytes every run, none of them "=".
        QRandomGenerator random(20110503);
        // 64 KiB of bytes; every '=' becomes 0xff, so no line can read as key=value.
        for (int i = 0; i < 64 * 1024; ++i) {
            char byte = char(random.bounded(256));
            content += byte == '=' ? '\xff' : byte;
        }
        break;
    }
    case Broken::NulBytes:
        content = QByteArray(4096, '\0');
        break;
    case Broken::ParserNoise:
        content = "[[[\n]]]\n[General\n\\\\\\\n\"\"\"\n;;;\n@Variant(\n\xef\xbb\xbf\xfe\xff\n"
                  "[\xc3\x28]\n=\n==\n\\x\\u\\0\n";
        break;
    case Broken::Unreadable:
        // Valid content comes first, so that only the permissions, not the bytes, make the file
        // unreadable.
        writeStoreFile("[General]\nTimeFormat=12\nshowDate=false\nlastUser=ann\n");
        // An empty permission set; cleanup() restores owner read and write. The early return keeps
        // writeStoreFile from truncating the file.
        QFile::setPermissions(settingsFilePath(), QFileDevice::Permissions());
        store().sync();
        return;
    }
    writeStoreFile(content);
}

void tick(TimeEntry &window)
{
    // updateTime is invoked by name through the meta-object, so the label is set at once without
    // waiting for the window's timer.
    QMetaObject::invokeMethod(&window, "updateTime");
}

QString datePrefix()
{
    // The short system-locale date followed by a space: the prefix the compact label carries when
    // the date is shown.
    return QLocale::system().toString(kNow.date(), QLocale::ShortFormat) + " ";
}

template<typename T>
QList<T *> visibleWindows()
{
    // Collects only visible top-level widgets of type T; qobject_cast needs T to carry Q_OBJECT.
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *match = qobject_cast<T *>(widget); match && match->isVisible())
            found.append(match);
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(Broken)

class SettingsRobustnessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unreadableStoreGivesEveryDefault_data();
    void unreadableStoreGivesEveryDefault();
    void clockAndCompactReadersConvertWrongKinds_data();
    void clockAndCompactReadersConvertWrongKinds();
    void punchAndAccountReadersConvertWrongKinds_data();
    void punchAndAccountReadersConvertWrongKinds();
    // Start-up runs the application's own event loop and quits it, after
    // which the boxes of this process no longer run their loops: these come last.
    void unreadableStoreStartsWithTheSelectionDialog_data();
    void unreadableStoreStartsWithTheSelectionDialog();
    void savedPortOfTheWrongKind_data();
    void savedPortOfTheWrongKind();
};

void SettingsRobustnessTest::init()
{
    resetSettings();
    // Every row sees the same instant as the current time.
    wallclock::setSource([] { return kNow; });
}

void SettingsRobustnessTest::cleanup()
{
    // Emptying the source hands the clock back to wallclock's default.
    wallclock::setSource({});
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    runtimeobjects::releaseAll();
    // A directory left by the Folder row must go before the permissions are reset and the settings
    // cleared.
    if (QFileInfo(settingsFilePath()).isDir())
        QDir(settingsFilePath()).removeRecursively();
    // Restores owner read and write for the Unreadable row; on the other rows the call has no file
    // to change or changes a file about to be reset.
    QFile::setPermissions(settingsFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    resetSettings();
}

void SettingsRobustnessTest::unreadableStoreGivesEveryDefault_data()
{
    QTest::addColumn<Broken>("how");
    QTest::newRow("a folder in place of the file") << Broken::Folder;
    QTest::newRow("random bytes") << Broken::Garbage;
    QTest::newRow("NUL bytes") << Broken::NulBytes;
    QTest::newRow("parser noise") << Broken::ParserNoise;
    QTest::newRow("no read permission") << Broken::Unreadable;
}

void SettingsRobustnessTest::unreadableStoreGivesEveryDefault()
{
    QFETCH(Broken, how);
    // Permission bits do not stop root, so for root that row would read the file normally.
    if (how == Broken::Unreadable && geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");
    breakStore(how);
    BoxAnswerer boxes;

    // The window: date shown, 24-hour clock, no rounding, its compact font.
    {
        TimeEntry window;
        tick(window);
        QVERIFY(!widget<QLabel>(&window, "lDate")->isHidden());
        // A 24-hour clock without rounding shows 10:08:31 as 10:08, after the date prefix.
        QCOMPARE(compactLabel(window)->text(), datePrefix() + "10:08");
        QCOMPARE(compactLabel(window)->font().family(), QFont("Lucida Grande").family());
        // 13 points is the default compact size; the dialog's spin box below expects the same.
        QCOMPARE(compactLabel(window)->font().pointSize(), 13);
    }

    // The preferences dialog: its own defaults.
    {
        preferences dialog;
        QVERIFY(dialog.findChild<QRadioButton *>("rb24hour")->isChecked());
        QVERIFY(dialog.findChild<QCheckBox *>("cbShowDate")->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox *>("cbRound")->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox *>("cbRunCommand")->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox *>("cbPassType")->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox *>("cbDispAcc")->isChecked());
        QCOMPARE(dialog.findChild<QSpinBox *>("sbFontSize")->value(), 13);
        // "Times", or the family that font matching picks for it.
        QFontComboBox times;
        times.setCurrentFont(QFont("Times", 9));
        QCOMPARE(dialog.findChild<QFontComboBox *>("cbFontFamily")->currentFont().family(),
                 times.currentFont().family());
        QVERIFY(dialog.findChild<QLineEdit *>("lePunchCommand")->text().isEmpty());
        QVERIFY(dialog.findChild<QLineEdit *>("leLocation")->text().isEmpty());
    }

    // A connected window: no remembered user, no status bar, a punch without
    // password and with an empty location.
    ConnectedWindow c;
    c.server.replyTo("GetPunchType", "PunchType\nin|");
    c.server.replyTo("NewPunch", "PunchAdded|");
    c.server.send("users\nann\nbob|LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    // -1: no remembered user, so no entry is selected and the punch button asks for one.
    QCOMPARE(users->currentIndex(), -1);
    QCOMPARE(punch->text(), QString("No User Selected"));
    QVERIFY(!widget<QStatusBar>(&c.window, "sbMainStatus")->isVisible());
    users->setCurrentIndex(0);
    emit users->activated(0);
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
    punch->click();
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch Recorded!"), kPatienceMs);
    QVERIFY(c.settle());
    // Without the status bar no total hours are requested, and without a password no VerifyLogin
    // is sent.
    QCOMPARE(c.server.countOf("GetTotalHours"), 0);
    QCOMPARE(c.server.countOf("VerifyLogin"), 0);
    QStringList punchFields;
    for (const QByteArray &message : c.requests()) {
        if (TestServer::keywordOf(message) == "NewPunch")
            punchFields = TestServer::fieldsOf(message);
    }
    // The fields are user, punch type, the time with its seconds zeroed (10:08:31 is sent as
    // 10:08:00), an empty fourth field and an empty location.
    QCOMPARE(punchFields, (QStringList{"ann", "in", "2011-05-03T10:08:00", "", ""}));
    QCOMPARE(c.boxes.count(), 0);
}

void SettingsRobustnessTest::clockAndCompactReadersConvertWrongKinds_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("clock");       // compact label after a tick
    QTest::addColumn<bool>("dateLabel");      // lDate shown
    QTest::addColumn<bool>("dialog12");       // the dialog ticks "12 Hour"
    QTest::addColumn<bool>("dialogDate");
    QTest::addColumn<bool>("dialogRound");

    // Rows that show the date expect this prefix; rows that hide it expect the bare time.
    const QString date = datePrefix();
    // Text that is no number is 0: not 24, so the 12-hour clock.
    QTest::newRow("TimeFormat text") << QByteArray("TimeFormat=abc") << date + "10:08 A" << true
                                     << false << true << false;
    // An overflowing number fails to convert and also gives 0.
    QTest::newRow("TimeFormat beyond 64 bits")
        << QByteArray("TimeFormat=99999999999999999999") << date + "10:08 A" << true << false
        << true << false;
    // A comma makes QSettings read a string list, which gives no int, so 0.
    QTest::newRow("TimeFormat list") << QByteArray("TimeFormat=24, 24") << date + "10:08 A"
                                     << true << false << true << false;
    // -24 converts, but it is not 24.
    QTest::newRow("TimeFormat negative") << QByteArray("TimeFormat=-24") << date + "10:08 A"
                                         << true << false << true << false;
    // Any text but "", "0" and "false" is true.
    QTest::newRow("roundTime text") << QByteArray("roundTime=maybe") << date + "10:15" << true
                                    << false << true << true;
    // A list gives no bool, so false and no rounding.
    QTest::newRow("roundTime list") << QByteArray("roundTime=true, true") << date + "10:08"
                                    << true << false << true << false;
    // 0 and empty text are false: the date label hides and the clock loses its prefix.
    QTest::newRow("showDate zero") << QByteArray("showDate=0") << "10:08" << false << false
                                   << false << false;
    QTest::newRow("showDate empty") << QByteArray("showDate=") << "10:08" << false << false
                                    << false << false;
    QTest::newRow("showDate list") << QByteArray("showDate=yes, yes") << "10:08" << false
                                   << false << false << false;
    // 17 is neither 0 nor empty, so true.
    QTest::newRow("showDate number") << QByteArray("showDate=17") << date + "10:08" << true
                                     << false << true << false;
    // The miniSize and miniFont rows leave the clock text alone; the test only requires a positive
    // point size and a spin box value within its range.
    QTest::newRow("miniSize text") << QByteArray("miniSize=big") << date + "10:08" << true
                                   << false << true << false;
    QTest::newRow("miniSize negative") << QByteArray("miniSize=-40") << date + "10:08" << true
                                       << false << true << false;
    QTest::newRow("miniSize huge") << QByteArray("miniSize=2147483647") << date + "10:08"
                                   << true << false << true << false;
    QTest::newRow("miniFont list") << QByteArray("miniFont=Times, Courier") << date + "10:08"
                                   << true << false << true << false;
    QTest::newRow("miniFont control bytes")
        << QByteArray("miniFont=\"\\x1\\x2\\x7f\"") << date + "10:08" << true << false << true
        << false;
    // Every value uses QSettings' @-prefixed variant syntax; none converts to the kind its reader
    // wants, so each reader gets false or 0: a 12-hour clock and no date.
    QTest::newRow("all of them at once")
        << QByteArray("TimeFormat=@Invalid()\nroundTime=@Variant(\\0\\0\\0\\x7f)\n"
                      "showDate=@ByteArray()\nminiSize=@Rect(1 2 3 4)\nminiFont=@Size(1 2)")
        << "10:08 A" << false << false << false << false;
}

void SettingsRobustnessTest::clockAndCompactReadersConvertWrongKinds()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, clock);
    QFETCH(bool, dateLabel);
    QFETCH(bool, dialog12);
    QFETCH(bool, dialogDate);
    QFETCH(bool, dialogRound);
    // Under [General] the keys are read as top-level keys.
    writeStoreFile("[General]\n" + lines + "\n");
    BoxAnswerer boxes;

    TimeEntry window;
    tick(window);
    QCOMPARE(compactLabel(window)->text(), clock);
    QCOMPARE(!widget<QLabel>(&window, "lDate")->isHidden(), dateLabel);
    // Must stay positive whatever miniSize held, including -40 and the largest int.
    QVERIFY(compactLabel(window)->font().pointSize() > 0);
    // Both views take the values, and paint, without trouble.
    window.show();
    // Switching to the compact view and back, then grabbing each view, runs layout and painting
    // with the converted values.
    QMetaObject::invokeMethod(&window, "on_actionViewMinimal_triggered");
    QVERIFY(compactWindow(window)->isVisible());
    compactWindow(window)->grab();
    QMetaObject::invokeMethod(&window, "on_actionViewNormal_triggered");
    window.grab();

    preferences dialog;
    QCOMPARE(dialog.findChild<QRadioButton *>("rb12hour")->isChecked(), dialog12);
    QCOMPARE(dialog.findChild<QRadioButton *>("rb24hour")->isChecked(), !dialog12);
    QCOMPARE(dialog.findChild<QCheckBox *>("cbShowDate")->isChecked(), dialogDate);
    QCOMPARE(dialog.findChild<QCheckBox *>("cbRound")->isChecked(), dialogRound);
    auto *size = dialog.findChild<QSpinBox *>("sbFontSize");
    // The dialog must keep the value within the spin box's range, even for a huge or negative
    // miniSize.
    QVERIFY(size->value() >= size->minimum() && size->value() <= size->maximum());
    dialog.show();
    dialog.grab();
    QCOMPARE(boxes.count(), 0);
}

void SettingsRobustnessTest::punchAndAccountReadersConvertWrongKinds_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("asksPassword");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("showsHours");

    // "maybe" is true, so the punch asks for a password and verifies it once.
    QTest::newRow("VerifyPassword text") << QByteArray("VerifyPassword=maybe") << true << ""
                                         << false;
    QTest::newRow("VerifyPassword zero") << QByteArray("VerifyPassword=0") << false << ""
                                         << false;
    // A list gives no bool, so no password is asked for.
    QTest::newRow("VerifyPassword list") << QByteArray("VerifyPassword=true, true") << false
                                         << "" << false;
    // A list gives no text, so the location sent is empty.
    QTest::newRow("location list") << QByteArray("location=Front, Back") << false << ""
                                   << false;
    // The number is sent as its text, "42".
    QTest::newRow("location number") << QByteArray("location=42") << false << "42" << false;
    // The quoted value holds '|' and an escaped newline, the separators of the wire format; the
    // location is sent without them, as "abc".
    QTest::newRow("location with separators")
        << QByteArray("location=\"a|b\\nc\"") << false << "abc" << false;
    QTest::newRow("location as a rectangle")
        << QByteArray("location=@Rect(1 2 3 4)") << false << "" << false;
    // 2 is neither 0 nor empty, so true: total hours are requested and the status bar shows.
    QTest::newRow("DisplayHours number") << QByteArray("DisplayHours=2") << false << ""
                                         << true;
    QTest::newRow("DisplayHours list") << QByteArray("DisplayHours=true, true") << false << ""
                                       << false;
    // A command that is no text runs nothing, whatever runCommand says.
    QTest::newRow("punch program list")
        << QByteArray("runCommand=sure\npunchCommand=touch, nothing\npassPunchType=1")
        << false << "" << false;
    QTest::newRow("punch program number")
        << QByteArray("runCommand=12\npunchCommand=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x7)\n"
                      "passPunchType=x")
        << false << "" << false;
    // A list gives no name, so no user is remembered.
    QTest::newRow("lastUser list") << QByteArray("lastUser=ann, bob") << false << "" << false;
}

void SettingsRobustnessTest::punchAndAccountReadersConvertWrongKinds()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, asksPassword);
    QFETCH(QString, location);
    QFETCH(bool, showsHours);
    writeStoreFile("[General]\n" + lines + "\n");

    ConnectedWindow c;
    c.server.replyTo("GetPunchType", "PunchType\nin|");
    c.server.replyTo("VerifyLogin", "Verification\npunch\nTrue|");
    c.server.replyTo("NewPunch", "PunchAdded|");
    c.server.send("users\nann\nbob|LoginInfo\nFalse|");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    // No remembered user: a list is no text, and no entry is chosen.
    QCOMPARE(users->currentIndex(), -1);
    QCOMPARE(widget<QStatusBar>(&c.window, "sbMainStatus")->isVisible(), showsHours);

    users->setCurrentIndex(0);
    emit users->activated(0);
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
    // A text answer is queued only for the rows whose setting asks for a password.
    if (asksPassword)
        c.boxes.enterText("pw");
    punch->click();
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch Recorded!"), kPatienceMs);
    QVERIFY(c.settle());

    // The password box is the only box expected.
    QCOMPARE(c.boxes.count(), asksPassword ? 1 : 0);
    QCOMPARE(c.server.countOf("VerifyLogin"), asksPassword ? 1 : 0);
    QCOMPARE(c.server.countOf("NewPunch"), 1);
    QCOMPARE(c.server.countOf("GetTotalHours") > 0, showsHours);
    for (const QByteArray &message : c.requests()) {
        if (TestServer::keywordOf(message) == "NewPunch")
            QCOMPARE(TestServer::fieldsOf(message).value(4), location);
    }
    QCOMPARE(widget<QStatusBar>(&c.window, "sbMainStatus")->isVisible(), showsHours);
    // The punch program, were one started, would be running now or would
    // have made this file already.
    QVERIFY(childProcesses().isEmpty());
    QVERIFY(!QFile::exists(QDir::current().filePath("nothing")));
}

void SettingsRobustnessTest::unreadableStoreStartsWithTheSelectionDialog_data()
{
    // Reuses the same five broken stores as unreadableStoreGivesEveryDefault.
    unreadableStoreGivesEveryDefault_data();
}

void SettingsRobustnessTest::unreadableStoreStartsWithTheSelectionDialog()
{
    QFETCH(Broken, how);
    if (how == Broken::Unreadable && geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");
    breakStore(how);
    BoxAnswerer boxes;

    // No saved server: the selection dialog, and no connection.
    QList<serverSelector *> offered;
    // Start-up has shown whatever it shows before its loop runs.
    QTimer::singleShot(0, qApp, [&] {
        // The zero-delay timer fires once runClient's loop starts, after start-up has shown its
        // windows.
        offered = visibleWindows<serverSelector>();
        QCoreApplication::quit();
    });
    // runClient returns the loop's exit code, and quit() makes it 0.
    QCOMPARE(startup::runClient(*qApp), 0);
    QCOMPARE(offered.size(), 1);
    QCOMPARE(boxes.count(), 0);
}

void SettingsRobustnessTest::savedPortOfTheWrongKind_data()
{
    QTest::addColumn<QString>("port");      // %1: the test server's port
    QTest::addColumn<bool>("reaches");      // the test server is reached
    QTest::newRow("text") << "port" << false;
    // The real port with a long run of digits in front overflows and does not convert.
    QTest::newRow("beyond 64 bits") << "99999999999999999999%1" << false;
    QTest::newRow("list") << "%1, %1" << false;
    // Neither a fraction nor a 0x prefix converts to a port, so the server is never reached.
    QTest::newRow("a fraction") << "%1.5" << false;
    QTest::newRow("hexadecimal") << "0x%1" << false;
    // Only the low 16 bits make the port.
    QTest::newRow("plus 65536") << "+65536" << true;
    QTest::newRow("minus 65536") << "-65536" << true;
}

void SettingsRobustnessTest::savedPortOfTheWrongKind()
{
    QFETCH(QString, port);
    QFETCH(bool, reaches);
    TestServer server;
    // %1 becomes the live port; with 40000, for example, the list row stores "40000, 40000".
    QString stored = port.contains("%1") ? port.arg(server.port()) : port;
    // These rows store the real port plus or minus 65536: with 40000 that is 105536 or -25536, and
    // the low 16 bits of either are 40000 again.
    if (port == "+65536")
        stored = QString::number(int(server.port()) + 65536);
    else if (port == "-65536")
        stored = QString::number(int(server.port()) - 65536);
    writeStoreFile("[General]\nServerAddress=127.0.0.1\nServerPort=" + stored.toLatin1() + "\n");
    BoxAnswerer boxes;

    QList<serverSelector *> offered;
    bool connected = false;
    QTimer::singleShot(0, qApp, [&] {
        // Reached, the opening requests arrive; otherwise start-up has
        // shown the dialog again before its loop runs.
        if (reaches)
            server.waitForMessages(2);
        offered = visibleWindows<serverSelector>();
        // Any connection counts, reached or not, so a wrong port shows up here as false.
        connected = server.connectionCount() > 0;
        QCoreApplication::quit();
    });
    QCOMPARE(startup::runClient(*qApp), 0);

    QCOMPARE(connected, reaches);
    // Reached: the dialog is hidden; otherwise it is back after the attempt.
    QCOMPARE(offered.size(), reaches ? 0 : 1);
    if (reaches)
        QCOMPARE(server.keywords(), (QStringList{"GetUserList", "GetLogin"}));
}

QUORVEL_TEST_MAIN(SettingsRobustnessTest)
#include "tst_robustness_settings.moc"
