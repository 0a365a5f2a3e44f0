// The network between the real client and its server fails while a punch is
// on its way: the user is told within seconds that the punch was not
// recorded, is offered the selection dialog, and once the network is back
// and the client reconnected, the server has the punch at most once.
//
// The test runs itself again in a network namespace of its own, holding the
// server; the client runs in a second namespace, joined to the first by a
// veth pair whose end in the first is taken down to drop every packet.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "isolatedenvironment.h"
#include "testmain.h"
#include "testserver.h"

using namespace testsupport;

namespace {

constexpr char kRole[] = "QUORVEL_NETFAIL_ROLE";
constexpr int kLongWaitMs = 60000;
const QString kServerAddress = QStringLiteral("10.77.0.1");
const QString kClientAddress = QStringLiteral("10.77.0.2");

bool run(const QString &program, const QStringList &arguments, QString *why)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kLongWaitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *why = program + ' ' + arguments.join(' ') + ": "
            + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

// A process that only holds the client's network namespace, ended by its id.
class NamespaceHolder
{
public:
    ~NamespaceHolder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kLongWaitMs);
        }
    }

    bool start(QString *why)
    {
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(QStringLiteral("unshare"), {"-n", "sleep", "3600"});
        if (!process.waitForStarted(kLongWaitMs)) {
            *why = "unshare -n did not start";
            return false;
        }
        return true;
    }

    QString pid() const { return QString::number(process.processId()); }

    // Runs the program inside the namespace.
    QStringList inside(const QString &program, const QStringList &arguments) const
    {
        return QStringList{"-t", pid(), "-n", program} + arguments;
    }

private:
    QProcess process;
};

// The real client in the namespace, played by the driver plugin.
class DrivenClient
{
public:
    DrivenClient(const NamespaceHolder &holder, const QString &requests)
        : requests(requests)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_PLUGIN_PATH", DRIVER_PLUGIN_PATH);
        environment.insert("QT_QPA_GENERIC_PLUGINS", "quorveldriver:netfail");
        environment.insert("QUORVEL_DRIVER_DIR", requests);
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + requests + "/nobus");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + requests + "/nobus");
        environment.remove(kRole);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(QStringLiteral("nsenter"), holder.inside(CLIENT_EXECUTABLE, {}));
    }

    ~DrivenClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kLongWaitMs);
        }
    }

    // Waits for the next step with this text (or beginning with it).
    bool waitForStep(const QString &step, int timeoutMs = kLongWaitMs)
    {
        bool seen = false;
        QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                seen = found(step);
                return seen || process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return seen;
    }

    QStringList steps() const
    {
        return QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
    }

    void request(const QString &name, const QByteArray &text = "x")
    {
        QFile file(requests + '/' + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QString trail() const { return steps().join(" / "); }

private:
    bool found(const QString &step)
    {
        const QStringList all = steps();
        for (int i = taken; i < all.size(); ++i) {
            if (all.at(i).startsWith(step)) {
                taken = i + 1;
                return true;
            }
        }
        return false;
    }

    QString requests;
    QProcess process;
    QByteArray output;
    int taken = 0;
};

// The sockets of the namespace's TCP table with this remote port.
int connectionsTo(const NamespaceHolder &holder, quint16 port)
{
    QProcess table;
    table.start(QStringLiteral("nsenter"), holder.inside("cat", {"/proc/net/tcp"}));
    table.waitForFinished(kLongWaitMs);
    const QString remote = QString(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int count = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 2 && (QString::fromLatin1(fields.at(2)) + ' ').endsWith(remote))
            ++count;
    }
    return count;
}

// Outside the namespace: runs `function` of this program again inside one of
// its own and says whether it passed. False when done here.
bool ranInNamespace(const char *function)
{
    if (qgetenv(kRole) == "namespace")
        return false;
    // CI runs as root and must run this; elsewhere it may be skipped.
    QString cannot;
    if (geteuid() != 0)
        cannot = "needs root for network namespaces";
    for (const char *program : {"unshare", "nsenter", "ip"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()
            && QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty())
            cannot = QString("needs %1").arg(program);
    }
    if (!cannot.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QTest::qFail(qPrintable(cannot), __FILE__, __LINE__);
        else
            QTest::qSkip(qPrintable(cannot), __FILE__, __LINE__);
        return true;
    }
    QProcess inNamespace;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kRole, "namespace");
    inNamespace.setProcessEnvironment(environment);
    inNamespace.setProcessChannelMode(QProcess::MergedChannels);
    inNamespace.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    inNamespace.start(QStringLiteral("unshare"),
                      {"-n", QCoreApplication::applicationFilePath(),
                       tag.isEmpty() ? QString(function) : function + (':' + tag)});
    if (!inNamespace.waitForFinished(5 * kLongWaitMs)) {
        inNamespace.kill();
        inNamespace.waitForFinished(kLongWaitMs);
        QTest::qFail("the run in the private namespace did not end", __FILE__, __LINE__);
        return true;
    }
    const QByteArray output = inNamespace.readAll();
    if (inNamespace.exitStatus() != QProcess::NormalExit || inNamespace.exitCode() != 0)
        QTest::qFail(output.constData(), __FILE__, __LINE__);
    return true;
}

QString ipProgram()
{
    const QString found = QStandardPaths::findExecutable("ip");
    return found.isEmpty() ? QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin"}) : found;
}

// Inside the namespace: the server's end of the link here, the client's end
// in the holder's namespace. Gives the reason when it cannot.
QString linkNamespaces(const NamespaceHolder &holder)
{
    const QString ip = ipProgram();
    const QList<QPair<QString, QStringList>> steps{
        {ip, {"link", "set", "lo", "up"}},
        {ip, {"link", "add", "vserver", "type", "veth", "peer", "name", "vclient"}},
        {ip, {"link", "set", "vclient", "netns", holder.pid()}},
        {ip, {"addr", "add", kServerAddress + "/24", "dev", "vserver"}},
        {ip, {"link", "set", "vserver", "up"}},
        {"nsenter", holder.inside(ip, {"link", "set", "lo", "up"})},
        {"nsenter", holder.inside(ip, {"addr", "add", kClientAddress + "/24", "dev", "vclient"})},
        {"nsenter", holder.inside(ip, {"link", "set", "vclient", "up"})},
    };
    QString why;
    for (const auto &step : steps) {
        if (!run(step.first, step.second, &why))
            return why;
    }
    return QString();
}

// The server the client connects to at start-up; the window shows "Punch in".
void scriptServer(TestServer &server)
{
    server.replyTo("GetLogin", "LoginInfo\nFalse|");
    server.replyTo("GetUserList", "users\nann\nbob|");
    server.replyTo("GetPunchType", "PunchType\nin|");
    store().setValue("ServerAddress", kServerAddress);
    store().setValue("ServerPort", int(server.port()));
    store().setValue("lastUser", "ann");
    store().sync();
}

} // namespace


class NetworkFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void punchWhileThePacketsAreDroppedIsReported();
    void idleTerminalFindsTheDeadConnection_data();
    void idleTerminalFindsTheDeadConnection();
};

void NetworkFailureTest::init()
{
    resetSettings();
}

void NetworkFailureTest::punchWhileThePacketsAreDroppedIsReported()
{
    if (ranInNamespace("punchWhileThePacketsAreDroppedIsReported"))
        return;
    QString why;
    const QString ip = ipProgram();
    NamespaceHolder holder;
    QVERIFY2(holder.start(&why), qPrintable(why));
    why = linkNamespaces(holder);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    TestServer server(0, kServerAddress);
    QVERIFY(server.isListening());
    scriptServer(server);

    QTemporaryDir requests;
    QVERIFY(requests.isValid());
    DrivenClient client(holder, requests.path());
    QVERIFY2(client.waitForStep("ready"), qPrintable(client.trail()));

    // Every packet to the server is dropped from now on.
    QVERIFY2(run(ip, {"link", "set", "vserver", "down"}, &why), qPrintable(why));
    client.request("punch");
    QVERIFY2(client.waitForStep("punch"), qPrintable(client.trail()));
    QElapsedTimer told;
    told.start();
    QVERIFY2(client.waitForStep("box "), qPrintable(client.trail()));
    const qint64 toldAfterMs = told.elapsed();
    QVERIFY2(client.steps().constLast().contains("The punch was not recorded."),
             qPrintable(client.trail()));
    QVERIFY2(toldAfterMs <= 15000, qPrintable(QString::number(toldAfterMs)));
    QVERIFY2(client.waitForStep("selector"), qPrintable(client.trail()));
    // Nothing is left in the client's kernel that could still deliver it.
    QCOMPARE(connectionsTo(holder, server.port()), 0);

    QVERIFY2(run(ip, {"link", "set", "vserver", "up"}, &why), qPrintable(why));
    client.request("reconnect", (kServerAddress + ' ' + QString::number(server.port())).toLatin1());
    QVERIFY2(client.waitForStep("reconnect"), qPrintable(client.trail()));
    QVERIFY2(client.waitForStep("ready"), qPrintable(client.trail()));
    QVERIFY(server.connectionCount() >= 2);
    QVERIFY(server.roundTrip());
    QVERIFY2(server.countOf("NewPunch") <= 1, qPrintable(client.trail()));
}

void NetworkFailureTest::idleTerminalFindsTheDeadConnection_data()
{
    // With the server's link address known for good, the probes simply run
    // out (a time-out); otherwise the kernel finds no route first.
    QTest::addColumn<bool>("neighbourKnown");
    QTest::newRow("neighbour looked up") << false;
    QTest::newRow("neighbour known") << true;
}

void NetworkFailureTest::idleTerminalFindsTheDeadConnection()
{
    // Nobody punches: the kernel's probes find the dead link all the same.
    QFETCH(bool, neighbourKnown);
    if (ranInNamespace("idleTerminalFindsTheDeadConnection"))
        return;
    QString why;
    NamespaceHolder holder;
    QVERIFY2(holder.start(&why), qPrintable(why));
    why = linkNamespaces(holder);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    if (neighbourKnown) {
        QProcess link;
        link.start(ipProgram(), {"-o", "link", "show", "vserver"});
        QVERIFY(link.waitForFinished(kLongWaitMs));
        const QList<QByteArray> words = link.readAll().simplified().split(' ');
        const qsizetype at = words.indexOf("link/ether");
        QVERIFY(at >= 0 && at + 1 < words.size());
        const QString mac = QString::fromLatin1(words.at(at + 1));
        QVERIFY2(run("nsenter", holder.inside(ipProgram(), {"neigh", "replace", kServerAddress,
                                                            "lladdr", mac, "dev", "vclient",
                                                            "nud", "permanent"}),
                     &why),
                 qPrintable(why));
    }
    TestServer server(0, kServerAddress);
    QVERIFY(server.isListening());
    scriptServer(server);

    QTemporaryDir requests;
    QVERIFY(requests.isValid());
    DrivenClient client(holder, requests.path());
    QVERIFY2(client.waitForStep("ready"), qPrintable(client.trail()));
    QVERIFY2(run(ipProgram(), {"link", "set", "vserver", "down"}, &why), qPrintable(why));
    QElapsedTimer told;
    told.start();
    // The probes take a minute; the patience is for a loaded machine.
    QVERIFY2(client.waitForStep("box The following error occurred: ", 3 * kLongWaitMs),
             qPrintable(client.trail()));
    QVERIFY2(told.elapsed() <= 90000, qPrintable(QString::number(told.elapsed())));
    QVERIFY2(client.waitForStep("selector"), qPrintable(client.trail()));
}

QUORVEL_TEST_MAIN(NetworkFailureTest)
#include "tst_networkfailure.moc"
