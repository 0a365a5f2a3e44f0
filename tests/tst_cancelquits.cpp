// Cancel in any selection dialog ends the run with status 0: a process with
// no window and no connection could not be used. Checked on the real
// executable, which a plugin drives from inside.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "isolatedenvironment.h"
#include "testmain.h"
#include "testserver.h"

using namespace testsupport;

namespace {

constexpr int kLongWaitMs = 60000;

// The client run with a plan for its driver; its output lines are the steps
// the driver took.
class DrivenClient
{
public:
    explicit DrivenClient(const QString &plan)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_PLUGIN_PATH", DRIVER_PLUGIN_PATH);
        environment.insert("QT_QPA_GENERIC_PLUGINS", "quorveldriver:" + plan);
        // No bus to reach: the discovery library gives up at once and sends nothing.
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + noBus.filePath("system"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + noBus.filePath("session"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(CLIENT_EXECUTABLE, QStringList());
    }

    ~DrivenClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kLongWaitMs);
        }
    }

    bool waitForStep(const QString &step)
    {
        return QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                return steps().contains(step) || process.state() == QProcess::NotRunning;
            },
            kLongWaitMs)
            && steps().contains(step);
    }

    QStringList steps() const
    {
        return QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
    }

    bool waitForExit()
    {
        const bool ended = process.state() == QProcess::NotRunning
            || process.waitForFinished(kLongWaitMs);
        output += process.readAllStandardOutput();
        return ended;
    }

    QProcess process;

private:
    QTemporaryDir noBus;
    QByteArray output;
};

// The server the client connects to at start-up; it lets the window show.
void saveAnsweringServer(TestServer &server)
{
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    store().setValue("ServerAddress", TestServer::address());
    store().setValue("ServerPort", int(server.port()));
    store().sync();
}

} // namespace

class CancelQuitsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void cancelAtStartUpEndsTheRun();
    void cancelAfterRemoteCloseEndsTheRun();
    void cancelAfterLogoutEndsTheRun();
};

void CancelQuitsTest::init()
{
    resetSettings();
}

void CancelQuitsTest::cancelAtStartUpEndsTheRun()
{
    DrivenClient client("startup");
    QVERIFY2(client.waitForStep("cancel"), qPrintable(client.steps().join(" / ")));
    QVERIFY(client.waitForExit());
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 0);
    QCOMPARE(client.steps(), QStringList({"cancel", "quit"}));
}

void CancelQuitsTest::cancelAfterRemoteCloseEndsTheRun()
{
    TestServer server;
    saveAnsweringServer(server);

    DrivenClient client("remoteclose");
    QVERIFY2(client.waitForStep("shown"), qPrintable(client.steps().join(" / ")));
    server.closeConnection();
    QVERIFY2(client.waitForStep("cancel"), qPrintable(client.steps().join(" / ")));
    QVERIFY(client.waitForExit());
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 0);
    QCOMPARE(client.steps(),
             QStringList({"shown", "box Connection closed by remote host.", "cancel", "quit"}));
}

void CancelQuitsTest::cancelAfterLogoutEndsTheRun()
{
    TestServer server;
    saveAnsweringServer(server);

    DrivenClient client("logout");
    QVERIFY2(client.waitForStep("cancel"), qPrintable(client.steps().join(" / ")));
    QVERIFY(client.waitForExit());
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 0);
    QCOMPARE(client.steps(), QStringList({"shown", "logout", "cancel", "quit"}));
    // Logout forgot the server.
    QCOMPARE(store().value("ServerAddress").toString(), QString());
}

QUORVEL_TEST_MAIN(CancelQuitsTest)
#include "tst_cancelquits.moc"
