// Start-up: identity, data directory, the old preferences merge and the
// first connection.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "clientfixture.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "patience.h"
#include "serverselector.h"
#include "settingsstore.h"
#include "startup.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using namespace testsupport;

namespace {


// The old preferences file lives inside the data directory, so removing that directory in init
// also removes any old file an earlier test left behind.
QString oldFilePath()
{
    return dataDirectory() + "/settings.plist";
}

// The directory is made first so the file has a folder to go into. Every value is stored as a
// string, so after the merge a number such as "13" is compared as text. The file is written when
// the local QSettings is destroyed at the end of this function, before any client starts.
void writeOldFile(const QMap<QString, QString> &values)
{
    QDir().mkpath(dataDirectory());
    QSettings file(oldFilePath(), QSettings::NativeFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        file.setValue(it.key(), it.value());
}

// Only top-level widgets are searched and hidden ones are skipped. Windows that cleanup hid after
// an earlier test therefore never count, even though they still exist.
template<typename T>
QList<T *> visibleWindows()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *match = qobject_cast<T *>(widget); match && match->isVisible())
            found.append(match);
    }
    return found;
}

// Runs the client's event loop; `probe` runs inside it, in the client's own
// loop and not in a box's before it, once `ready` holds (at once when there
// is nothing to wait for: start-up does its part before its loop runs), then
// the loop is ended. Should `ready` never hold, the probe runs after the
// test's patience and finds what is there.
int runWhile(const std::function<void()> &probe,
             const std::function<bool()> &ready = [] { return true; })
{
    // The timer is polled every 10 ms. It is started before runClient, but it can only fire once
    // some event loop runs, so the probe never runs during the part of start-up that comes before
    // a loop.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool probed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A box of the merge runs a loop of its own before the client's.
        if (QThread::currentThread()->loopLevel() != 1 || QApplication::activeModalWidget())
            return;
        // The probed flag makes the probe run once. Each later tick only asks the loop to quit
        // again, for the case where the first quit arrived while another loop was being left.
        if (!probed) {
            // While `ready` is false and the patience has not run out, the tick returns and waits
            // for the next one. Once the patience has expired, the probe runs anyway and the
            // test's own checks report what is missing.
            if (!ready() && !waited.hasExpired(kPatienceMs))
                return;
            probe();
            probed = true;
        }
        // The check above lets this quit happen only in the client's own loop at level 1 with no
        // modal widget active, so it ends runClient and not a merge box.
        QCoreApplication::quit();
    });
    poll.start(10);
    // The status runClient returns is passed back so tests can compare it. A normal run that ends
    // through quit gives 0.
    return startup::runClient(*qApp);
}

// Only debug-level messages are kept. init empties the list, so each test sees only what its own
// run logged.
QStringList debugLines;
void collectDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        debugLines << message;
}

} // namespace

// Each test starts from reset settings and an empty data directory, then drives one or more full
// client start-ups through runWhile.
class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void setsIdentityAndCreatesDataDirectory();
    void uncreatableDataDirectoryEndsWithStatus2();
    void noOldFileAsksNothing();
    void oldFileMergedWithOneBoxPerConflict_data();
    void oldFileMergedWithOneBoxPerConflict();
    void unreadableOldFileIsLeftInPlace();
    void withoutSavedServerTheDialogShows_data();
    void withoutSavedServerTheDialogShows();
    void savedServerIsConnectedAtOnce_data();
    void savedServerIsConnectedAtOnce();
    void savedServerWithoutPortTriesPortZero();
    void silentSavedServerBringsTheDialogBack();
};

// Resetting the settings and deleting the data directory makes every test a first start with no
// old preferences file.
void StartupTest::init()
{
    resetSettings();
    QDir(dataDirectory()).removeRecursively();
    debugLines.clear();
}

// Windows are hidden rather than deleted. visibleWindows in the next test ignores hidden windows,
// so a leftover dialog or time window cannot be mistaken for a new one.
void StartupTest::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void StartupTest::setsIdentityAndCreatesDataDirectory()
{
    // The organisation folder must not exist yet. Only then does the existence check at the end
    // prove that runClient created the data directory.
    QVERIFY(!QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/Halvane").exists());
    const int status = runWhile([] {});
    QCOMPARE(status, 0);
    QCOMPARE(QCoreApplication::applicationName(), QString("QuorvelClient"));
    QCOMPARE(QCoreApplication::organizationName(), QString("Halvane"));
    QCOMPARE(QCoreApplication::applicationVersion(), QString("3.2"));
    QVERIFY(QDir(dataDirectory()).exists());
}

void StartupTest::uncreatableDataDirectoryEndsWithStatus2()
{
    // A file where a parent folder should be: no one can create the folder.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The process id in the name keeps test runs that happen at the same time from sharing one
    // blocker file.
    const QString blocker = QDir::tempPath() + "/quorvel-blocker-" + QString::number(QCoreApplication::applicationPid());
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // XDG_DATA_HOME now points below a regular file. Any attempt to create folders under it fails,
    // whatever the permissions.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + "/data"));
    const QString expectedPath = blocker + "/data/Halvane/QuorvelClient";

    BoxAnswerer boxes;
    bool loopRan = false;
    QTimer::singleShot(0, qApp, [&] { loopRan = true; });
    const int status = startup::runClient(*qApp);
    QCoreApplication::processEvents();

    // The environment is restored and the blocker removed before any check. A failing QCOMPARE
    // returns at once and would otherwise leave both behind for later tests.
    qputenv("XDG_DATA_HOME", saved);
    QFile::remove(blocker);

    QCOMPARE(status, 2);
    QCOMPARE(boxes.count(), 1);
    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QString("Quorvel Client"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, "Unable to create data directory! Check permissions on " + expectedPath);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(!box.hasParent);
    // Nothing else happened: no window, no settings written.
    QVERIFY(visibleWindows<TimeEntry>().isEmpty());
    QVERIFY(visibleWindows<serverSelector>().isEmpty());
    // Either no settings file was written, or it holds no keys.
    QVERIFY(!QFile::exists(settingsFilePath()) || store().allKeys().isEmpty());
}

void StartupTest::noOldFileAsksNothing()
{
    // Besides showing no box, start-up must log no debug line such as "Removing old settings" when
    // there is no old file.
    BoxAnswerer boxes;
    qInstallMessageHandler(collectDebug);
    runWhile([] {});
    qInstallMessageHandler(nullptr);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(debugLines, QStringList());
}

void StartupTest::oldFileMergedWithOneBoxPerConflict_data()
{
    // Clicking "New" keeps the store's "Office". Clicking "Old", pressing Escape or closing the
    // box all take the file's "Dock".
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expectedLocation");
    QTest::newRow("New keeps the store's value") << "New" << "Office";
    QTest::newRow("Old takes the file's value") << "Old" << "Dock";
    QTest::newRow("Escape takes the file's value") << "escape" << "Dock";
    QTest::newRow("closing takes the file's value") << "close" << "Dock";
}

void StartupTest::oldFileMergedWithOneBoxPerConflict()
{
    QFETCH(QString, answer);
    QFETCH(QString, expectedLocation);

    // Only location and miniFont differ between the store and the file. miniSize is "13" in both
    // and raises no box. lastUser exists only in the file and must be copied without asking, which
    // gives exactly two conflicts.
    store().setValue("location", "Office");
    store().setValue("miniFont", "Times");
    store().setValue("miniSize", "13");
    writeOldFile({{"location", "Dock"}, {"miniFont", "Courier"}, {"miniSize", "13"},
                  {"lastUser", "ann"}});

    BoxAnswerer boxes;
    // The answers are queued before the run, one for each box that is expected. They are handed
    // out in the order the boxes appear.
    const auto queue = [&] {
        if (answer == "escape")
            boxes.pressEscape();
        else if (answer == "close")
            boxes.closeWindow();
        else
            boxes.clickButton(answer);
    };
    queue(); // location
    queue(); // miniFont

    qInstallMessageHandler(collectDebug);
    runWhile([] {});
    qInstallMessageHandler(nullptr);

    // One box per differing key, in the order the file lists them.
    QCOMPARE(boxes.count(), 2);
    const QStringList keys{"location", "miniFont"};
    for (int i = 0; i < 2; ++i) {
        const ShownBox box = boxes.boxes().at(i);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString());
        QCOMPARE(box.text, QString("Preference conflict detected"));
        QCOMPARE(box.informativeText,
                 "Conflict detected when moving preferences to new location. Setting "
                     + keys.at(i)
                     + " exists in both the old and new files. Which would you like to keep?");
        QCOMPARE(box.buttons.size(), 2);
        QVERIFY(box.buttons.contains("New"));
        QVERIFY(box.buttons.contains("Old"));
        QVERIFY(!box.hasParent);
    }
    // The location shows which side each answer chose. lastUser proves that keys found only in the
    // file are copied, and miniSize that a key equal on both sides is kept.
    QCOMPARE(store().value("location").toString(), expectedLocation);
    QCOMPARE(store().value("lastUser").toString(), QString("ann"));
    QCOMPARE(store().value("miniSize").toString(), QString("13"));
    // After a merge the old file is deleted and the deletion is logged once at debug level.
    QVERIFY(!QFile::exists(oldFilePath()));
    QCOMPARE(debugLines, QStringList{"Removing old settings"});

    // Merged once: the next start asks nothing.
    boxes.clear();
    // The old file is gone, so a second start has nothing to merge and must ask nothing.
    runWhile([] {});
    QCOMPARE(boxes.count(), 0);
}

void StartupTest::unreadableOldFileIsLeftInPlace()
{
    // A directory is created at the old file's path, so there is something there that cannot be
    // read as a preferences file. Start-up must leave it in place without a box or a log line.
    QDir().mkpath(oldFilePath());
    BoxAnswerer boxes;
    qInstallMessageHandler(collectDebug);
    runWhile([] {});
    qInstallMessageHandler(nullptr);
    QVERIFY(QFileInfo(oldFilePath()).exists());
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(debugLines, QStringList());
}

void StartupTest::withoutSavedServerTheDialogShows_data()
{
    // The "absent" row leaves ServerAddress unset. The "empty" row stores an empty string. Both
    // must lead to the server dialog.
    QTest::addColumn<bool>("keyPresent");
    QTest::newRow("absent") << false;
    QTest::newRow("empty") << true;
}

void StartupTest::withoutSavedServerTheDialogShows()
{
    QFETCH(bool, keyPresent);
    if (keyPresent)
        store().setValue("ServerAddress", QString());
    BoxAnswerer boxes;
    QList<serverSelector *> dialogs;
    QList<TimeEntry *> windows;
    // Asked inside the run: the dialog is gone once the run has returned.
    bool modal = true;
    runWhile([&] {
        dialogs = visibleWindows<serverSelector>();
        windows = visibleWindows<TimeEntry>();
        // The modality is read inside the run, while the dialog still exists. It defaults to true
        // so that a missing dialog also fails the check.
        modal = !dialogs.isEmpty() && dialogs.first()->isModal();
    });
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(!modal);
    QVERIFY(windows.isEmpty());
    QCOMPARE(boxes.count(), 0);
    // Showing the dialog writes nothing back: ServerPort stays unset.
    QVERIFY(store().value("ServerPort").isNull());
}

void StartupTest::savedServerIsConnectedAtOnce_data()
{
    // The "low 16 bits" row stores the port plus 65536. For example, a server on 40000 is stored
    // as 105536, and the client must still reach 40000.
    QTest::addColumn<int>("offset");
    QTest::newRow("plain port") << 0;
    QTest::newRow("only the low 16 bits count") << 65536;
}

void StartupTest::savedServerIsConnectedAtOnce()
{
    QFETCH(int, offset);
    TestServer server;
    // Answering GetLogin with a LoginInfo of False lets the client show its time window without a
    // login dialog, which is what the `ready` condition waits for.
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    store().setValue("ServerAddress", "127.0.0.1");
    store().setValue("ServerPort", int(server.port()) + offset);

    BoxAnswerer boxes;
    QList<serverSelector *> dialogs;
    QList<TimeEntry *> windows;
    runWhile(
        [&] {
            // Nothing more is sent before the answer to a later question.
            server.roundTrip();
            dialogs = visibleWindows<serverSelector>();
            windows = visibleWindows<TimeEntry>();
        },
        [] { return !visibleWindows<TimeEntry>().isEmpty(); });
    // The first request is for the user list and the second for the login. No other request may
    // come before the client has the login answer.
    QCOMPARE(server.requestKeywords(), (QStringList{"GetUserList", "GetLogin"}));
    QVERIFY(server.received().startsWith("GetUserList|GetLogin|Hostname\n"));
    QVERIFY(dialogs.isEmpty());
    // The login answer showed the window.
    QCOMPARE(windows.size(), 1);
    QCOMPARE(boxes.count(), 0);
}

void StartupTest::savedServerWithoutPortTriesPortZero()
{
    // ServerPort is left unset, so the client tries port 0. The run waits until both a box and the
    // dialog have appeared.
    store().setValue("ServerAddress", "127.0.0.1");
    BoxAnswerer boxes;
    QList<serverSelector *> dialogs;
    runWhile([&] { dialogs = visibleWindows<serverSelector>(); },
             [&] { return boxes.count() >= 1 && !visibleWindows<serverSelector>().isEmpty(); });
    // Port 0 cannot be reached: the refusal box and the dialog come back.
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(boxes.count() >= 1);
    QCOMPARE(boxes.boxes().first().text, QString("The connection was refused by the peer."));
}

void StartupTest::silentSavedServerBringsTheDialogBack()
{
    // It accepts the connection and never answers.
    TestServer server;
    // The server accepts the connection and never replies. The run waits until the client gives up
    // and shows the server dialog.
    store().setValue("ServerAddress", "127.0.0.1");
    store().setValue("ServerPort", int(server.port()));
    BoxAnswerer boxes;
    bool offered = false;
    bool disconnected = false;
    QList<TimeEntry *> windows;
    runWhile(
        [&] {
            offered = !visibleWindows<serverSelector>().isEmpty();
            disconnected = server.waitForDisconnect(-1, kPatienceMs);
            windows = visibleWindows<TimeEntry>();
        },
        [] { return !visibleWindows<serverSelector>().isEmpty(); });
    QVERIFY(offered);
    QVERIFY(disconnected);
    QVERIFY(windows.isEmpty());
    QCOMPARE(boxes.count(), 0);
    // Only the two opening requests were ever sent, and no time window appeared.
    QCOMPARE(server.received(), QByteArray("GetUserList|GetLogin|"));
}

QUORVEL_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
