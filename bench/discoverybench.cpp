// Discovery against a real avahi-daemon in private namespaces: how long
// announced services take to be listed, how long the event loop is held
// meanwhile, what a service that never resolves costs, and what repeated
// remote closes leave behind. Runs as root (it makes its own namespaces);
// prints one table of figures.
//   discoverybench [--services=20] [--runs=3] [--closes=50]

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <vector>

#include "avahinamespace.h"
#include "bonjourservicebrowser.h"
#include "clientfixture.h"
#include "discoverybounds.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "probe.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "stallwatch.h"
#include "testserver.h"
#include "timeentry.h"

using avahins::Daemon;
using testsupport::StallWatch;

namespace {

// Every resolve the client starts, by service name, counted on the way to
// the real library.
QMap<QByteArray, int> &resolveCounts()
{
    // A function-local static, built on first use and shared by the DNSServiceResolve wrapper
    // below and the bench; clientRun and broken clear it before each measured stretch, so only the
    // resolves started after that point remain.
    static QMap<QByteArray, int> counts;
    return counts;
}

int totalResolves()
{
    // Sums across every service name: counts of {"A": 1, "B": 2} give 3.
    int n = 0;
    for (int c : resolveCounts())
        n += c;
    return n;
}

// The longest single call of each kind into the library, all on the GUI
// thread.
struct LongestCalls
{
    // Nanoseconds, the maximum seen since the process started. Nothing resets these, so the
    // figures read at the end of together() cover every client run in it.
    qint64 resolve = 0;
    qint64 process = 0;
    qint64 deallocate = 0;
};

LongestCalls &longestCallNs()
{
    static LongestCalls calls;
    return calls;
}

struct CallTimer
{
    // The clock starts at construction, and the destructor keeps the larger of the held value and
    // the time elapsed. In the wrappers, the destructor runs after the real call has returned, so
    // each figure includes the whole library call.
    explicit CallTimer(qint64 &slowest) : longest(slowest) { clock.start(); }
    ~CallTimer() { longest = std::max(longest, clock.nsecsElapsed()); }
    // Refers to a field of the static LongestCalls, which lives for the whole process.
    qint64 &longest;
    QElapsedTimer clock;
};

} // namespace

// Defined in this executable with C linkage, so the client's calls bind here before reaching the
// library. dlsym(RTLD_NEXT) then finds the next definition in search order, which is the library's
// own.
extern "C" DNSServiceErrorType DNSSD_API DNSServiceResolve(
    DNSServiceRef *sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char *name,
    const char *regtype, const char *domain, DNSServiceResolveReply callBack, void *context)
{
    using Resolve = DNSServiceErrorType(DNSSD_API *)(DNSServiceRef *, DNSServiceFlags, uint32_t,
                                                      const char *, const char *, const char *,
                                                      DNSServiceResolveReply, void *);
    // Looked up once, on the first call, through static initialisation rather than on each call.
    static const auto real = reinterpret_cast<Resolve>(dlsym(RTLD_NEXT, "DNSServiceResolve"));
    // Counted before the real call, so resolves the library refuses are counted too. A null name
    // is counted rather than dereferenced.
    ++resolveCounts()[QByteArray(name ? name : "")];
    // Declared after the counting, so only the real call is timed.
    CallTimer timer(longestCallNs().resolve);
    return real(sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);
}

// Same pattern as the resolve wrapper. The longest call here is the longest single stretch the
// library held the GUI thread while handling results.
extern "C" DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef)
{
    using Process = DNSServiceErrorType(DNSSD_API *)(DNSServiceRef);
    static const auto real =
        reinterpret_cast<Process>(dlsym(RTLD_NEXT, "DNSServiceProcessResult"));
    CallTimer timer(longestCallNs().process);
    return real(sdRef);
}

extern "C" void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
    using Deallocate = void(DNSSD_API *)(DNSServiceRef);
    static const auto real =
        reinterpret_cast<Deallocate>(dlsym(RTLD_NEXT, "DNSServiceRefDeallocate"));
    // The timer is destroyed when the function ends, after real() has returned.
    CallTimer timer(longestCallNs().deallocate);
    real(sdRef);
}

namespace {

// Runs the event loop, sleeping between events, until done or timed out.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The 10 ms ticks wake WaitForMoreEvents even when nothing else arrives. Without them,
    // processEvents could block indefinitely, and neither done() nor the deadline would be checked
    // again.
    QTimer tick;
    tick.start(10);
    QDeadlineTimer deadline(timeoutMs);
    // done() is checked before the first wait, so a condition that is already true returns at once
    // without handling any events.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Returns true only when done() holds. Each caller decides whether a timeout is fatal; the
    // wait for the list to empty ignores it.
    return true;
}

void runFor(int ms)
{
    // The condition is never met, so this always runs the full time while handling events, and the
    // false result is dropped.
    runUntil([] { return false; }, ms);
}

struct Row
{
    QString figure;
    QString target;
    QString value;
};

// File-scope table filled by add() and printed once by main after every bench has finished.
QList<Row> rows;

// Progress goes to the error output; the table alone to the output, once.
void add(const QString &figure, const QString &target, const QString &value)
{
    // The figure goes to the error output straight away, so progress is visible during long runs
    // while the output holds only the table.
    rows.append({figure, target, value});
    std::fprintf(stderr, "%s: %s\n", qPrintable(figure), qPrintable(value));
}

QString ms(double value)
{
    // Rounds to whole milliseconds: 1234.6 gives "1235 ms".
    return QString::number(value, 'f', 0) + QStringLiteral(" ms");
}

int option(int argc, char **argv, const char *name, int fallback)
{
    // For "runs" the prefix is "--runs=", so "--runs=5" gives 5. The first matching argument wins,
    // a value that is not an integer gives 0 through toInt, and an absent option gives the
    // fallback.
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(prefix))
            return QByteArray(argv[i]).mid(prefix.size()).toInt();
    }
    return fallback;
}

struct Bench
{
    // Refers to main's Daemons, which outlive the bench. why receives the reason a publisher
    // failed to start.
    avahins::Daemons &daemons;
    QString why;

    // Waiting for the publisher keeps the event loop running, so only the
    // client's own stretches are measured.
    std::unique_ptr<Daemon> publish(const QStringList &arguments, bool wait)
    {
        auto publisher = std::make_unique<Daemon>();
        // A failed start is fatal, and its reason is printed.
        if (!publisher->startDetached(daemons.publishProgram(), arguments, &why))
            qFatal("%s", qPrintable(why));
        // When waiting, the event loop runs until the publisher prints its established line,
        // bounded at 20 s. Without waiting, the call returns as soon as the process has started,
        // which lets publishAll start all publishers at nearly the same moment.
        if (wait && !runUntil([&] { return publisher->hasPrinted("Established under name"); },
                              20000))
            qFatal("avahi-publish %s not established", qPrintable(arguments.join(' ')));
        return publisher;
    }

    static QListWidget *listOf(serverSelector *dialog)
    {
        // Looked up by object name, not by type.
        return dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    }

    // Publishers of `services` services named after the run, plus (when
    // asked) one on a host without an address record and one on a host with
    // an IPv6 address only, all started at once.
    std::vector<std::unique_ptr<Daemon>> publishAll(const QString &prefix, int services,
                                                    bool broken, int port)
    {
        std::vector<std::unique_ptr<Daemon>> publishers;
        // The broken pair takes ports port and port+1, and -H publishes the service on the named
        // host.
        if (broken) {
            publishers.push_back(publish({"-s", "-H", "ghost.local", prefix + " No Address",
                                          "_Quorvel._tcp", QString::number(port)},
                                         false));
            publishers.push_back(publish({"-s", "-H", "v6only.local", prefix + " IPv6 Only",
                                          "_Quorvel._tcp", QString::number(port + 1)},
                                         false));
        }
        // Names are zero-padded to two digits, and ports start at port+2, clear of the broken
        // pair's ports. With prefix "Desk1", port 7000 and i = 3, the service is "Desk1 03" on
        // port 7004.
        for (int i = 1; i <= services; ++i) {
            publishers.push_back(publish({"-s", prefix + QStringLiteral(" %1").arg(i, 2, 10, QChar('0')),
                                          "_Quorvel._tcp", QString::number(port + 1 + i)},
                                         false));
        }
        return publishers;
    }

    struct ClientRun
    {
        // Milliseconds from the moment before the publishers start until the list holds exactly
        // `services` entries.
        double listedMs;
        double longestMs;
        double longestOwnMs;
        // Count of currentBonjourRecordsChanged signals after the warm-up.
        int notifications;
        int resolves;
    };

    // The client's selection dialog, browsing before the publishers start.
    ClientRun clientRun(const QString &prefix, int services, bool broken)
    {
        // A fresh dialog for each run, destroyed when the function returns.
        auto dialog = std::make_unique<serverSelector>(nullptr);
        QListWidget *list = listOf(dialog.get());
        auto *browser = dialog->findChild<BonjourServiceBrowser *>();
        int notifications = 0;
        QObject::connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged,
                         [&] { ++notifications; });
        // One second lets the dialog's browse get going before the clock starts. The counters are
        // then cleared, so only this run's resolves and notifications remain.
        runFor(1000);
        resolveCounts().clear();
        notifications = 0;

        QElapsedTimer clock;
        clock.start();
        // Started before publishing, so the watch spans the whole appearance of the services.
        StallWatch watch(5);
        auto publishers = publishAll(prefix, services, broken, 7000);
        // The count must equal `services` exactly, within 60 s; otherwise the bench aborts.
        if (!runUntil([&] { return list->count() == services; }, 60000))
            qFatal("only %d of %d services listed", list->count(), services);
        // Read before the extra wait that follows, so that wait is not part of the listing time.
        const double listedNs = double(clock.nsecsElapsed());
        // Until the broken two have been given up.
        runFor(broken ? 2 * discoverybounds::kHostLookupWaitMs : 200);
        // Nanoseconds to milliseconds: 1,500,000,000 ns gives 1500 ms.
        const ClientRun run{listedNs / 1e6, watch.longestMsExact(), watch.longestOwnMsExact(),
                            notifications, totalResolves()};
        publishers.clear();
        // The wait for the list to empty is bounded at 30 s and its result is ignored. This lets
        // the next run begin with an empty list.
        runUntil([&] { return list->count() == 0; }, 30000);
        return run;
    }

    // avahi-browse in the same namespace, browsing and resolving (-r) before
    // the publishers start, until it has resolved all of them; without -t,
    // which would end it at its first "all for now", before they are in.
    double browseRun(const QString &prefix, int services, bool broken)
    {
        QProcess browse;
        // Keeps the error output out of the lines parsed below.
        browse.setProcessChannelMode(QProcess::SeparateChannels);
        browse.start(avahins::findProgram(QStringLiteral("avahi-browse")),
                     {"-r", "-p", "_Quorvel._tcp"});
        if (!browse.waitForStarted(10000))
            qFatal("avahi-browse did not start");
        runFor(1000);
        // Discards everything printed during the warm-up, so only lines that follow the publishing
        // are matched.
        browse.readAllStandardOutput();

        // "=" lines are resolved services; avahi-browse escapes the space.
        const QByteArray wanted = prefix.toUtf8() + "\\032";
        QSet<QByteArray> resolved;
        // Holds a partial line between polls, since output can arrive mid-line.
        QByteArray pending;
        QElapsedTimer clock;
        clock.start();
        auto publishers = publishAll(prefix, services, broken, 7100);
        const bool all = runUntil([&] {
            pending += browse.readAllStandardOutput();
            qsizetype end;
            // Only complete lines are consumed. In parsable output the fields are split on ';',
            // field 0 is "=" for resolved entries and field 3 is the name. The set counts a name
            // once, even when it is resolved on several interfaces or protocols.
            while ((end = pending.indexOf('\n')) >= 0) {
                const QList<QByteArray> fields = pending.left(end).split(';');
                pending.remove(0, end + 1);
                if (fields.size() > 3 && fields.at(0) == "=" && fields.at(3).startsWith(wanted)
                    && !fields.at(3).contains("No\\032Address")
                    && !fields.at(3).contains("IPv6\\032Only"))
                    resolved.insert(fields.at(3));
            }
            return resolved.size() == services;
        }, 60000);
        // Read as soon as the condition holds, before avahi-browse is stopped.
        const double listedMs = clock.nsecsElapsed() / 1e6;
        if (!all)
            qFatal("avahi-browse resolved only %d of %d", int(resolved.size()), services);
        browse.terminate();
        browse.waitForFinished(5000);
        publishers.clear();
        // Gives the withdrawn services 1.5 s to settle before the next run starts.
        runFor(1500);
        return listedMs;
    }

    // Takes a copy, so the caller's order is left untouched. For an even count it takes the upper
    // middle: {3,1,4,2} sorts to {1,2,3,4}, and index 2 gives 3. An empty list gives 0.
    static double median(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? 0 : values.at(values.size() / 2);
    }

    void together(int services, int runs)
    {
        QList<double> client, floor, longest, longestOwn, longestBroken, longestBrokenOwn;
        int notifications = 0, resolves = 0;
        // Each run does a plain client run, then the avahi-browse floor, then a client run beside
        // the broken pair. Every run and kind uses its own prefix, so no run matches another's
        // names.
        for (int run = 1; run <= runs; ++run) {
            const ClientRun plain = clientRun(QStringLiteral("Desk%1").arg(run), services, false);
            client << plain.listedMs;
            longest << plain.longestMs;
            longestOwn << plain.longestOwnMs;
            // Only the last run's values are kept for these two.
            notifications = plain.notifications;
            resolves = plain.resolves;
            floor << browseRun(QStringLiteral("Floor%1").arg(run), services, false);
            const ClientRun mixed = clientRun(QStringLiteral("Mixed%1").arg(run), services, true);
            longestBroken << mixed.longestMs;
            longestBrokenOwn << mixed.longestOwnMs;
            std::fprintf(stderr,
                         "run %d: client %.0f ms, avahi-browse %.0f ms, longest %.1f (own %.1f) / "
                         "%.1f (own %.1f) ms\n",
                         run, plain.listedMs, floor.last(), plain.longestMs, plain.longestOwnMs,
                         mixed.longestMs, mixed.longestOwnMs);
        }

        // The two maxima are taken independently, so "all" and "own" may come from different runs.
        auto worst = [](const QList<double> &all, const QList<double> &own) {
            return QStringLiteral("%1 ms (%2 ms own)")
                .arg(*std::max_element(all.cbegin(), all.cend()), 0, 'f', 1)
                .arg(*std::max_element(own.cbegin(), own.cend()), 0, 'f', 1);
        };
        const QString n = QString::number(services);
        const QString of = QStringLiteral(" (median of %1 runs)").arg(runs);
        add(n + QStringLiteral(" services started together: all listed by the client") + of,
            QStringLiteral("≈ floor"), ms(median(client)));
        add(n + QStringLiteral(" services: all resolved by avahi-browse -r, the floor") + of,
            QString(), ms(median(floor)));
        // A plain ratio of the medians: 1300 ms against 1000 ms gives "1.30".
        add(n + QStringLiteral(" services: client against the floor"), QStringLiteral("≈ 1"),
            QString::number(median(client) / median(floor), 'f', 2));
        add(n + QStringLiteral(" services: longest stretch without the event loop, worst run"),
            QStringLiteral("< 50 ms"), worst(longest, longestOwn));
        add(n + QStringLiteral(" services beside an unresolvable and an IPv6-only host: "
                                "longest stretch, worst run"),
            QStringLiteral("< 50 ms"), worst(longestBroken, longestBrokenOwn));
        add(n + QStringLiteral(" services: list notifications / resolves, last run"), QString(),
            QStringLiteral("%1 / %2").arg(notifications).arg(resolves));
        // Read here, before the other benches run, so these calls cover only the client runs
        // above.
        const LongestCalls &calls = longestCallNs();
        add(QStringLiteral("longest single library call: DNSServiceResolve / "
                           "DNSServiceProcessResult / DNSServiceRefDeallocate"),
            QString(),
            QStringLiteral("%1 / %2 / %3 ms")
                .arg(calls.resolve / 1e6, 0, 'f', 1)
                .arg(calls.process / 1e6, 0, 'f', 1)
                .arg(calls.deallocate / 1e6, 0, 'f', 1));
    }

    // A broken service, then `rebuilds` changes of the list beside it.
    void broken(const QString &label, const QStringList &brokenService,
                const QByteArray &brokenName, int rebuilds)
    {
        auto dialog = std::make_unique<serverSelector>(nullptr);
        QListWidget *list = listOf(dialog.get());
        auto *browser = dialog->findChild<BonjourServiceBrowser *>();
        bool seen = false;
        // The || keeps seen true once any record's name has matched.
        QObject::connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged,
                         [&](const QList<BonjourRecord> &records) {
                             for (const BonjourRecord &r : records)
                                 seen = seen || r.serviceName.toUtf8() == brokenName;
                         });
        runFor(1000);
        resolveCounts().clear();

        StallWatch watch(5);
        // Waits until the publisher is established before waiting for the client to announce the
        // service.
        auto brokenPublisher = publish(brokenService, true);
        if (!runUntil([&] { return seen; }, 30000))
            qFatal("%s never announced", brokenName.constData());
        // Two host-lookup waits give the client time to give up on the broken host before the
        // appearance figures are read.
        runFor(2 * discoverybounds::kHostLookupWaitMs);
        const double atAppearance = watch.longestMsExact();
        const double atAppearanceOwn = watch.longestOwnMsExact();

        // The reset makes the following figures cover only the later list changes.
        watch.reset();
        std::vector<std::unique_ptr<Daemon>> publishers;
        // Each service is waited for until the list holds i entries, so every change is observed
        // on its own.
        for (int i = 1; i <= rebuilds; ++i) {
            publishers.push_back(publish({"-s", QStringLiteral("Beside %1").arg(i),
                                          "_Quorvel._tcp", QString::number(7100 + i)},
                                         true));
            if (!runUntil([&] { return list->count() == i; }, 30000))
                qFatal("service %d beside the broken one not listed", i);
        }
        add(label + QStringLiteral(": longest stretch at its appearance"),
            QStringLiteral("< 50 ms"),
            QStringLiteral("%1 ms (%2 ms own)").arg(atAppearance, 0, 'f', 1).arg(atAppearanceOwn, 0, 'f', 1));
        add(label + QStringLiteral(": longest stretch over %1 later changes").arg(rebuilds),
            QStringLiteral("< 50 ms"),
            QStringLiteral("%1 ms (%2 ms own)")
                .arg(watch.longestMsExact(), 0, 'f', 1)
                .arg(watch.longestOwnMsExact(), 0, 'f', 1));
        add(label + QStringLiteral(": event loop held over those changes (stretches over 50 ms)"),
            QString(), ms(watch.heldMs(50)));
        // The counts were cleared before the broken service appeared, so this covers its
        // appearance plus every later change; the target of 1 means a single resolve.
        add(label + QStringLiteral(": resolves of it over 1 + %1 changes").arg(rebuilds),
            QStringLiteral("1"), QString::number(resolveCounts().value(brokenName)));
    }

    static int liveSelectors()
    {
        // Counts every top-level serverSelector, whether visible or not.
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<serverSelector *>(w) != nullptr;
        return n;
    }

    void remoteCloses(int closes)
    {
        std::vector<std::unique_ptr<Daemon>> publishers;
        // Five services are published and each is waited for, so every offered dialog has the same
        // list to find.
        for (int i = 1; i <= 5; ++i) {
            publishers.push_back(publish({"-s", QStringLiteral("Office %1").arg(i),
                                          "_Quorvel._tcp", QString::number(7200 + i)},
                                         true));
        }

        BoxAnswerer boxes;
        TestServer server;
        // The test server answers these two requests with fixed replies.
        server.replyTo(QStringLiteral("GetUserList"), "users\nann\nbob|");
        server.replyTo(QStringLiteral("GetLogin"), "LoginInfo\nFalse|");
        TimeEntry window(nullptr, nullptr);
        QDialog selection;
        // A local QDialog stands as the selection passed in.
        window.connectToServer(testsupport::serverInfoFor(server), &selection);
        if (!runUntil([&] { return window.isVisible(); }, 10000))
            qFatal("the window did not come up");
        runFor(1000);

        // The baseline, so later counts show only the dialogs added since.
        const int before = liveSelectors();
        QMap<int, long> rssKb;
        QMap<int, int> live;
        // Round 0 holds the figure before any close.
        rssKb[0] = probe::residentKb();
        for (int round = 1; round <= closes; ++round) {
            // Read before closing, so the reconnection is recognised as one more connection.
            const int connections = server.connectionCount();
            server.closeConnection();
            serverSelector *offered = nullptr;
            // Keeps the last visible serverSelector among the top-level widgets and waits until
            // there is one.
            runUntil([&] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    auto *d = qobject_cast<serverSelector *>(w);
                    if (d && d->isVisible())
                        offered = d;
                }
                return offered != nullptr;
            }, 20000);
            if (!offered)
                qFatal("no selection dialog after close %d", round);
            // Let its browse find the five offices, as a person would see them.
            runUntil([&] { return listOf(offered)->count() == 5; }, 20000);
            // Emitting the signal directly stands for a person picking the server.
            emit offered->serverSelected(testsupport::serverInfoFor(server), offered);
            // A round counts only when the server has seen a new connection and the window is
            // visible again.
            if (!server.waitForConnections(connections + 1, 10000)
                || !runUntil([&] { return window.isVisible(); }, 10000))
                qFatal("no reconnection after close %d", round);
            runFor(50);
            // Samples are taken at rounds 1, 10 and the last. When closes is under 10, round 10 is
            // never sampled, and the map's default of 0 appears for it in the table.
            if (round == 1 || round == 10 || round == closes) {
                live[round] = liveSelectors() - before;
                rssKb[round] = probe::residentKb();
            }
        }
        const QString n = QString::number(closes);
        add(QStringLiteral("remote closes: selection dialogs alive after 1, 10, %1").arg(n),
            QStringLiteral("level"),
            QStringLiteral("%1, %2, %3").arg(live[1]).arg(live[10]).arg(live[closes]));
        add(QStringLiteral("remote closes: resident memory before, after 10, after %1").arg(n),
            QStringLiteral("level"),
            QStringLiteral("%1, %2, %3 MiB")
                .arg(rssKb[0] / 1024.0, 0, 'f', 1)
                .arg(rssKb[10] / 1024.0, 0, 'f', 1)
                .arg(rssKb[closes] / 1024.0, 0, 'f', 1));
        runtimeobjects::releaseAll();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Done first, before any other setup; an empty result means success, and every setup failure
    // exits with 2.
    const QString problem = avahins::enterPrivateNetwork();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "discoverybench: %s\n", qPrintable(problem));
        return 2;
    }
    const QString missing = avahins::Daemons::missingPrograms();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "discoverybench: %s\n", qPrintable(missing));
        return 2;
    }
    // Offscreen unless a platform is already set in the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Silences the warning that Avahi's DNS-SD compatibility library prints when it is used.
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    // Set up before QApplication is constructed.
    testsupport::IsolatedEnvironment environment;
    QApplication app(argc, argv);

    avahins::Daemons daemons;
    QString why;
    if (!daemons.start(&why)) {
        std::fprintf(stderr, "discoverybench: %s\n", qPrintable(why));
        return 2;
    }

    Bench bench{daemons, QString()};
    // Defaults to 20 services and 3 runs.
    bench.together(option(argc, argv, "services", 20), option(argc, argv, "runs", 3));
    bench.broken(QStringLiteral("service whose host has no address record"),
                 {"-s", "-H", "ghost.local", "No Address", "_Quorvel._tcp", "7300"},
                 "No Address", 5);
    {
        QString whyNot;
        Daemon v6;
        // Publishes an address record for v6only.local with an IPv6 address only. The daemon is
        // scoped to this block, which covers just the IPv6-only bench.
        if (!v6.start(daemons.publishProgram(), {"-a", "-R", "v6only.local", "fd00::7"},
                      "Established under name", &whyNot))
            qFatal("%s", qPrintable(whyNot));
        bench.broken(QStringLiteral("service whose host has an IPv6 address only"),
                     {"-s", "-H", "v6only.local", "IPv6 Only", "_Quorvel._tcp", "7301"},
                     "IPv6 Only", 5);
    }
    bench.remoteCloses(option(argc, argv, "closes", 50));
    daemons.stop();

    // The table goes to the output only once, after every bench has finished, as a Markdown table.
    std::printf("\n| figure | target | measured |\n|---|---|---|\n");
    for (const Row &row : rows)
        std::printf("| %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.target),
                    qPrintable(row.value));
    return 0;
}
