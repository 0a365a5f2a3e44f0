// Discovery against a real avahi-daemon in private namespaces: how long
// announced services take to be listed, how long the event loop is held
// meanwhile, what a service that never resolves costs, and what repeated
// remote closes leave behind. Runs as root (it makes its own namespaces);
// prints one table of figures.
//   discoverybench [--services=20] [--closes=50]

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMap>
#include <QPointer>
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
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "probe.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "testserver.h"
#include "timeentry.h"

using avahins::Daemon;

namespace {

// Every resolve the client starts, by service name, counted on the way to
// the real library.
QMap<QByteArray, int> &resolveCounts()
{
    static QMap<QByteArray, int> counts;
    return counts;
}

int totalResolves()
{
    int n = 0;
    for (int c : resolveCounts())
        n += c;
    return n;
}

} // namespace

extern "C" DNSServiceErrorType DNSSD_API DNSServiceResolve(
    DNSServiceRef *sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char *name,
    const char *regtype, const char *domain, DNSServiceResolveReply callBack, void *context)
{
    using Resolve = DNSServiceErrorType(DNSSD_API *)(DNSServiceRef *, DNSServiceFlags, uint32_t,
                                                      const char *, const char *, const char *,
                                                      DNSServiceResolveReply, void *);
    static const auto real = reinterpret_cast<Resolve>(dlsym(RTLD_NEXT, "DNSServiceResolve"));
    ++resolveCounts()[QByteArray(name ? name : "")];
    return real(sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);
}

namespace {

// The stretches during which the event loop did not run a 5 ms timer.
class StallWatch
{
public:
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 gap = clock.nsecsElapsed();
            clock.restart();
            longestNs = std::max(longestNs, gap);
            if (gap > 50 * 1000000LL)
                heldNs += gap;
        });
        clock.start();
        timer.start(5);
    }

    void reset()
    {
        longestNs = 0;
        heldNs = 0;
        clock.restart();
    }
    double longestMs() const { return longestNs / 1e6; }
    // All stretches over 50 ms, added up.
    double heldMs() const { return heldNs / 1e6; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longestNs = 0;
    qint64 heldNs = 0;
};

// Runs the event loop, sleeping between events, until done or timed out.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QTimer tick;
    tick.start(10);
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

struct Row
{
    QString figure;
    QString target;
    QString value;
};

QList<Row> rows;

void add(const QString &figure, const QString &target, const QString &value)
{
    rows.append({figure, target, value});
    std::printf("%s: %s\n", qPrintable(figure), qPrintable(value));
    std::fflush(stdout);
}

QString ms(double value)
{
    return QString::number(value, 'f', 0) + QStringLiteral(" ms");
}

int option(int argc, char **argv, const char *name, int fallback)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(prefix))
            return QByteArray(argv[i]).mid(prefix.size()).toInt();
    }
    return fallback;
}

struct Bench
{
    avahins::Daemons &daemons;
    QString why;

    // Waiting for the publisher keeps the event loop running, so only the
    // client's own stretches are measured.
    std::unique_ptr<Daemon> publish(const QStringList &arguments, bool wait)
    {
        auto publisher = std::make_unique<Daemon>();
        if (!publisher->startDetached(daemons.publishProgram(), arguments, &why))
            qFatal("%s", qPrintable(why));
        if (wait && !runUntil([&] { return publisher->hasPrinted("Established under name"); },
                              20000))
            qFatal("avahi-publish %s not established", qPrintable(arguments.join(' ')));
        return publisher;
    }

    static QListWidget *listOf(serverSelector *dialog)
    {
        return dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    }

    void together(int services)
    {
        auto dialog = std::make_unique<serverSelector>(nullptr);
        QListWidget *list = listOf(dialog.get());
        auto *browser = dialog->findChild<BonjourServiceBrowser *>();
        int notifications = 0;
        QElapsedTimer clock;
        qint64 firstSeenNs = -1;
        QObject::connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged,
                         [&](const QList<BonjourRecord> &records) {
                             ++notifications;
                             if (firstSeenNs < 0 && !records.isEmpty())
                                 firstSeenNs = clock.nsecsElapsed();
                         });
        runFor(1000);
        resolveCounts().clear();

        StallWatch watch;
        clock.start();
        std::vector<std::unique_ptr<Daemon>> publishers;
        for (int i = 1; i <= services; ++i) {
            publishers.push_back(publish({"-s", QStringLiteral("Desk %1").arg(i, 2, 10, QChar('0')),
                                          "_Quorvel._tcp", QString::number(7000 + i)},
                                         false));
        }
        watch.reset();
        if (!runUntil([&] { return list->count() == services; }, 60000))
            qFatal("only %d of %d services listed", list->count(), services);
        const double allNs = double(clock.nsecsElapsed());

        const QString n = QString::number(services);
        add(n + QStringLiteral(" services appearing together: first announcement to all listed"),
            QStringLiteral("≤ 1500 ms"), ms((allNs - double(firstSeenNs)) / 1e6));
        add(n + QStringLiteral(" services: publishers started to all listed"), QString(),
            ms(allNs / 1e6));
        add(n + QStringLiteral(" services: longest stretch without the event loop"),
            QStringLiteral("≤ 300 ms"), ms(watch.longestMs()));
        add(n + QStringLiteral(" services: list notifications"), QString(),
            QString::number(notifications));
        add(n + QStringLiteral(" services: resolves"), QString(),
            QString::number(totalResolves()));

        publishers.clear();
        runUntil([&] { return list->count() == 0; }, 30000);
    }

    // A broken service, then `rebuilds` changes of the list beside it.
    void broken(const QString &label, const QStringList &brokenService,
                const QByteArray &brokenName, int rebuilds)
    {
        auto dialog = std::make_unique<serverSelector>(nullptr);
        QListWidget *list = listOf(dialog.get());
        auto *browser = dialog->findChild<BonjourServiceBrowser *>();
        bool seen = false;
        QObject::connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged,
                         [&](const QList<BonjourRecord> &records) {
                             for (const BonjourRecord &r : records)
                                 seen = seen || r.serviceName.toUtf8() == brokenName;
                         });
        runFor(1000);
        resolveCounts().clear();

        StallWatch watch;
        auto brokenPublisher = publish(brokenService, true);
        if (!runUntil([&] { return seen; }, 30000))
            qFatal("%s never announced", brokenName.constData());
        runFor(500);
        const double atAppearance = watch.longestMs();

        watch.reset();
        std::vector<std::unique_ptr<Daemon>> publishers;
        for (int i = 1; i <= rebuilds; ++i) {
            publishers.push_back(publish({"-s", QStringLiteral("Beside %1").arg(i),
                                          "_Quorvel._tcp", QString::number(7100 + i)},
                                         true));
            if (!runUntil([&] { return list->count() == i; }, 30000))
                qFatal("service %d beside the broken one not listed", i);
        }
        add(label + QStringLiteral(": longest stretch at its appearance"),
            QStringLiteral("≤ one bound"), ms(atAppearance));
        add(label + QStringLiteral(": longest stretch over %1 later changes").arg(rebuilds),
            QStringLiteral("no bound"), ms(watch.longestMs()));
        add(label + QStringLiteral(": event loop held over those changes"), QString(),
            ms(watch.heldMs()));
        add(label + QStringLiteral(": resolves of it over 1 + %1 changes").arg(rebuilds),
            QStringLiteral("1"), QString::number(resolveCounts().value(brokenName)));
    }

    static int liveSelectors()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<serverSelector *>(w) != nullptr;
        return n;
    }

    void remoteCloses(int closes)
    {
        std::vector<std::unique_ptr<Daemon>> publishers;
        for (int i = 1; i <= 5; ++i) {
            publishers.push_back(publish({"-s", QStringLiteral("Office %1").arg(i),
                                          "_Quorvel._tcp", QString::number(7200 + i)},
                                         true));
        }

        BoxAnswerer boxes;
        TestServer server;
        server.replyTo(QStringLiteral("GetUserList"), "users\nann\nbob|");
        server.replyTo(QStringLiteral("GetLogin"), "LoginInfo\nFalse|");
        TimeEntry window(nullptr, nullptr);
        QDialog selection;
        window.connectToServer(testsupport::serverInfoFor(server), &selection);
        if (!runUntil([&] { return window.isVisible(); }, 10000))
            qFatal("the window did not come up");
        runFor(1000);

        const int before = liveSelectors();
        QMap<int, long> rssKb;
        QMap<int, int> live;
        rssKb[0] = probe::residentKb();
        for (int round = 1; round <= closes; ++round) {
            const int connections = server.connectionCount();
            server.closeConnection();
            serverSelector *offered = nullptr;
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
            emit offered->serverSelected(testsupport::serverInfoFor(server), offered);
            if (!server.waitForConnections(connections + 1, 10000)
                || !runUntil([&] { return window.isVisible(); }, 10000))
                qFatal("no reconnection after close %d", round);
            runFor(50);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    testsupport::IsolatedEnvironment environment;
    QApplication app(argc, argv);

    avahins::Daemons daemons;
    QString why;
    if (!daemons.start(&why)) {
        std::fprintf(stderr, "discoverybench: %s\n", qPrintable(why));
        return 2;
    }

    Bench bench{daemons, QString()};
    bench.together(option(argc, argv, "services", 20));
    bench.broken(QStringLiteral("service whose host has no address record"),
                 {"-s", "-H", "ghost.local", "No Address", "_Quorvel._tcp", "7300"},
                 "No Address", 5);
    {
        QString whyNot;
        Daemon v6;
        if (!v6.start(daemons.publishProgram(), {"-a", "-R", "v6only.local", "fd00::7"},
                      "Established under name", &whyNot))
            qFatal("%s", qPrintable(whyNot));
        bench.broken(QStringLiteral("service whose host has an IPv6 address only"),
                     {"-s", "-H", "v6only.local", "IPv6 Only", "_Quorvel._tcp", "7301"},
                     "IPv6 Only", 5);
    }
    bench.remoteCloses(option(argc, argv, "closes", 50));
    daemons.stop();

    std::printf("\n| figure | target | measured |\n|---|---|---|\n");
    for (const Row &row : rows)
        std::printf("| %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.target),
                    qPrintable(row.value));
    return 0;
}
