// Side-by-side figures: each measures the client against a bare program or
// call that does the least the same job needs, in one run on one machine, and
// the table at the end gives their ratios. A benchmark reports; nothing here
// passes or fails on a time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStringListModel>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "probe.h"
#include "protocol.h"
#include "punchstyle.h"
#include "replyreader.h"
#include "runtimeobjects.h"
#include "settingsstore.h"
#include "testserver.h"
#include "timeentry.h"
#include "ui_timeentry.h"

using testsupport::store;

namespace {

// Holds the driver's own settings, which takeOptions fills from the command line before any
// benchmark is registered. idleSeconds sets each idle child's measuring span, the driver's wait
// limit for those children and the table's "over N s" label. startupRuns is the iteration count
// given to the startup benchmark.
struct Options
{
    double idleSeconds = 60;
    int startupRuns = 10;
} options;

// Takes the vector by value, so sorting never reorders the caller's figures. An empty set gives 0.
// For example, {3, 1, 2} sorts to 1, 2, 3 and gives 2, while {4, 1, 3, 2} sorts to 1, 2, 3, 4 and
// gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // An odd count takes the single middle value, and an even count averages the two values beside
    // the middle.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ---- replies -------------------------------------------------------------

QByteArray usersReply(int names)
{
    // Builds the keyword, then one name per line, each padded to five digits, with '|' closing the
    // message. For example, names = 2 gives "users\nuser00000\nuser00001|". main selects
    // "user05000", which is only in the list when names is above 5000.
    QByteArray bytes = "users";
    for (int i = 0; i < names; ++i)
        bytes += "\nuser" + QByteArray::number(i).rightJustified(5, '0');
    return bytes + '|';
}

// The replies a window gets most often, in turn; the punch type changes
// twice in the read: from "in" to "out" halfway, and back to "in" at the
// start of the next read.
QByteArray smallMessages(int count)
{
    // The same block is fed on every iteration, so the last PunchType of one read says "out" and
    // the first of the next says "in". This makes the existing comment's two changes per read hold
    // across iterations.
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // count / 2 is integer division. With count = 1000, i = 0..499 say "in" and 500..999 say
        // "out". An odd count puts the extra message in the "out" half.
        const QByteArray type = i < count / 2 ? "in" : "out";
        // The pattern repeats every four messages: PunchType, AccumulatedHours, PunchType,
        // VerifyPunch. Half of each read is therefore punch types.
        switch (i % 4) {
        case 0:
        case 2:
            bytes += "PunchType\n" + type + '|';
            break;
        case 1:
            bytes += "AccumulatedHours\n5/2/2011\n12.5\nTrue|";
            break;
        default:
            bytes += "VerifyPunch\nFalse|";
        }
    }
    return bytes;
}

// The shown window that takes the replies: as recieveData() does, one read
// is framed and its messages dispatched, their changes shown at its end;
// then the widgets repaint.
TimeEntry *replyWindow = nullptr;

// The callback that readReplies would use to wait for more input always answers Closed. The
// framing therefore covers exactly the given bytes and never waits for more.
void takeRead(const QByteArray &bytes)
{
    const QStringList messages = protocol::readReplies(
        bytes, [](QByteArray &, int) { return protocol::WaitOutcome::Closed; }).messages;
    {
        // The inner braces end this scope before processEvents runs. The batched changes are
        // applied first, and their repaints are then counted in the same timed call.
        const DisplayBatch::Scope read = replyWindow->oneRead();
        for (const QString &message : messages)
            replyWindow->handleMessage(message);
    }
    // Runs the paint and other posted events inside the timed iteration, as SameForm::takeRead
    // also does, so both sides include repainting.
    QCoreApplication::processEvents();
}

// The floor: a program with the window's own form, shown, that does the
// visible work of each message in the simplest correct way: it sets the
// caption, colour and enabled state of both punch buttons for every punch
// type, the status text for every hours reply, and fills the user box from
// a user list; a setting is saved only when it changes.
class SameForm
{
public:
    // Sets the generated form on a plain QMainWindow and gives cbUser a string-list model, so a
    // user list replaces the items in one call. The hours label is parented to the status bar,
    // which owns it. compact has no parent, so show() makes it a top-level window of its own.
    SameForm()
    {
        ui.setupUi(&window);
        ui.cbUser->setModel(&users);
        hours = new QLabel(ui.sbMainStatus);
        ui.sbMainStatus->addWidget(hours);
        compact.show();
        window.show();
    }

    // main only warns when this is false and goes on with the run.
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }

    // Unlike the client, nothing here is batched: each message changes its widgets at once.
    // Keywords other than the four handled here are parsed and then ignored.
    void takeRead(const QByteArray &bytes)
    {
        const QStringList messages = protocol::splitMessages(protocol::decodeBlock(bytes));
        for (const QString &message : messages) {
            const protocol::Message reply = protocol::parseMessage(message);
            // Fields are read with value(i), so a missing field becomes an empty string. For
            // example, "AccumulatedHours\n5/2/2011\n12.5\nTrue" shows "Hours worked since
            // 5/2/2011: 12.5 (open)".
            if (reply.keyword == QLatin1String("PunchType"))
                showType(protocol::field(reply.fields, 0));
            else if (reply.keyword == QLatin1String("AccumulatedHours"))
                hours->setText(QStringLiteral("Hours worked since ") + reply.fields.value(0)
                               + QStringLiteral(": ") + reply.fields.value(1)
                               + (reply.fields.value(2) == QLatin1String("True")
                                      ? QStringLiteral(" (open)")
                                      : QString()));
            else if (reply.keyword == QLatin1String("VerifyPunch"))
                saveVerify(protocol::field(reply.fields, 0) == QLatin1String("True"));
            else if (reply.keyword == QLatin1String("users"))
                showUsers(reply.fields);
        }
        QCoreApplication::processEvents();
    }

private:
    void showType(const QString &type)
    {
        // The sheet is built once per message. Comparing before setting skips restyling when the
        // type repeats, which in small1000 is every PunchType except the two that change.
        const QString sheet = punchstyle::punchButtonStyleSheet(type);
        for (QPushButton *button : {ui.bPunch, &compact}) {
            if (button->styleSheet() != sheet)
                button->setStyleSheet(sheet);
            // Both buttons are enabled on every punch type, whatever their earlier state.
            button->setEnabled(true);
        }
        ui.bPunch->setText(QStringLiteral("Punch ") + type);
        // The compact button shows the type in capitals, so "in" becomes "IN". It starts as "OUT".
        compact.setText(type.toUpper());
    }

    void saveVerify(bool verify)
    {
        // An invalid QVariant means the key was never saved. A value is written only when it is
        // absent or different. In small1000, the first read saves false, and every later
        // "VerifyPunch\nFalse" finds false and writes nothing.
        const QVariant saved = settings.value(QStringLiteral("VerifyPassword"));
        if (!saved.isValid() || saved.toBool() != verify)
            settings.setValue(QStringLiteral("VerifyPassword"), verify);
    }

    void showUsers(const QStringList &names)
    {
        // Replaces the whole list in one model reset. findText returns -1 when "user05000" is
        // absent, and setCurrentIndex(-1) then leaves no user selected.
        users.setStringList(names);
        ui.cbUser->setCurrentIndex(ui.cbUser->findText(QStringLiteral("user05000")));
    }

    // The form is set up on this window, so the window must exist before ui.setupUi runs in the
    // constructor. Declaring it first ensures that.
    QMainWindow window;
    Ui_TimeEntryClass ui;
    QPushButton compact{QStringLiteral("OUT")};
    QStringListModel users;
    QLabel *hours = nullptr;
    // Holds the store that saveVerify reads and writes.
    QSettings settings{settingsstore::openSettingsStore()};
};

// Set in main to a SameForm on main's stack, which lives until after every benchmark has run.
SameForm *sameForm = nullptr;

// The bare case has no widget and no event loop. It only decodes, splits and parses. DoNotOptimize
// keeps the compiler from dropping each parse, whose result is otherwise unused.
void decodeAndSplit(const QByteArray &bytes)
{
    const QStringList messages = protocol::splitMessages(protocol::decodeBlock(bytes));
    for (const QString &message : messages) {
        protocol::Message parsed = protocol::parseMessage(message);
        benchmark::DoNotOptimize(parsed);
    }
}

// Each iteration handles the whole block as one read.
void repliesClient(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state)
        takeRead(bytes);
}

void repliesFloor(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state)
        sameForm->takeRead(bytes);
}

void repliesBare(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state)
        decodeAndSplit(bytes);
}

// ---- one punch -----------------------------------------------------------

// A server on 127.0.0.1 that only reads: it notes when each "NewPunch"
// message has arrived whole.
class LoopbackSink
{
public:
    // Zeroing the address leaves port 0, so the kernel picks a free loopback port, and getsockname
    // reads it back. The backlog of 1 matches the single connection run serves. The worker starts
    // last, after the listener and port are ready.
    LoopbackSink()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        boundPort = ntohs(address.sin_port);
        worker = std::thread([this] { run(); });
    }

    // run checks stop at least every 50 ms through its poll timeout. Joining before closing the
    // listener means the thread never polls a closed descriptor.
    ~LoopbackSink()
    {
        stop = true;
        worker.join();
        ::close(listener);
    }

    quint16 port() const { return boundPort; }
    // The atomics let the benchmark thread read what the worker thread writes.
    long long punches() const { return count.load(); }
    long long lastArrivalNs() const { return lastArrival.load(); }

private:
    // Polls the listener until one connection is accepted, then polls only that connection, and
    // never accepts a second one. A recv of 0 (the peer closed) or an error ends the loop.
    void run()
    {
        int connection = -1;
        QByteArray pending;
        while (!stop) {
            pollfd watched{connection < 0 ? listener : connection, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            if (connection < 0) {
                connection = ::accept(listener, nullptr, nullptr);
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            // The time is taken once per recv, before framing. Every message completed by this
            // chunk gets the moment its bytes left the socket.
            const long long now = probe::monotonicNs();
            // Without this a delayed acknowledgement holds the next small
            // write back (Nagle), in the client and the bare case alike.
            int one = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            // pending carries a partial message across recv calls. For example,
            // "NewPunch\nann\nin|Other|New" counts one punch, drops "Other|", and keeps "New" for
            // the next chunk.
            pending.append(buffer, int(got));
            qsizetype end;
            while ((end = pending.indexOf('|')) >= 0) {
                // Only the front of pending is tested, which is where the current message begins
                // after earlier ones were removed.
                if (pending.startsWith("NewPunch\n")) {
                    // lastArrival is stored before count is raised. With sequentially consistent
                    // atomics, a reader that sees the new count also sees its arrival time.
                    lastArrival = now;
                    ++count;
                }
                pending.remove(0, end + 1);
            }
        }
        if (connection >= 0)
            ::close(connection);
    }

    int listener = -1;
    quint16 boundPort = 0;
    std::atomic<bool> stop{false};
    std::atomic<long long> count{0};
    std::atomic<long long> lastArrival{0};
    std::thread worker;
};

// Five seconds, in nanoseconds, to wait for one punch to arrive before giving up.
constexpr long long kPunchTimeoutNs = 5000000000LL;

void punchClient(benchmark::State &state)
{
    LoopbackSink sink;
    // Saves lastUser before the window is built, as main does for its reply window.
    store().setValue(QStringLiteral("lastUser"), QStringLiteral("ann"));
    TimeEntry window;
    QDialog selection;
    serverInfo server;
    server.name = QStringLiteral("Manual");
    server.address = QStringLiteral("127.0.0.1");
    server.port = sink.port();
    // A manual server entry points the client at the sink's kernel-chosen port.
    window.connectToServer(server, &selection);
    // The user list and punch type as the server would send them.
    window.handleMessage(QStringLiteral("users\nann\nbob"));
    window.handleMessage(QStringLiteral("PunchType\nin"));
    window.show();
    auto *button = window.findChild<QPushButton *>(QStringLiteral("bPunch"));
    // The benchmark is skipped rather than timed when the user list and punch type left the button
    // missing or disabled.
    if (!button || !button->isEnabled()) {
        state.SkipWithError("the punch button is not ready");
        return;
    }
    // All three punch benchmarks wait 200 ms after connecting and before the first timed punch, so
    // none times the set-up.
    QTest::qWait(200);

    for (auto _ : state) {
        const long long before = sink.punches();
        const long long start = probe::monotonicNs();
        // The loop below turns the event loop until the sink has counted one more punch than
        // before the click.
        button->click();
        while (sink.punches() == before) {
            QCoreApplication::processEvents();
            if (probe::monotonicNs() - start > kPunchTimeoutNs) {
                state.SkipWithError("no NewPunch arrived");
                return;
            }
        }
        // Times from just before the click to the sink's receive time, not to when this loop
        // noticed. Polling the sink is therefore not counted. Both stamps come from
        // CLOCK_MONOTONIC, so they compare across threads.
        state.SetIterationTime(double(sink.lastArrivalNs() - start) / 1e9);
    }
}

void punchBare(benchmark::State &state)
{
    LoopbackSink sink;
    // A plain blocking socket, with no Qt between the bytes and the kernel.
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(sink.port());
    if (::connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        state.SkipWithError("no loopback connection");
        ::close(connection);
        return;
    }
    // The same five-field NewPunch message as the Qt socket case writes, with the last two fields
    // empty.
    const QByteArray bytes = protocol::encodeMessage(
        QStringLiteral("NewPunch"),
        {QStringLiteral("ann"), QStringLiteral("in"), QStringLiteral("2011-05-03T08:15:00"),
         QString(), QString()});
    // No event loop is needed to settle a raw socket, so a plain sleep matches the other cases'
    // 200 ms.
    QThread::msleep(200);

    for (auto _ : state) {
        const long long before = sink.punches();
        const long long start = probe::monotonicNs();
        // A short write counts as a failure just as an error does. break leaves the loop so the
        // socket is closed below.
        if (::write(connection, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
            state.SkipWithError("write failed");
            break;
        }
        // The same waiting loop as the client's, so only the sending differs.
        while (sink.punches() == before) {
            QCoreApplication::processEvents();
            if (probe::monotonicNs() - start > kPunchTimeoutNs) {
                state.SkipWithError("the bytes did not arrive");
                ::close(connection);
                return;
            }
        }
        state.SetIterationTime(double(sink.lastArrivalNs() - start) / 1e9);
    }
    ::close(connection);
}

// The floor of one punch: a Qt socket that writes the same bytes from the
// event loop, as the client's does.
void punchQtSocket(benchmark::State &state)
{
    LoopbackSink sink;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sink.port());
    // Waits up to five seconds for the loopback connection.
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const QByteArray bytes = protocol::encodeMessage(
        QStringLiteral("NewPunch"),
        {QStringLiteral("ann"), QStringLiteral("in"), QStringLiteral("2011-05-03T08:15:00"),
         QString(), QString()});
    QTest::qWait(200);

    for (auto _ : state) {
        const long long before = sink.punches();
        const long long start = probe::monotonicNs();
        // QTcpSocket::write only buffers the bytes. They are sent when the waiting loop's
        // processEvents returns control to the socket, as with the client's socket.
        socket.write(bytes);
        while (sink.punches() == before) {
            QCoreApplication::processEvents();
            if (probe::monotonicNs() - start > kPunchTimeoutNs) {
                state.SkipWithError("the bytes did not arrive");
                return;
            }
        }
        state.SetIterationTime(double(sink.lastArrivalNs() - start) / 1e9);
    }
}

// ---- child programs ------------------------------------------------------

// A fresh home for one child: nothing saved, nothing shared with a real user.
class ChildHome
{
public:
    // The XXXXXX in the template is replaced with a unique name. QTemporaryDir removes the whole
    // tree when the home is destroyed, after the child has finished.
    ChildHome() : root(QDir::tempPath() + QStringLiteral("/quorvel-bench-XXXXXX"))
    {
        for (const char *name : {"home", "config", "data", "cache"})
            QDir().mkpath(root.path() + '/' + name);
        QDir().mkpath(root.path() + QStringLiteral("/runtime"));
        // The XDG base-directory rules require the runtime directory to be owner-only (0700).
        QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        return env;
    }

    // The client's settings store in this home.
    QString settingsFile() const
    {
        // idle writes a saved server to this file before the client child starts.
        return root.path() + QStringLiteral("/config/halvane/quorvelclient.conf");
    }

private:
    QTemporaryDir root;
};

struct Child
{
    QProcess process;
    long long startNs = 0;
    std::map<QString, double> values;

    // Separate channels keep anything the child writes on stderr out of the stdout lines that
    // finish parses. The program is looked for beside the driver's own executable.
    void start(const char *program, const QStringList &arguments, const ChildHome &home)
    {
        process.setProcessEnvironment(home.environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        // A child must not take a copy of what this process has yet to write.
        std::fflush(stdout);
        // Taken just before launch, so the child's own monotonic stamps, less this one, include
        // process start-up.
        startNs = probe::monotonicNs();
        process.start(QCoreApplication::applicationDirPath() + '/' + program, arguments);
    }

    // True when it ended by itself, well, and reported.
    bool finish(int timeoutMs)
    {
        // On timeout the child is killed and reaped for up to five seconds, and its output is
        // never parsed.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        // Keeps only lines of exactly two space-separated parts. "cpu_ms 12.345" sets
        // values["cpu_ms"] to 12.345, and the empty piece after the final newline is dropped.
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() == 2)
                values[QString::fromLatin1(parts[0])] = parts[1].toDouble();
        }
        // Success needs a normal exit with code 0 and at least one reported value.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
            && !values.empty();
    }

    // The key holds the child's CLOCK_MONOTONIC stamp in nanoseconds. With startNs = 1,000,000,000
    // and paint_ns = 1,250,000,000, the result is 250 ms.
    double sinceStartMs(const char *key) { return (values[key] - double(startNs)) / 1e6; }
};

void startup(benchmark::State &state)
{
    std::vector<double> client, bare, clientShow, bareShow, clientCpu, bareCpu;
    // Each iteration gets fresh homes, so neither probe sees files left by a previous run.
    for (auto _ : state) {
        // In turn, so both see the same state of the machine.
        ChildHome clientHome, bareHome;
        Child clientRun, bareRun;
        clientRun.start("clientprobe", {QStringLiteral("startup")}, clientHome);
        if (!clientRun.finish(60000)) {
            state.SkipWithError("the client probe failed");
            return;
        }
        bareRun.start("bareprobe", {QStringLiteral("startup")}, bareHome);
        if (!bareRun.finish(60000)) {
            state.SkipWithError("the bare probe failed");
            return;
        }
        client.push_back(clientRun.sinceStartMs("paint_ns"));
        bare.push_back(bareRun.sinceStartMs("paint_ns"));
        clientShow.push_back(clientRun.sinceStartMs("show_ns"));
        bareShow.push_back(bareRun.sinceStartMs("show_ns"));
        clientCpu.push_back(clientRun.values["paint_cpu_ms"]);
        bareCpu.push_back(bareRun.values["paint_cpu_ms"]);
        // client.back() is in ms, so dividing by 1000 gives the seconds that SetIterationTime
        // takes.
        state.SetIterationTime(client.back() / 1000);
    }
    // The medians are set once, after all runs. With the default ten runs, each is the mean of the
    // fifth and sixth sorted values.
    state.counters["client_paint_ms"] = median(client);
    state.counters["bare_paint_ms"] = median(bare);
    state.counters["client_show_ms"] = median(clientShow);
    state.counters["bare_show_ms"] = median(bareShow);
    state.counters["client_paint_cpu_ms"] = median(clientCpu);
    state.counters["bare_paint_cpu_ms"] = median(bareCpu);
}

void idle(benchmark::State &state)
{
    TestServer server;
    // Replies for the three requests served to the client while it sits idle.
    server.replyTo(QStringLiteral("GetUserList"), "users\nann\nbob|");
    server.replyTo(QStringLiteral("GetLogin"), "LoginInfo\nFalse|");
    server.replyTo(QStringLiteral("GetPunchType"), "PunchType\nin|");
    const QString seconds = QString::number(options.idleSeconds);
    for (auto _ : state) {
        ChildHome clientHome, bareHome;
        {
            // A saved server: the client connects at start and shows its window.
            QSettings saved(clientHome.settingsFile(), QSettings::IniFormat);
            // The inner scope destroys the QSettings, which writes the file before the client
            // child starts and reads it.
            saved.setValue(QStringLiteral("ServerAddress"), TestServer::address());
            saved.setValue(QStringLiteral("ServerPort"), int(server.port()));
            saved.setValue(QStringLiteral("lastUser"), QStringLiteral("ann"));
        }
        // Side by side: all three idle over the same minute.
        ChildHome minimalHome;
        Child clientRun, floorRun, bareRun;
        // All three are started before any is waited on, so they idle over the same span of time.
        clientRun.start("clientprobe", {QStringLiteral("idle"), seconds}, clientHome);
        floorRun.start("bareprobe", {QStringLiteral("idle"), seconds}, bareHome);
        bareRun.start("bareprobe", {QStringLiteral("idle-minimal"), seconds}, minimalHome);
        // Allows the idle span plus 60 s of slack: 60 s gives 120,000 ms. Each finish waits from
        // when it is called, so later children get extra time while earlier ones are reaped.
        const int limitMs = int(options.idleSeconds * 1000) + 60000;
        const bool clientOk = clientRun.finish(limitMs);
        const bool floorOk = floorRun.finish(limitMs);
        const bool bareOk = bareRun.finish(limitMs);
        if (!clientOk || !floorOk || !bareOk) {
            state.SkipWithError("an idle probe failed");
            return;
        }
        // involuntary_switches is reported by the probes but not carried into the counters.
        for (const char *key : {"cpu_ms", "voluntary_switches", "wakeups", "rss_kb"}) {
            state.counters[std::string("client_") + key] = clientRun.values[key];
            state.counters[std::string("floor_") + key] = floorRun.values[key];
            state.counters[std::string("bare_") + key] = bareRun.values[key];
        }
        // Marks the iteration as lasting the idle span.
        state.SetIterationTime(options.idleSeconds);
    }
}

// ---- the table -----------------------------------------------------------

class TableReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps the last error-free iteration run under each name and leaves out aggregates. A failed
    // or skipped benchmark is therefore absent from has(), and its table row is left out. The
    // console output is unchanged.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                runs[run.run_name.function_name] = run;
        }
        ConsoleReporter::ReportRuns(reports);
    }

    bool has(const std::string &name) const { return runs.count(name) > 0; }

    // Seconds per iteration, of the wall clock.
    double seconds(const std::string &name) const
    {
        const Run &run = runs.at(name);
        // For manual-time benchmarks, the wall figure is the sum of SetIterationTime values. Zero
        // iterations give 0 rather than a division by zero.
        return run.iterations ? run.real_accumulated_time / double(run.iterations) : 0;
    }

    // Seconds of CPU time per iteration.
    double cpuSeconds(const std::string &name) const
    {
        const Run &run = runs.at(name);
        return run.iterations ? run.cpu_accumulated_time / double(run.iterations) : 0;
    }

    double counter(const std::string &name, const std::string &key) const
    {
        const Run &run = runs.at(name);
        const auto found = run.counters.find(key);
        // A counter the run never set reads as 0.
        return found == run.counters.end() ? 0 : double(found->second);
    }

private:
    std::map<std::string, Run> runs;
};

// Returns the text after the colon of the first "model name" line, or a placeholder when there is
// none or the file cannot be read.
QString cpuModel()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown processor");
}

double ratio(double client, double floor)
{
    // A floor of zero or less gives 0 rather than dividing by it. For example, 3.0 against 1.5
    // prints 2.00.
    return floor > 0 ? client / floor : 0.0;
}

// A figure beside its floor (the same visible work done the simplest correct
// way) and, where there is one, the bare least (no widget, no event loop).
void row(const char *figure, double client, double floor, double bare, const char *unit,
         int decimals)
{
    std::printf("| %s | %.*f %s | %.*f %s | %.2f |", figure, decimals, client, unit, decimals,
                floor, unit, ratio(client, floor));
    // A negative bare value means there is no bare case: the last two cells are left empty instead
    // of printing a figure and ratio.
    if (bare >= 0)
        std::printf(" %.*f %s | %.1f |\n", decimals, bare, unit, ratio(client, bare));
    else
        std::printf(" | |\n");
}

void printTable(const TableReporter &results)
{
    std::printf("\nMachine: %d cores, %s; Qt %s, offscreen platform.\n\n",
                QThread::idealThreadCount(), qPrintable(cpuModel()), qVersion());
    std::printf("| figure | client | floor | ratio | bare | ratio |\n|---|---|---|---|---|---|\n");
    // Each row group is printed only when all three of its cases succeeded.
    for (const char *read : {"users10000", "small1000"}) {
        const std::string client = std::string("replies/") + read + "/client";
        const std::string floor = std::string("replies/") + read + "/floor";
        const std::string bare = std::string("replies/") + read + "/bare";
        if (!results.has(client) || !results.has(floor) || !results.has(bare))
            continue;
        const char *what = qstrcmp(read, "users10000") == 0
            ? "one read of a \"users\" reply with 10,000 names"
            : "one read of 1,000 small messages";
        row((QByteArray(what) + ": wall time").constData(), results.seconds(client) * 1e3,
            results.seconds(floor) * 1e3, results.seconds(bare) * 1e3, "ms", 2);
        row((QByteArray(what) + ": CPU time").constData(), results.cpuSeconds(client) * 1e3,
            results.cpuSeconds(floor) * 1e3, results.cpuSeconds(bare) * 1e3, "ms", 2);
    }
    // The floods have no floor or bare case, so only the client's wall time is printed.
    for (const char *flood : {"punchtypes100000", "punchadded100000", "logininfo40000",
                              "punchtype10MB", "hours10MB"}) {
        const std::string client = std::string("replies/") + flood + "/client";
        if (!results.has(client))
            continue;
        std::printf("| one read of %s: wall time | %.1f ms | | | | |\n", flood,
                    results.seconds(client) * 1e3);
    }
    if (results.has("startup")) {
        // Start-up has no bare case, so -1 leaves those cells empty.
        row("start-up to the selection dialog's first paint: wall time",
            results.counter("startup", "client_paint_ms"),
            results.counter("startup", "bare_paint_ms"), -1, "ms", 1);
        row("start-up to the first paint: CPU time",
            results.counter("startup", "client_paint_cpu_ms"),
            results.counter("startup", "bare_paint_cpu_ms"), -1, "ms", 1);
        row("start-up to the selection dialog's Show event: wall time",
            results.counter("startup", "client_show_ms"),
            results.counter("startup", "bare_show_ms"), -1, "ms", 1);
    }
    // Seconds times 1e6 give microseconds. The Qt socket serves as the floor, and the raw write as
    // the bare case.
    if (results.has("punch/client") && results.has("punch/qtsocket") && results.has("punch/bare"))
        row("one punch on loopback, button press to \"NewPunch\" read by the server",
            results.seconds("punch/client") * 1e6, results.seconds("punch/qtsocket") * 1e6,
            results.seconds("punch/bare") * 1e6, "us", 1);
    if (results.has("idle")) {
        // For example, 60 seconds gives the label "60 s".
        const QByteArray over = QByteArray::number(options.idleSeconds) + " s";
        const auto idleRow = [&](const QByteArray &figure, const char *key, double scale,
                                 const char *unit, int decimals) {
            row(figure.constData(), results.counter("idle", std::string("client_") + key) / scale,
                results.counter("idle", std::string("floor_") + key) / scale,
                results.counter("idle", std::string("bare_") + key) / scale, unit, decimals);
        };
        idleRow("idle window over " + over + ": CPU time", "cpu_ms", 1, "ms", 1);
        idleRow("idle window over " + over + ": voluntary context switches",
                "voluntary_switches", 1, "", 0);
        idleRow("idle window over " + over + ": event-loop wake-ups", "wakeups", 1, "", 0);
        // rss_kb is in KiB, so dividing by 1024 gives MiB: 51,200 becomes 50.0 MiB.
        idleRow("idle window: resident memory", "rss_kb", 1024, "MiB", 1);
    }
    std::printf("\nFloors: replies, the window's own form shown, its widgets set for each "
                "message; one punch, a Qt socket written from the event loop; idle, the "
                "window's own form shown with its clock ticking; start-up, a dialog with the "
                "selection dialog's kinds of widgets. Bare: replies decoded and split only; "
                "one punch, a raw write(); idle, an LCD clock beside a focused line edit.\n");
    // A "VerifyPunch" that changes the setting is saved when the read's events run.
    std::printf("Settings file: %s.\n",
                qPrintable(QFileInfo(store().fileName()).absolutePath()));
    std::fflush(stdout);
}

// Takes the driver's own options out of the command line.
void takeOptions(int &argc, char **argv)
{
    // Removes the driver's two options and keeps every other argument in order, so
    // benchmark::Initialize sees only its own. For example, "prog --idle-seconds=5
    // --benchmark_filter=idle" leaves argc 2 and argv {prog, --benchmark_filter=idle}.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Both prefixes are 15 characters long, so mid(15) is the value. Text that is not a number
        // reads as 0.
        if (argument.startsWith("--idle-seconds="))
            options.idleSeconds = argument.mid(15).toDouble();
        else if (argument.startsWith("--startup-runs="))
            options.startupRuns = argument.mid(15).toInt();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Keeps the null entry that conventionally follows the last argument.
    argv[argc] = nullptr;
}

// The offscreen platform says this at every window it shows; it tells
// nothing about the client.
QtMessageHandler standardHandler = nullptr;

void quietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Every other message goes to the handler that was installed before this one. main saves that
    // handler before any message can arrive.
    if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
        standardHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv)
{
    // Installed first, so notes raised while setting up are filtered too.
    standardHandler = qInstallMessageHandler(quietOffscreenNotes);
    takeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Anything left after both parsers have taken their flags is an error, and the program ends
    // with code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    testsupport::IsolatedEnvironment environment;
    QApplication app(argc, argv);
    // A fixed 96 DPI keeps widget sizes, and so the paint work, the same from one machine to
    // another.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Before any window: no box may block a run.
    BoxAnswerer boxes;

    // Set before the window is built, so the 10,000-name reply below can leave "user05000" chosen,
    // which main then checks.
    store().setValue(QStringLiteral("lastUser"), QStringLiteral("user05000"));
    auto window = std::make_unique<TimeEntry>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("The reply window was not exposed.");
    replyWindow = window.get();
    // A user chosen, so punch types colour the button.
    takeRead(usersReply(10000));
    auto *userBox = window->findChild<QComboBox *>(QStringLiteral("cbUser"));
    // A failed check only warns, and the benchmarks still run.
    if (!userBox || userBox->count() != 10000 || userBox->currentText() != QLatin1String("user05000"))
        qWarning("The window did not take the user list.");

    // Lives on main's stack until after RunSpecifiedBenchmarks and printTable, so sameForm stays
    // valid throughout.
    SameForm floor;
    if (!floor.exposed())
        qWarning("The floor's window was not exposed.");
    sameForm = &floor;

    const QByteArray users = usersReply(10000);
    const QByteArray small = smallMessages(1000);
    benchmark::RegisterBenchmark("replies/users10000/client", repliesClient, users)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("replies/users10000/floor", repliesFloor, users)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("replies/users10000/bare", repliesBare, users)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("replies/small1000/client", repliesClient, small)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("replies/small1000/floor", repliesFloor, small)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("replies/small1000/bare", repliesBare, small)
        ->Unit(benchmark::kMillisecond);
    // Floods and long fields: the client alone, one read each.
    const std::pair<const char *, QByteArray> heavy[] = {
        {"punchtypes100000", QByteArray("PunchType\nin|PunchType\nout|").repeated(50000)},
        {"punchadded100000", QByteArray("PunchAdded|").repeated(100000)},
        {"logininfo40000", QByteArray("LoginInfo\nFalse|").repeated(40000)},
        {"punchtype10MB", "PunchType\n" + QByteArray(10 * 1024 * 1024, 'x') + '|'},
        {"hours10MB", "AccumulatedHours\n" + QByteArray(10 * 1024 * 1024, 'x') + "\n1\nTrue|"},
    };
    for (const auto &[name, bytes] : heavy)
        benchmark::RegisterBenchmark((std::string("replies/") + name + "/client").c_str(),
                                     repliesClient, bytes)
            ->Unit(benchmark::kMillisecond)->Iterations(3);
    // Manual time means only the span from press to arrival is counted, not the waiting loop's
    // overhead.
    benchmark::RegisterBenchmark("punch/client", punchClient)
        ->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("punch/qtsocket", punchQtSocket)
        ->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("punch/bare", punchBare)
        ->UseManualTime()->Unit(benchmark::kMicrosecond);
    // Each iteration launches two children, so the count comes from --startup-runs= rather than
    // from the library's own choice.
    benchmark::RegisterBenchmark("startup", startup)
        ->Iterations(options.startupRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
    // One iteration of three concurrent children, each idling for idleSeconds.
    benchmark::RegisterBenchmark("idle", idle)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

    // Collects the runs during the benchmarks, so the table can be printed after they have all
    // finished.
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The reply window is destroyed before runtimeobjects::releaseAll and before the table is
    // printed. The floor and the application still live until main returns.
    window.reset();
    runtimeobjects::releaseAll();
    printTable(reporter);
    return 0;
}
