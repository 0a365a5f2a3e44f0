// The punch buttons and the road of one punch, against the test server,
// with a real program run after each recorded punch.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include <signal.h>

#include "childprocesses.h"
#include "connectedwindow.h"
#include "isolatedenvironment.h"
#include "patience.h"
#include "pendingtimers.h"
#include "testmain.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

using Requests = QList<QByteArray>;

// Every test reads this fixed clock, installed by init(). Its 41 seconds go out as ":00" in each
// NewPunch, so punches carry whole minutes only.
const QDateTime kNow(QDate(2011, 5, 3), QTime(8, 15, 41));

// A window with "ann" chosen and the given punch type applied.
struct ReadyWindow : ConnectedWindow
{
    // The three pointers belong to the window's widget tree; the fixture only looks them up and
    // never deletes them.
    QPushButton *button = nullptr;
    QPushButton *mini = nullptr;
    QLineEdit *notes = nullptr;

    // The last user is stored before the user list arrives so that the list selects that user; the
    // default "in" reply then leaves both buttons enabled and green. The received requests are
    // cleared afterwards, so requests() in a test holds only what that test caused.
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
        // A disabled button would make click() do nothing and the wait below run out its full
        // patience, so this returns false at once instead.
        if (!button->isEnabled())
            return false;
        // The automatic reply is arranged before the press, so the server confirms the punch as
        // soon as it arrives without the test stepping in.
        server.replyTo("NewPunch", "PunchAdded|");
        // The count is taken before the press, so the wait looks for exactly one new NewPunch and
        // not for a total left over from earlier punches.
        const int sent = server.countOf(QStringLiteral("NewPunch"));
        button->click();
        if (!QTest::qWaitFor(
                [&] {
                    return server.countOf(QStringLiteral("NewPunch")) == sent + 1
                        && button->text() == QLatin1String("Punch Recorded!");
                },
                kPatienceMs))
            return false;
        // The recorded state keeps the button disabled until a PunchType arrives. Sending the next
        // type here ends that state at once instead of waiting for the window's delayed
        // GetPunchType.
        server.send(nextType);
        return QTest::qWaitFor([&] { return button->isEnabled(); }, kPatienceMs);
    }

    // One press whose "NewPunch" has reached the server, which owes its
    // answer now; what was received is forgotten.
    bool punchSent()
    {
        // Unlike punchConfirmed, nothing answers this punch. Clearing the received requests
        // afterwards leaves requests() holding only what the later confirmation makes the window
        // ask, such as GetTotalHours.
        const int sent = server.countOf(QStringLiteral("NewPunch"));
        button->click();
        const bool arrived = QTest::qWaitFor(
            [&] { return server.countOf(QStringLiteral("NewPunch")) == sent + 1; }, kPatienceMs);
        server.clearReceived();
        return arrived;
    }
};

// The descriptors this process holds open.
int openDescriptors()
{
    // Each entry in /proc/self/fd is one open descriptor. The listing can include the descriptor
    // used to read that directory, which is one reason the comparisons below allow a little slack.
    return int(QDir("/proc/self/fd")
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

bool isRed(const QString &sheet)
{
    // Matches the red gradient stop and white text colour of the stylesheet that the window sets
    // for the "out" type.
    return sheet.contains("stop: 0 #FF5555, stop: 1 #FF0000);color: #FFFFFF;");
}

bool isGreen(const QString &sheet)
{
    // Matches the green gradient stop and black text colour used for every other valid type.
    return sheet.contains("stop: 0 #55FF55, stop: 1 #00FF00);color: #000000;");
}

// A program with blanks in its path that writes the arguments it got, one a
// line, to a file beside it once it has waited `delaySeconds`.
class RecordingProgram
{
public:
    // Both the folder and the file name contain blanks, so the program starts only if the command
    // line is split with its quotes respected. The script writes to a ".part" file and moves it
    // into place, so ran() never sees a half-written argument list; each completed run also
    // appends one line to the run log.
    explicit RecordingProgram(int delaySeconds = 0, const QByteArray &before = QByteArray())
    {
        QDir(dir.path()).mkpath("my tools");
        program = dir.path() + "/my tools/record punch.sh";
        output = dir.path() + "/my tools/arguments.txt";
        runLog = dir.path() + "/my tools/runs.txt";
        QFile script(program);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n");
        // The paths are written in single quotes so their blanks stay inside one shell word.
        script.write("out='" + output.toLocal8Bit() + "'\n");
        script.write("runs='" + runLog.toLocal8Bit() + "'\n");
        // The delay lets a test show that the window goes on without waiting for the program.
        if (delaySeconds > 0)
            script.write("sleep " + QByteArray::number(delaySeconds) + "\n");
        // The extra commands run before anything is recorded, so ran() turns true only once they
        // have finished.
        script.write(before);
        script.write(": > \"$out.part\"\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                     "mv \"$out.part\" \"$out\"\n"
                     "echo ran >> \"$runs\"\n");
        script.close();
        // Only the owner may read, write and execute the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // As the preferences dialog's "Choose..." writes it: the path in quotes.
    QString quotedPath() const { return '"' + program + '"'; }

    // True only after the final move, that is once the script has reached its last steps.
    bool ran() const { return QFile::exists(output); }

    // How many times it has run to its end.
    int runs() const
    {
        QFile file(runLog);
        // One line per finished run; a missing log reads as 0 runs.
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    QStringList arguments() const
    {
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
        // The file ends in a line feed, so splitting leaves one empty piece at the end, which is
        // removed here. An empty file becomes an empty list this way, the result of a run without
        // arguments.
        lines.removeLast(); // after the last line feed
        return lines;
    }

private:
    // The temporary folder and everything in it are removed when the object is destroyed, so each
    // test starts with no output and no run log.
    QTemporaryDir dir;
    QString program;
    QString output;
    QString runLog;
};

} // namespace

// Each slot builds its own window against the test server; init() and cleanup() run around every
// slot, and data slots supply one row per run.
class PunchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialButtons();
    void buttonsForType_data();
    void buttonsForType();
    void punchTypeTakesFocusToNotes();
    void invalidTypeOrNoUser_data();
    void invalidTypeOrNoUser();

    void pressSendsNewPunch_data();
    void pressSendsNewPunch();
    void pressBeforeAnyTypeSendsEmptyType();
    void twoPressesSendTwoPunches();
    void disabledButtonsDoNotPunch();
    void unansweredPunchKeepsButtonsAndNotes();

    void passwordBox_data();
    void passwordBox();
    void grantedPasswordPunchesWithTimeOfGrant();
    void verifyLoginNamesTheUserShownInTheBox();
    void typeChangedUnderPasswordBoxKeepsLastType();

    void punchAddedRecordsAndAsksAgain();
    void earlierPunchTypeEndsRecordedState();
    void punchAddedActivatesWindow();
    void unaskedPunchAddedChangesNothing();
    void boxShowsWhatCameBeforeIt();
    void messageHandledAloneShowsAtOnce();
    void nextPunchTimerDiesWithWindow();

    void punchProgramArguments_data();
    void punchProgramArguments();
    void punchProgramOnlyWhenEnabled();
    void noProgramWithoutCommandLine_data();
    void noProgramWithoutCommandLine();
    void punchProgramRunsOnItsOwn();
    void punchProgramReadingInputOrWritingMuchEnds();
    void punchProgramRunsOncePerPunchSent();
    void answersOwedByAnEndedConnectionDoNotCount_data();
    void answersOwedByAnEndedConnectionDoNotCount();
    void unstartableProgramKeepsDescriptorsLevel_data();
    void unstartableProgramKeepsDescriptorsLevel();
    void endlessProgramLeavesNoChildAndNoDescriptor();

    void noSelectionSendsNoPunch_data();
    void noSelectionSendsNoPunch();
    void grantAfterUserLeftTheBoxSendsNoPunch();
};

void PunchTest::init()
{
    // Each test starts from empty settings and the fixed clock.
    resetSettings();
    wallclock::setSource([] { return kNow; });
}

void PunchTest::cleanup()
{
    // The real clock comes back, so nothing after this test is pinned to the fixed time.
    wallclock::setSource({});
    hideAllWindows();
    // A program a test started has ended, and the window's process object
    // for it is released, before the next test (and before the run ends).
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), kPatienceMs);
    QCoreApplication::processEvents();
    // Objects scheduled with deleteLater are deleted here explicitly, rather than left waiting for
    // an event loop to get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PunchTest::initialButtons()
{
    // No server is attached, so the buttons show their state before any message: a plain "Punch",
    // "OUT" on the compact button, no stylesheet, and both enabled.
    BoxAnswerer boxes;
    TimeEntry window;
    auto *button = widget<QPushButton>(&window, "bPunch");
    QPushButton *mini = compactButton(window);
    QCOMPARE(button->text(), QString("Punch"));
    QCOMPARE(mini->text(), QString("OUT"));
    QVERIFY(button->styleSheet().isEmpty());
    QVERIFY(mini->styleSheet().isEmpty());
    QVERIFY(button->isEnabled());
    QVERIFY(mini->isEnabled());
}

void PunchTest::buttonsForType_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("miniCaption");
    QTest::addColumn<bool>("red");

    // The main caption is "Punch " followed by the type exactly as sent. The compact caption is
    // the type in upper case. Only the exact lowercase "out" turns red; "Out" and "OUT" stay
    // green.
    QTest::newRow("out") << QByteArray("PunchType\nout|") << "Punch out" << "OUT" << true;
    QTest::newRow("Out") << QByteArray("PunchType\nOut|") << "Punch Out" << "OUT" << false;
    QTest::newRow("OUT") << QByteArray("PunchType\nOUT|") << "Punch OUT" << "OUT" << false;
    QTest::newRow("in") << QByteArray("PunchType\nin|") << "Punch in" << "IN" << false;
    QTest::newRow("lunch out") << QByteArray("PunchType\nlunch out|") << "Punch lunch out"
                               << "LUNCH OUT" << false;
    // Only the exact lowercase "inv" means no user. "Inv" is an ordinary type and gets an ordinary
    // caption.
    QTest::newRow("Inv is a type") << QByteArray("PunchType\nInv|") << "Punch Inv" << "INV"
                                   << false;
    QTest::newRow("empty type") << QByteArray("PunchType\n|") << "Punch " << "" << false;
    // A PunchType message without a field reads its type as empty, just like an explicit empty
    // field.
    QTest::newRow("no field") << QByteArray("PunchType|") << "Punch " << "" << false;
    // The byte 0xE9 reads as é, and upper-casing turns it into É on the compact button.
    QTest::newRow("Latin-1 type") << QByteArray("PunchType\nd\xe9j|")
                                  << QString::fromUtf8("Punch d\u00e9j")
                                  << QString::fromUtf8("D\u00c9J") << false;
}

void PunchTest::buttonsForType()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, caption);
    QFETCH(QString, miniCaption);
    QFETCH(bool, red);
    // Start from the other colour, disabled, so every part must change.
    ReadyWindow c(red ? "PunchType\nin|" : "PunchType\nout|");
    c.server.send("PunchType\ninv|");
    QVERIFY(c.settle());
    QVERIFY(!c.button->isEnabled());

    c.server.send(reply);
    QVERIFY(c.settle());
    QCOMPARE(c.button->text(), caption);
    QCOMPARE(c.mini->text(), miniCaption);
    QVERIFY(c.button->isEnabled());
    QVERIFY(c.mini->isEnabled());
    // Both buttons carry one and the same stylesheet.
    QCOMPARE(c.mini->styleSheet(), c.button->styleSheet());
    QVERIFY(red ? isRed(c.button->styleSheet()) : isGreen(c.button->styleSheet()));
    // Handling a PunchType makes the window ask the server for nothing.
    QCOMPARE(c.requests(), Requests{});
}

void PunchTest::punchTypeTakesFocusToNotes()
{
    ReadyWindow c;
    // Focus is given only within an active window, so the window is shown and the test waits for
    // it to be active first.
    c.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&c.window, kPatienceMs));
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    users->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), users, kPatienceMs);

    // A valid type moves the focus into the notes, so the user can type and press Return straight
    // away.
    c.server.send("PunchType\nout|");
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), c.notes, kPatienceMs);

    // The no-user state leaves the focus where it is.
    users->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), users, kPatienceMs);
    c.server.send("PunchType\ninv|");
    QVERIFY(c.settle());
    QCOMPARE(QApplication::focusWidget(), users);
}

void PunchTest::invalidTypeOrNoUser_data()
{
    QTest::addColumn<QVariant>("lastUser");
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QByteArray>("reply");

    // Three ways into the no-user state: the lowercase "inv" type with a user selected; no stored
    // user, whatever the type; and a list whose first entry is empty, which is what ends up
    // chosen.
    QTest::newRow("inv with a user") << QVariant("ann") << QByteArray("users\nann|")
                                     << QByteArray("PunchType\ninv|");
    QTest::newRow("no user, any type") << QVariant() << QByteArray("users\nann|")
                                       << QByteArray("PunchType\nin|");
    QTest::newRow("empty entry chosen") << QVariant() << QByteArray("users\n\nann|")
                                        << QByteArray("PunchType\nout|");
}

void PunchTest::invalidTypeOrNoUser()
{
    QFETCH(QVariant, lastUser);
    QFETCH(QByteArray, users);
    QFETCH(QByteArray, reply);
    // First a red button for ann, to see what the no-user state keeps.
    ReadyWindow c("PunchType\nout|");
    const QString sheet = c.button->styleSheet();
    QVERIFY(isRed(sheet));
    resetSettings();
    if (lastUser.isValid())
        store().setValue("lastUser", lastUser);
    c.server.send(users);
    QVERIFY(c.settle());

    c.server.send(reply);
    QVERIFY(c.settle());
    QCOMPARE(c.button->text(), QString("No User Selected"));
    QCOMPARE(c.mini->text(), QString("inv."));
    QVERIFY(!c.button->isEnabled());
    QVERIFY(!c.mini->isEnabled());
    // The no-user state disables and relabels both buttons but keeps the colour they had before.
    QCOMPARE(c.button->styleSheet(), sheet);
    QCOMPARE(c.mini->styleSheet(), sheet);
}

void PunchTest::pressSendsNewPunch_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("punch button") << "button";
    QTest::newRow("compact button") << "mini";
    QTest::newRow("Return in the notes") << "return";
}

void PunchTest::pressSendsNewPunch()
{
    QFETCH(QString, how);
    // The location and the notes contain bars and line feeds. The request shows them removed,
    // while the notes box keeps the text as typed. The fields go out in this order: user, type,
    // time without seconds, notes, location.
    store().setValue("location", "Front|Desk\nWest");
    ReadyWindow c("PunchType\nlunch out|");
    c.notes->setText("late|bus\nagain");

    // The same punch is made by each of the three inputs.
    if (how == "button")
        c.button->click();
    else if (how == "mini")
        c.mini->click();
    else
        QTest::keyClick(c.notes, Qt::Key_Return);
    QVERIFY(c.settle());

    const Requests requests = c.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first(),
             QByteArray("NewPunch\nann\nlunch out\n2011-05-03T08:15:00\nlatebusagain\nFrontDeskWest"));
    // Nothing changes until the server confirms.
    QCOMPARE(c.button->text(), QString("Punch lunch out"));
    QVERIFY(c.button->isEnabled());
    QVERIFY(c.mini->isEnabled());
    QCOMPARE(c.notes->text(), QString("late|bus\nagain"));
}

// No PunchType has arrived yet, so the type field goes out empty while the button is still in its
// initial enabled state.
void PunchTest::pressBeforeAnyTypeSendsEmptyType()
{
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann|");
    QVERIFY(c.settle());
    c.server.clearReceived();
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.settle());
    // No location configured: an empty last field.
    QCOMPARE(c.requests(), Requests{"NewPunch\nann\n\n2011-05-03T08:15:00\n\n"});
}

// The second press is not held back while the first still awaits its confirmation: two presses
// give two requests.
void PunchTest::twoPressesSendTwoPunches()
{
    ReadyWindow c;
    c.button->click();
    c.button->click();
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("NewPunch"), 2);
}

// In the "inv" state, Return in the notes, the compact button and the main button all send
// nothing.
void PunchTest::disabledButtonsDoNotPunch()
{
    ReadyWindow c;
    c.server.send("PunchType\ninv|");
    QVERIFY(c.settle());
    QTest::keyClick(c.notes, Qt::Key_Return);
    c.mini->click();
    c.button->click();

    QCOMPARE(c.server.countOf("NewPunch"), 0);

    c.server.send("PunchType\nin|");
    QVERIFY(c.settle());
    // punchSent() clears the received requests, so the count checked at the end covers only what
    // happens after it.
    QVERIFY(c.punchSent());
    c.server.send("PunchAdded|");
    QVERIFY(c.settle());
    QCOMPARE(c.button->text(), QString("Punch Recorded!"));
    // In the recorded state the buttons are disabled, and Return in the notes is ignored as well.
    QTest::keyClick(c.notes, Qt::Key_Return);
    c.mini->click();
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("NewPunch"), 0);
}

// An Error message shows one box and leaves buttons, caption and notes as they were. The
// constructor cleared the received requests, so the retry makes the NewPunch count two.
void PunchTest::unansweredPunchKeepsButtonsAndNotes()
{
    ReadyWindow c;
    c.notes->setText("first try");
    c.button->click();
    c.server.send("Error\nDatabase unavailable|");
    QVERIFY(c.boxes.waitForBoxes(1));
    QVERIFY(c.settle());
    QVERIFY(c.button->isEnabled());
    QCOMPARE(c.button->text(), QString("Punch in"));
    QCOMPARE(c.notes->text(), QString("first try"));
    // The user can punch again.
    c.button->click();
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("NewPunch"), 2);
}

void PunchTest::passwordBox_data()
{
    QTest::addColumn<QString>("answer"); // "cancel", "close" or the typed text
    QTest::addColumn<Requests>("requests");

    // A password check goes out as VerifyLogin with the user, the digest and the purpose "punch".
    // The digests are the same as the ones pinned in the protocol test for the same passwords.
    QTest::newRow("typed") << "secret"
                           << Requests{"VerifyLogin\nann\n5ebe2294ecd0e0f08eab7690d2a6ee69\npunch"};
    QTest::newRow("empty password")
        << "" << Requests{"VerifyLogin\nann\nd41d8cd98f00b204e9800998ecf8427e\npunch"};
    QTest::newRow("Latin-1 password") << QString::fromUtf8("caf\u00e9")
                                      << Requests{"VerifyLogin\nann\n961f50f6282239d09e48f812c1ca7276\npunch"};
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("a\u20acb")
                                    << Requests{"VerifyLogin\nann\n0166d849f21a9d699d896ea2a79a375f\npunch"};
    QTest::newRow("cancelled") << "cancel" << Requests{};
    QTest::newRow("closed") << "close" << Requests{};
}

void PunchTest::passwordBox()
{
    QFETCH(QString, answer);
    QFETCH(Requests, requests);
    store().setValue("VerifyPassword", true);
    ReadyWindow c;
    if (answer == "cancel")
        c.boxes.cancelInput();
    else if (answer == "close")
        c.boxes.closeWindow();
    else
        c.boxes.enterText(answer);

    // The press opens the password box. BoxAnswerer answers it as this row asks, and records what
    // the box looked like.
    c.button->click();
    QVERIFY(c.settle());
    QCOMPARE(c.boxes.count(), 1);
    const ShownBox box = c.boxes.last();
    QCOMPARE(box.kind, ShownBox::InputDialog);
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.text, QString("Please enter your password to record punch"));
    // The box hides what is typed. Echo mode is compared as an int because ShownBox stores it that
    // way.
    QCOMPARE(box.echoMode, int(QLineEdit::Password));
    QVERIFY(box.modal);
    QVERIFY(box.hasParent);

    // The punch itself waits for the server's answer.
    QCOMPARE(c.requests(), requests);
    QCOMPARE(c.button->text(), QString("Punch in"));
    QVERIFY(c.button->isEnabled());

    // Neither the password nor its digest is kept anywhere.
    store().sync();
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    if (!requests.isEmpty()) {
        QVERIFY(!stored.contains(TestServer::fieldsOf(requests.first()).value(1).toLatin1()));
        // An empty password is skipped, because every file contains the empty byte string.
        if (!answer.isEmpty())
            QVERIFY(!stored.contains(answer.toUtf8()));
    }
}

void PunchTest::grantedPasswordPunchesWithTimeOfGrant()
{
    store().setValue("VerifyPassword", true);
    ReadyWindow c;
    c.boxes.enterText("secret");
    c.button->click();
    QVERIFY(c.server.waitForMessage("VerifyLogin"));

    // The clock moves on before the server grants the punch.
    wallclock::setSource([] { return QDateTime(QDate(2011, 5, 3), QTime(8, 17, 5)); });
    QVERIFY(QMetaObject::invokeMethod(&c.window, "updateTime"));
    c.server.send("Verification\npunch\nTrue|");
    QVERIFY(c.server.waitForMessage("NewPunch"));
    QVERIFY(c.settle());
    QCOMPARE(c.requests(),
             (Requests{"VerifyLogin\nann\n5ebe2294ecd0e0f08eab7690d2a6ee69\npunch",
                       "NewPunch\nann\nin\n2011-05-03T08:17:00\n\n"}));
}

void PunchTest::verifyLoginNamesTheUserShownInTheBox()
{
    store().setValue("VerifyPassword", true);
    ReadyWindow c;
    // The box shows "bob" without his being chosen, so the selected user is
    // still "ann": the password is checked for the name shown, the punch
    // goes to the selected user.
    widget<QComboBox>(&c.window, "cbUser")->setCurrentIndex(1);
    c.boxes.enterText("secret");
    // The grant is arranged before the press, so it answers the check as soon as the check
    // arrives.
    c.server.replyTo("VerifyLogin", "Verification\npunch\nTrue|");
    c.button->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    QCOMPARE(c.requests(),
             (Requests{"VerifyLogin\nbob\n5ebe2294ecd0e0f08eab7690d2a6ee69\npunch",
                       "NewPunch\nann\nin\n2011-05-03T08:15:00\n\n"}));
}

void PunchTest::typeChangedUnderPasswordBoxKeepsLastType()
{
    store().setValue("VerifyPassword", true);
    ReadyWindow c("PunchType\nout|");
    // While the box is open, the server turns the buttons to the no-user
    // state; the box is confirmed afterwards.
    c.boxes.leaveOpen();
    // The password box runs its own event loop inside click(), so a timer polls the top-level
    // widgets every 20 ms. The first tick sends "inv". Later ticks wait until the buttons are
    // disabled, which shows that "inv" has been handled, and only then type the password and
    // accept.
    QTimer answerer;
    answerer.setInterval(20);
    bool sentInv = false;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            auto *input = qobject_cast<QInputDialog *>(candidate);
            if (!input || !input->isVisible())
                continue;
            if (!sentInv) {
                c.server.send("PunchType\ninv|");
                sentInv = true;
            } else if (!c.button->isEnabled()) {
                input->setTextValue("secret");
                input->accept();
            }
        }
    });
    answerer.start();
    // click() returns only after the box has closed, by which time the no-user state has already
    // been shown.
    c.button->click();
    answerer.stop();
    QVERIFY(sentInv);
    QCOMPARE(c.button->text(), QString("No User Selected"));

    QVERIFY(c.server.waitForMessage("VerifyLogin"));
    c.server.send("Verification\npunch\nTrue|");
    QVERIFY(c.server.waitForMessage("NewPunch"));
    // The granted punch still carries "out", the type that was in place when the button was
    // pressed.
    QCOMPARE(c.requests().last(), QByteArray("NewPunch\nann\nout\n2011-05-03T08:15:00\n\n"));
}

void PunchTest::punchAddedRecordsAndAsksAgain()
{
    // With hours displayed, a confirmed punch asks for the total hours.
    store().setValue("DisplayHours", true);
    ReadyWindow c("PunchType\nout|");
    const QString sheet = c.button->styleSheet();
    c.notes->setText("done for today");
    QVERIFY(c.punchSent());
    // The delayed GetPunchType is answered automatically whenever it comes.
    c.server.replyTo("GetPunchType", "PunchType\nin|");

    c.server.send("PunchAdded|");
    QVERIFY(c.settle());
    QVERIFY(!c.button->isEnabled());
    QVERIFY(!c.mini->isEnabled());
    QCOMPARE(c.button->text(), QString("Punch Recorded!"));
    QCOMPARE(c.mini->text(), QString("OK"));
    // The recorded state disables both buttons, shows "Punch Recorded!" and "OK", keeps the
    // colour, empties the notes and shows the status bar.
    QCOMPARE(c.button->styleSheet(), sheet);
    QCOMPARE(c.mini->styleSheet(), sheet);
    QVERIFY(c.notes->text().isEmpty());
    QVERIFY(!widget<QStatusBar>(&c.window, "sbMainStatus")->isHidden());
    // Hours at once; the next type only two seconds later.
    // (How long "later" is, the request timers' own test checks.)
    QCOMPARE(c.requests(), Requests{"GetTotalHours\nann"});

    // The test waits for the delayed request instead of checking at once, since it goes out only
    // later.
    QVERIFY(c.server.waitForMessage("GetPunchType"));
    QCOMPARE(c.requests(), (Requests{"GetTotalHours\nann", "GetPunchType\nann"}));
    QTRY_COMPARE_WITH_TIMEOUT(c.button->text(), QString("Punch in"), kPatienceMs);
    QCOMPARE(c.mini->text(), QString("IN"));
    QVERIFY(c.button->isEnabled());
    QVERIFY(c.mini->isEnabled());
    QVERIFY(isGreen(c.button->styleSheet()));
}

void PunchTest::earlierPunchTypeEndsRecordedState()
{
    ReadyWindow c("PunchType\nin|");
    QVERIFY(c.punchSent());
    // A PunchType that arrives together with the confirmation ends the recorded state at once,
    // without waiting for the delayed request.
    c.server.send("PunchAdded|PunchType\nout|");
    QVERIFY(c.settle());
    QCOMPARE(c.button->text(), QString("Punch out"));
    QCOMPARE(c.mini->text(), QString("OUT"));
    QVERIFY(c.button->isEnabled());
    QVERIFY(c.mini->isEnabled());
}

void PunchTest::punchAddedActivatesWindow()
{
    ReadyWindow c;
    c.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&c.window, kPatienceMs));
    // Another window is made active first, so the check proves that the confirmation brings the
    // punch window back to the front.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, kPatienceMs));

    QVERIFY(c.punchSent());
    c.server.send("PunchAdded|");
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(&c.window),
                              kPatienceMs);
}

void PunchTest::unaskedPunchAddedChangesNothing()
{
    store().setValue("DisplayHours", true);
    ReadyWindow c("PunchType\nout|");
    c.notes->setText("typed");
    // The snapshot of single-shot timers lets the test check that confirmations nobody asked for
    // start no delayed request.
    const QList<QObject *> before = singleShotTimers();

    c.server.send("PunchAdded|PunchAdded|");
    QVERIFY(c.settle());
    QCOMPARE(c.button->text(), QString("Punch out"));
    QCOMPARE(c.mini->text(), QString("OUT"));
    QVERIFY(c.button->isEnabled());
    QVERIFY(c.mini->isEnabled());
    QCOMPARE(c.notes->text(), QString("typed"));
    QVERIFY(c.requests().isEmpty());
    QVERIFY(singleShotTimersSince(before).isEmpty());
}

void PunchTest::boxShowsWhatCameBeforeIt()
{
    ReadyWindow c("PunchType\nin|");
    c.boxes.leaveOpen();
    // The box runs its own loop inside the read: it is looked at from there.
    QString captionUnderBox, compactUnderBox, sheetUnderBox;
    // The Error box opens partway through one read of three messages. The timer inspects the
    // window from inside the box's loop every 10 ms and stops after the first box it sees, so it
    // accepts that box only once.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QMessageBox *box = openMessageBox()) {
            watch.stop();
            captionUnderBox = c.button->text();
            compactUnderBox = c.mini->text();
            sheetUnderBox = c.button->styleSheet();
            box->accept();
        }
    });
    watch.start();
    c.server.send("PunchType\nout|Error\nlate|PunchType\nlunch|");
    // After the box closes, the rest of the read is handled, so the last type wins.
    QTRY_COMPARE_WITH_TIMEOUT(c.button->text(), QString("Punch lunch"), kPatienceMs);
    // The box's own loop painted the window as the read had left it so far.
    QCOMPARE(captionUnderBox, QString("Punch out"));
    QCOMPARE(compactUnderBox, QString("OUT"));
    QVERIFY(isRed(sheetUnderBox));
    QVERIFY(isGreen(c.button->styleSheet()));
}

void PunchTest::messageHandledAloneShowsAtOnce()
{
    store().setValue("lastUser", "ann");
    // handleMessage is called directly, with no socket and no closing bars, so each message takes
    // effect before the next line runs.
    TimeEntry window;
    auto *button = widget<QPushButton>(&window, "bPunch");
    window.handleMessage("users\nann\nbob");
    window.handleMessage("PunchType\nout");
    QCOMPARE(button->text(), QString("Punch out"));
    QCOMPARE(compactButton(window)->text(), QString("OUT"));
    QVERIFY(isRed(button->styleSheet()));
    // A new list without the selected user puts the window into the no-user state.
    window.handleMessage("users\nbob");
    QCOMPARE(button->text(), QString("No User Selected"));
    QVERIFY(!button->isEnabled());
    // An AccumulatedHours message with "True" as its third field fills the status label with the
    // date and the hours, followed by "(open)".
    window.handleMessage("AccumulatedHours\n6/1/2011\n12.5\nTrue");
    auto *label = widget<QStatusBar>(&window, "sbMainStatus")
                      ->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), QString("Hours worked since 6/1/2011: 12.5 (open)"));
}

void PunchTest::nextPunchTimerDiesWithWindow()
{
    BoxAnswerer boxes;
    TestServer server;
    store().setValue("lastUser", "ann");
    // The window is held in a unique_ptr so it can be destroyed partway through the test.
    auto window = std::make_unique<TimeEntry>();
    QDialog selection;
    window->connectToServer(serverInfoFor(server), &selection);
    // The test waits for the two requests sent on connecting, so that its later counts start from
    // a known point.
    QVERIFY(server.waitForMessages(2));
    server.send("users\nann|PunchType\nin|");
    auto *button = window->findChild<QPushButton *>(QStringLiteral("bPunch"));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);
    button->click();
    QVERIFY(server.waitForMessage("NewPunch"));
    const QList<QObject *> before = singleShotTimers();
    // GetHostname is sent after the confirmation, and the test waits for its answer. Since
    // messages are handled in order, the confirmation has been handled by the time "Hostname"
    // arrives, and its timers exist.
    server.send("PunchAdded|GetHostname|");
    QVERIFY(server.waitForMessage("Hostname"));
    QList<QPointer<QObject>> started;
    for (QObject *timer : singleShotTimersSince(before))
        started << timer;
    QVERIFY(!started.isEmpty());
    window.reset();
    // Nothing is left to fire into a window that is gone: its timers'
    // time comes now.
    for (const QPointer<QObject> &timer : started) {
        if (timer)
            fireNow(timer);
    }
    QCoreApplication::processEvents();
    // No further GetPunchType reaches the server from a window that no longer exists.
    QCOMPARE(server.countOf("GetPunchType"), 1);
}

void PunchTest::punchProgramArguments_data()
{
    QTest::addColumn<QString>("ownArguments");
    QTest::addColumn<bool>("passType");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QStringList>("arguments");

    // The type becomes one last argument only when passing it is enabled and the type is not
    // empty. Blanks and quotes inside the type never split it.
    QTest::newRow("program only") << "" << false << QByteArray("in") << QStringList();
    QTest::newRow("type passed") << "" << true << QByteArray("in") << QStringList{"in"};
    QTest::newRow("type with blank is one argument")
        << "" << true << QByteArray("lunch out") << QStringList{"lunch out"};
    QTest::newRow("type with quotes is not split")
        << "" << true << QByteArray("say \"hi\" now") << QStringList{"say \"hi\" now"};
    QTest::newRow("empty type adds nothing") << "" << true << QByteArray("") << QStringList();
    // The program's own arguments are split at blanks, quotes group words together, and three
    // double quotes in a row inside quotes give one literal quote, so """x""" becomes "x".
    QTest::newRow("own arguments, then the type")
        << " --user \"Ann Lee\" \"\"\"x\"\"\"" << true << QByteArray("out")
        << QStringList{"--user", "Ann Lee", "\"x\"", "out"};
    QTest::newRow("own arguments, type not passed")
        << " a  b" << false << QByteArray("out") << QStringList{"a", "b"};
    // An empty quoted argument disappears instead of being passed as an empty string.
    QTest::newRow("empty quoted argument drops")
        << " \"\" x" << false << QByteArray("in") << QStringList{"x"};
}

void PunchTest::punchProgramArguments()
{
    QFETCH(QString, ownArguments);
    QFETCH(bool, passType);
    QFETCH(QByteArray, type);
    QFETCH(QStringList, arguments);
    RecordingProgram program;
    store().setValue("runCommand", true);
    // The quoted path comes first, followed by the program's own arguments as the preferences
    // would store them.
    store().setValue("punchCommand", program.quotedPath() + ownArguments);
    store().setValue("passPunchType", passType);
    ReadyWindow c("PunchType\n" + type + "|");

    // The program starts only after the server has confirmed the punch; punchConfirmed() covers
    // that whole path.
    QVERIFY(c.punchConfirmed());
    QTRY_VERIFY_WITH_TIMEOUT(program.ran(), kPatienceMs);
    QCOMPARE(program.arguments(), arguments);
}

void PunchTest::punchProgramOnlyWhenEnabled()
{
    RecordingProgram program;
    store().setValue("punchCommand", program.quotedPath());
    // Programs of earlier tests have ended.
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), kPatienceMs);
    // The first punch happens with "runCommand" absent after the reset, which counts as switched
    // off.
    ReadyWindow c;
    QVERIFY(c.punchConfirmed());
    store().setValue("runCommand", false);
    QVERIFY(c.punchConfirmed());
    QVERIFY(childProcesses().isEmpty());
    QVERIFY(!program.ran());

    // Read at each punch: switched on now, it runs at the next one.
    store().setValue("runCommand", true);
    QVERIFY(c.punchConfirmed());
    QTRY_VERIFY_WITH_TIMEOUT(program.ran(), kPatienceMs);
}

void PunchTest::noProgramWithoutCommandLine_data()
{
    QTest::addColumn<QVariant>("commandLine");
    QTest::newRow("absent") << QVariant();
    QTest::newRow("empty") << QVariant("");
    QTest::newRow("only white space") << QVariant("  \t ");
    QTest::newRow("empty quotes") << QVariant("\"\"");
}

// With no command, an empty one, only white space or empty quotes, no program starts and no box
// appears, even with the type to be passed.
void PunchTest::noProgramWithoutCommandLine()
{
    QFETCH(QVariant, commandLine);
    store().setValue("runCommand", true);
    store().setValue("passPunchType", true);
    if (commandLine.isValid())
        store().setValue("punchCommand", commandLine);
    ReadyWindow c;
    c.window.show();
    c.notes->setText("x");
    c.server.replyTo("NewPunch", "PunchAdded|");
    c.button->click();
    // The test waits for the recorded caption, since the confirmation arrives only after the
    // request.
    QTRY_COMPARE_WITH_TIMEOUT(c.button->text(), QString("Punch Recorded!"), kPatienceMs);
    // The rest of the confirmation is done as usual.
    QVERIFY(c.notes->text().isEmpty());
    QCOMPARE(c.boxes.count(), 0);
    QVERIFY(childProcesses().isEmpty());
}

void PunchTest::punchProgramRunsOnItsOwn()
{
    // The program sleeps two seconds before recording anything.
    RecordingProgram program(2);
    store().setValue("runCommand", true);
    store().setValue("punchCommand", program.quotedPath() + " one");
    auto c = std::make_unique<ReadyWindow>();
    c->server.replyTo("NewPunch", "PunchAdded|");
    c->button->click();
    // The window went on at once, without waiting for the program...
    QTRY_COMPARE_WITH_TIMEOUT(c->button->text(), QString("Punch Recorded!"), kPatienceMs);
    QVERIFY(!program.ran());
    // ...which runs to its end after the window is gone.
    c.reset();
    QTRY_VERIFY_WITH_TIMEOUT(program.ran(), kPatienceMs);
    QCOMPARE(program.arguments(), QStringList{"one"});
}

void PunchTest::punchProgramReadingInputOrWritingMuchEnds()
{
    // Reads its input to the end and writes far more than a pipe holds
    // before it records: nobody writes to it or reads from it.
    RecordingProgram program(0, "cat > /dev/null\n"
                                "head -c 4000000 /dev/zero\n"
                                "head -c 4000000 /dev/zero >&2\n");
    store().setValue("runCommand", true);
    store().setValue("punchCommand", program.quotedPath() + " done");
    ReadyWindow c;
    QVERIFY(c.punchConfirmed());
    QTRY_VERIFY_WITH_TIMEOUT(program.ran(), kPatienceMs);
    QCOMPARE(program.arguments(), QStringList{"done"});
}

void PunchTest::punchProgramRunsOncePerPunchSent()
{
    RecordingProgram program;
    store().setValue("runCommand", true);
    store().setValue("punchCommand", program.quotedPath());
    ReadyWindow c;

    // Confirmations that nobody here asked for start nothing.
    c.server.send("PunchAdded|PunchAdded|PunchAdded|PunchType\nin|");
    QVERIFY(c.settle());
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(program.runs(), 0);

    // Two punches on their way: two runs, however many confirmations come.
    c.button->click();
    c.button->click();
    QTRY_COMPARE_WITH_TIMEOUT(c.server.countOf("NewPunch"), 2, kPatienceMs);
    // Four confirmations for two punches still mean only two runs.
    c.server.send("PunchAdded|PunchAdded|PunchAdded|PunchAdded|PunchType\nin|");
    QVERIFY(c.settle());
    // The programs run detached: each is waited for by what it leaves.
    QTRY_COMPARE_WITH_TIMEOUT(program.runs(), 2, kPatienceMs);

    // Each further punch sent is one run more.
    QVERIFY(c.punchConfirmed());
    // A confirmation beyond the punch that was sent adds no run, so the count stays at three.
    c.server.send("PunchAdded|");
    QVERIFY(c.settle());
    QTRY_COMPARE_WITH_TIMEOUT(program.runs(), 3, kPatienceMs);
}

void PunchTest::answersOwedByAnEndedConnectionDoNotCount_data()
{
    QTest::addColumn<bool>("passwordCheck");
    QTest::newRow("punch sent") << false;
    QTest::newRow("password asked") << true;
}

void PunchTest::answersOwedByAnEndedConnectionDoNotCount()
{
    QFETCH(bool, passwordCheck);
    RecordingProgram program;
    store().setValue("runCommand", true);
    store().setValue("punchCommand", program.quotedPath());
    store().setValue("VerifyPassword", passwordCheck);
    ReadyWindow c;
    if (passwordCheck)
        c.boxes.enterText("pw");
    c.button->click();
    // The test waits until the punch, or the password check, has reached the server, so an answer
    // is owed when the connection ends.
    QVERIFY(c.server.waitForMessage(passwordCheck ? "VerifyLogin" : "NewPunch"));

    // The server goes away before it answers; the window connects again.
    c.server.closeConnection();
    // With the password check, the password box was already the first box, so the closed
    // connection's notice is the second.
    QVERIFY(c.boxes.waitForBoxes(passwordCheck ? 2 : 1, kPatienceMs));
    QCOMPARE(c.boxes.last().text, QString("Connection closed by remote host."));
    c.window.connectToServer(serverInfoFor(c.server), &c.selection);
    // The reconnect is done once its first request, GetLogin, has arrived; the received requests
    // are cleared after the new list and type are handled.
    QVERIFY(c.server.waitForMessage("GetLogin"));
    c.server.send("users\nann\nbob|PunchType\nin|");
    QVERIFY(c.settle());
    c.server.clearReceived();

    // The new connection owes nothing: its answers do nothing.
    c.server.send(passwordCheck ? "Verification\npunch\nTrue|" : "PunchAdded|");
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("NewPunch"), 0);
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(program.runs(), 0);
}

void PunchTest::unstartableProgramKeepsDescriptorsLevel_data()
{
    // Relative to a folder made for the test; "=" stands for that folder.
    QTest::addColumn<QString>("commandLine");
    // Four ways a program can fail to start: a path that does not exist, a name that cannot be
    // found, a folder, and a file without execute permission.
    QTest::newRow("missing path") << "\"=/no such program\" --flag";
    QTest::newRow("missing name") << "quorvel-no-such-program";
    QTest::newRow("directory") << "\"=/folder\"";
    QTest::newRow("file without execute permission") << "\"=/plain file\"";
}

void PunchTest::unstartableProgramKeepsDescriptorsLevel()
{
    QFETCH(QString, commandLine);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("folder"));
    // The file starts with a "#!/bin/sh" line but is given no execute permission, so only the
    // missing permission stops it from starting.
    QFile plain(dir.path() + "/plain file");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    store().setValue("runCommand", true);
    store().setValue("passPunchType", true);
    // QString::replace puts the temporary folder's path wherever the row has "=".
    store().setValue("punchCommand", commandLine.replace('=', dir.path()));
    ReadyWindow c;
    c.window.show();
    // One punch happens before the count is taken, so anything the window opens once, on its first
    // punch, is not counted.
    QVERIFY(c.punchConfirmed());
    const int before = openDescriptors();

    // A descriptor left open by each failed start would show as 60 more; the check allows 2.
    constexpr int kPunches = 60;
    for (int i = 0; i < kPunches; ++i)
        QVERIFY2(c.punchConfirmed(), qPrintable(QString("punch %1").arg(i)));
    // kPunches + 1 includes the punch made before the count.
    QCOMPARE(c.server.countOf("NewPunch"), kPunches + 1);
    // Each punch went its whole way, quietly.
    QCOMPARE(c.boxes.count(), 0);
    QVERIFY(childProcesses().isEmpty());
    // Level, not one more for each punch.
    const int after = openDescriptors();
    QVERIFY2(after <= before + 2, qPrintable(QString("%1 open before, %2 after").arg(before).arg(after)));
}

void PunchTest::endlessProgramLeavesNoChildAndNoDescriptor()
{
    // A program that never ends: it notes its arguments and its process id,
    // then waits for good. The test ends each one by that id, also on failure.
    QTemporaryDir dir;
    const QString path = dir.path() + "/never ends.sh";
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "$$" is the shell's own process id. exec keeps that id for sleep, so the id recorded in
    // "started" is the process that keeps running.
    script.write("#!/bin/sh\n"
                 "dir='" + dir.path().toLocal8Bit() + "'\n"
                 "printf '%s\\n' \"$@\" > \"$dir/arguments.$$\"\n"
                 "echo $$ >> \"$dir/started\"\n"
                 "exec sleep 3600\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One process id per line. SkipEmptyParts drops the empty piece after the last line feed.
    auto started = [&] {
        QFile file(dir.path() + "/started");
        return file.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)
            : QStringList();
    };
    // The destructor runs however the function is left, including the early return of a failed
    // check, and sends SIGKILL to every process id recorded so far.
    struct EndThem
    {
        std::function<QStringList()> pids;
        ~EndThem()
        {
            for (const QString &pid : pids())
                ::kill(pid_t(pid.toLongLong()), SIGKILL);
        }
    } endThem{started};

    store().setValue("runCommand", true);
    store().setValue("passPunchType", true);
    store().setValue("punchCommand", '"' + path + "\" own");
    ReadyWindow c("PunchType\nlunch out|");
    c.window.show();
    const int before = openDescriptors();

    constexpr int kPunches = 100;
    for (int i = 0; i < kPunches; ++i)
        QVERIFY2(c.punchConfirmed("PunchType\nlunch out|"), qPrintable(QString("punch %1").arg(i)));
    // All 100 programs must have started before anything else is checked.
    QTRY_COMPARE_WITH_TIMEOUT(started().size(), kPunches, kPatienceMs);

    // All of them run on, none as a child of the client, which holds
    // nothing of theirs.
    QVERIFY(childProcesses().isEmpty());
    const int after = openDescriptors();
    QVERIFY2(after <= before + 2, qPrintable(QString("%1 open before, %2 after").arg(before).arg(after)));
    // Each process is still alive, and each received its own argument followed by the type.
    for (const QString &pid : started()) {
        QVERIFY2(QFile::exists("/proc/" + pid), qPrintable(pid));
        QFile arguments(dir.path() + "/arguments." + pid);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(), QByteArray("own\nlunch out\n"));
    }
}

void PunchTest::noSelectionSendsNoPunch_data()
{
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<bool>("passwordCheck");

    // The stored user is matched by exact case, so a list holding it in another case selects
    // nobody. An empty list and no list at all also select nobody. Each case is run with and
    // without the password check.
    const QByteArray otherCase("users\nAnn\nbob|");
    QTest::newRow("listed in another letter case") << otherCase << false;
    QTest::newRow("listed in another letter case, password check") << otherCase << true;
    QTest::newRow("empty list") << QByteArray("users|") << false;
    QTest::newRow("empty list, password check") << QByteArray("users|") << true;
    QTest::newRow("no list yet") << QByteArray() << false;
    QTest::newRow("no list yet, password check") << QByteArray() << true;
}

void PunchTest::noSelectionSendsNoPunch()
{
    QFETCH(QByteArray, users);
    QFETCH(bool, passwordCheck);
    store().setValue("lastUser", "ann");
    store().setValue("VerifyPassword", passwordCheck);
    ConnectedWindow c;
    auto *box = widget<QComboBox>(&c.window, "cbUser");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QPushButton *mini = compactButton(c.window);
    if (!users.isEmpty())
        c.server.send(users);
    c.server.send("PunchType\nout|");
    QVERIFY(c.settle());
    // An index of -1 means nothing is selected in the user box.
    QCOMPARE(box->currentIndex(), -1);
    // With no list sent, the buttons are not checked, and only the press below matters.
    if (!users.isEmpty()) {
        // Whatever the type says, nobody is shown, so nobody can punch.
        QCOMPARE(button->text(), QString("No User Selected"));
        QCOMPARE(mini->text(), QString("inv."));
        QVERIFY(!button->isEnabled());
        QVERIFY(!mini->isEnabled());
    }

    // Also a press that reaches the window some other way asks for nothing.
    c.boxes.enterText("pw");
    // The slot is invoked directly, past the disabled button. It sends nothing and opens no
    // password box, even though a password is ready to be typed.
    QVERIFY(QMetaObject::invokeMethod(&c.window, "on_bPunch_clicked"));
    QVERIFY(c.settle());
    QCOMPARE(c.requests(), Requests{});
    QCOMPARE(c.boxes.count(), 0);

    // Once the box shows the user, punching works again.
    c.server.send("users\nann\nbob|PunchType\nout|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch out"), kPatienceMs);
    button->click();
    if (passwordCheck) {
        QVERIFY(c.server.waitForMessage("VerifyLogin"));
        c.server.send("Verification\npunch\nTrue|");
    }
    QVERIFY(c.server.waitForMessage("NewPunch"));
    QCOMPARE(c.requests().last(), QByteArray("NewPunch\nann\nout\n2011-05-03T08:15:00\n\n"));
}

void PunchTest::grantAfterUserLeftTheBoxSendsNoPunch()
{
    store().setValue("VerifyPassword", true);
    ReadyWindow c;
    c.boxes.enterText("pw");
    c.button->click();
    QVERIFY(c.server.waitForMessage("VerifyLogin"));
    // The list changes before the grant: ann is no longer shown.
    c.server.send("users\nbob|Verification\npunch\nTrue|");
    QVERIFY(c.settle());
    QCOMPARE(c.server.countOf("NewPunch"), 0);
    QCOMPARE(c.button->text(), QString("No User Selected"));
}

QUORVEL_TEST_MAIN(PunchTest)
#include "tst_punch.moc"
