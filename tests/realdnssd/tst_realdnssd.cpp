#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <list>
#include <memory>

#include <dlfcn.h>

#include "avahinamespace.h"
#include "bonjourservicebrowser.h"
#include "discoverybounds.h"
#include "hostlookup.h"
#include "isolatedenvironment.h"
#include "patience.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "serviceresolver.h"
#include "stallwatch.h"
#include "testserver.h"
#include "timeentry.h"

using avahins::Daemon;
using testsupport::kPatienceMs;
using testsupport::StallWatch;


// Everything here runs in a network namespace of its own with only loopback
// in it, so no multicast DNS leaves the test, and in a mount namespace whose
// /run and /etc/hosts are private, so the daemons' sockets and the test's
// host names shadow nothing of the machine's.

namespace {

const QString kServiceName = QStringLiteral("Quorvel Test Desk");

// Discovery never holds the event loop longer than this.
constexpr qint64 kLongestStretchMs = 50;

// Known to this process's host look-up with two IPv4 addresses, in this
// order; announced over multicast DNS with the first only.
const char kTwoAddressHost[] = "twoaddr.local";
const char kHostsFile[] =
    "127.0.0.1 localhost\n"
    "127.0.0.7 twoaddr.local\n"
    "127.0.0.8 twoaddr.local\n";

// Not run where it cannot be; but CI must run it.
#define CANNOT_RUN(why)                                                        \
    do {                                                                       \
        const QByteArray reason = QString(why).toLocal8Bit();                  \
        if (qEnvironmentVariableIsSet("CI"))                                   \
            QFAIL(reason.constData());                                         \
        QSKIP(reason.constData());                                             \
    } while (0)

QString stretches(const testsupport::StallWatch &watch)
{
    return QStringLiteral("longest stretch %1 ms, %2 ms of it the thread's own")
        .arg(watch.longestMs())
        .arg(watch.longestOwnMs());
}

QStringList entryNames(QListWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    return names;
}

// Every browse reply the client's browser gets, on its way from the real
// library: which record, on which interface, added or removed.
struct SeenReply
{
    QByteArray name;
    uint32_t interfaceIndex;
    bool added;
};

QList<SeenReply> &seenReplies()
{
    static QList<SeenReply> replies;
    return replies;
}

struct BrowseForward
{
    DNSServiceBrowseReply callBack;
    void *context;
};

void DNSSD_API noteBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                               DNSServiceErrorType err, const char *name, const char *type,
                               const char *domain, void *context)
{
    const auto *forward = static_cast<const BrowseForward *>(context);
    if (err == kDNSServiceErr_NoError)
        seenReplies().append({QByteArray(name), interfaceIndex, bool(flags & kDNSServiceFlagsAdd)});
    forward->callBack(ref, flags, interfaceIndex, err, name, type, domain, forward->context);
}

QSet<uint32_t> interfacesSeen(const QByteArray &name, bool added)
{
    QSet<uint32_t> seen;
    for (const SeenReply &r : std::as_const(seenReplies())) {
        if (r.name == name && r.added == added)
            seen.insert(r.interfaceIndex);
    }
    return seen;
}

int repliesFor(const QByteArray &name, bool added)
{
    int n = 0;
    for (const SeenReply &r : std::as_const(seenReplies()))
        n += r.name == name && r.added == added;
    return n;
}

} // namespace

extern "C" DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef *sdRef,
                                                          DNSServiceFlags flags,
                                                          uint32_t interfaceIndex,
                                                          const char *regtype, const char *domain,
                                                          DNSServiceBrowseReply callBack,
                                                          void *context)
{
    using Browse = DNSServiceErrorType(DNSSD_API *)(DNSServiceRef *, DNSServiceFlags, uint32_t,
                                                     const char *, const char *,
                                                     DNSServiceBrowseReply, void *);
    static const auto real = reinterpret_cast<Browse>(dlsym(RTLD_NEXT, "DNSServiceBrowse"));
    // Kept for the run: a few bytes per browse.
    static std::list<BrowseForward> forwards;
    forwards.push_back({callBack, context});
    return real(sdRef, flags, interfaceIndex, regtype, domain, noteBrowseReply, &forwards.back());
}

class RealDnsSdTest : public QObject
{
    Q_OBJECT

public:
    explicit RealDnsSdTest(const QString &problem) : namespaceProblem(problem) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void announcedServerIsListedAndConnects();
    void servicesBesideOnesWithoutAddressAreListed();
    void hostWithTwoAddressesGivesTheFirst();
    void answeredResolveIsNotWaitedOut();
    void manyServicesAtOnceLeaveTheLoopFree();
    void twinStaysWhileOneLinkGoesDown();

private:
    // Announces a service (or, with "-a", an address) until stopped.
    bool publish(Daemon &publisher, const QStringList &arguments, QString *why);

    QString namespaceProblem;
    avahins::Daemons daemons;
};

bool RealDnsSdTest::publish(Daemon &publisher, const QStringList &arguments, QString *why)
{
    // The event loop runs meanwhile, as it would for the person at the window.
    if (!publisher.startDetached(daemons.publishProgram(), arguments, why))
        return false;
    if (QTest::qWaitFor([&] { return publisher.hasPrinted("Established under name"); }, kPatienceMs))
        return true;
    *why = QStringLiteral("avahi-publish ") + arguments.join(QLatin1Char(' '))
        + QStringLiteral(" not established");
    return false;
}

void RealDnsSdTest::initTestCase()
{
    if (!namespaceProblem.isEmpty())
        CANNOT_RUN(namespaceProblem);
    const QString missing = avahins::Daemons::missingPrograms();
    if (!missing.isEmpty())
        CANNOT_RUN(missing);

    QString why;
    QVERIFY2(daemons.start(&why), qPrintable(why));
}

void RealDnsSdTest::cleanupTestCase()
{
    daemons.stop();
}

void RealDnsSdTest::announcedServerIsListedAndConnects()
{
    TestServer server;
    QVERIFY(server.isListening());

    TimeEntry window(nullptr, nullptr);
    auto dialog = std::make_unique<serverSelector>(nullptr);
    connect(dialog.get(), &serverSelector::serverSelected, &window, &TimeEntry::connectToServer);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    QVERIFY(list);
    QCOMPARE(list->count(), 0);

    // Announced while the dialog browses, on the daemon's own host name,
    // which the multicast name service of the C library looks up.
    QString why;
    Daemon publisher;
    QVERIFY2(publish(publisher,
                     {QStringLiteral("--service"), kServiceName, QStringLiteral("_Quorvel._tcp"),
                      QString::number(server.port())},
                     &why),
             qPrintable(why));

    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, kPatienceMs);
    QListWidgetItem *item = list->item(0);
    QCOMPARE(item->text(), kServiceName);
    QCOMPARE(item->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(item->data(Qt::UserRole + 1).toInt(), int(server.port()));

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), kPatienceMs));
    const QPoint pos = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pos);

    QVERIFY(server.waitForMessage(QStringLiteral("GetLogin")));
    QCOMPARE(server.received(0), QByteArray("GetUserList|GetLogin|"));
    // Connected: the main window hid the dialog.
    QVERIFY(!dialog->isVisible());

    publisher.stop();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, kPatienceMs);

    dialog.reset();
}

void RealDnsSdTest::servicesBesideOnesWithoutAddressAreListed()
{
    auto dialog = std::make_unique<serverSelector>(nullptr);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    QVERIFY(list);

    auto *resolver = dialog->findChild<ServiceResolver *>();
    QVERIFY(resolver);
    QSignalSpy settled(resolver, &ServiceResolver::settled);

    // One service on a host that has no address record at all (its resolve
    // never answers), one on a host with an IPv6 address only (its resolve
    // answers, its IPv4 look-up does not), announced first.
    StallWatch watch;
    QString why;
    Daemon v6Address, noAddress, v6Only;
    QVERIFY2(publish(v6Address, {"-a", "-R", "v6only.local", "fd00::7"}, &why), qPrintable(why));
    QVERIFY2(publish(noAddress, {"-s", "-H", "ghost.local", "No Address", "_Quorvel._tcp", "6100"},
                     &why),
             qPrintable(why));
    QVERIFY2(publish(v6Only, {"-s", "-H", "v6only.local", "IPv6 Only", "_Quorvel._tcp", "6101"},
                     &why),
             qPrintable(why));
    // Both given up after their bounds, without the event loop held meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 2, kPatienceMs);
    QCOMPARE(settled.at(0).at(1).toBool(), false);
    QCOMPARE(settled.at(1).at(1).toBool(), false);
    QCOMPARE(list->count(), 0);
    QVERIFY2(watch.longestOwnMs() < kLongestStretchMs, qPrintable(stretches(watch)));

    // Then five that work, each a change of the list of its own.
    watch.reset();
    QStringList expected;
    std::vector<std::unique_ptr<Daemon>> publishers;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("Desk %1").arg(i);
        expected << name;
        publishers.push_back(std::make_unique<Daemon>());
        QVERIFY2(publish(*publishers.back(),
                         {"-s", name, "_Quorvel._tcp", QString::number(6110 + i)}, &why),
                 qPrintable(why));
    }
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 5, kPatienceMs);
    QCOMPARE(entryNames(list), expected);
    for (int row = 0; row < list->count(); ++row) {
        QCOMPARE(list->item(row)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(list->item(row)->data(Qt::UserRole + 1).toInt(), 6111 + row);
    }

    // One more change: still without the broken two, which are not tried
    // again at these changes.
    Daemon late;
    QVERIFY2(publish(late, {"-s", "Desk 6", "_Quorvel._tcp", "6116"}, &why), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, kPatienceMs);
    QVERIFY(!entryNames(list).contains(QStringLiteral("No Address")));
    QVERIFY(!entryNames(list).contains(QStringLiteral("IPv6 Only")));
    QCOMPARE(settled.size(), 2 + 6);
    QVERIFY2(watch.longestOwnMs() < kLongestStretchMs, qPrintable(stretches(watch)));
}

void RealDnsSdTest::manyServicesAtOnceLeaveTheLoopFree()
{
    Daemon v6Address;
    QString why;
    QVERIFY2(publish(v6Address, {"-a", "-R", "v6many.local", "fd00::8"}, &why), qPrintable(why));

    auto dialog = std::make_unique<serverSelector>(nullptr);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    auto *resolver = dialog->findChild<ServiceResolver *>();
    QVERIFY(list);
    QVERIFY(resolver);
    QSignalSpy settled(resolver, &ServiceResolver::settled);

    // 20 services, one unresolvable and one IPv6-only, all started at once.
    StallWatch watch;
    std::vector<std::unique_ptr<Daemon>> publishers;
    auto start = [&](const QStringList &arguments) {
        publishers.push_back(std::make_unique<Daemon>());
        return publishers.back()->startDetached(daemons.publishProgram(), arguments, &why);
    };
    QVERIFY2(start({"-s", "-H", "ghost2.local", "Many No Address", "_Quorvel._tcp", "6400"}),
             qPrintable(why));
    QVERIFY2(start({"-s", "-H", "v6many.local", "Many IPv6 Only", "_Quorvel._tcp", "6401"}),
             qPrintable(why));
    for (int i = 1; i <= 20; ++i) {
        QVERIFY2(start({"-s", QStringLiteral("Many %1").arg(i, 2, 10, QLatin1Char('0')),
                        "_Quorvel._tcp", QString::number(6410 + i)}),
                 qPrintable(why));
    }
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 20, kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 22, kPatienceMs);
    QCOMPARE(list->count(), 20);
    QVERIFY2(watch.longestOwnMs() < kLongestStretchMs, qPrintable(stretches(watch)));

    publishers.clear();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, kPatienceMs);
}

void RealDnsSdTest::hostWithTwoAddressesGivesTheFirst()
{
    // The host look-up itself, through this namespace's own hosts file.
    QCOMPARE(hostlookup::lookupIPv4Address(kTwoAddressHost), QStringLiteral("127.0.0.7"));

    auto dialog = std::make_unique<serverSelector>(nullptr);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    QVERIFY(list);
    QString why;
    Daemon address, service;
    QVERIFY2(publish(address, {"-a", "-R", kTwoAddressHost, "127.0.0.7"}, &why), qPrintable(why));
    QVERIFY2(publish(service, {"-s", "-H", kTwoAddressHost, "Two Addresses", "_Quorvel._tcp",
                               "6200"},
                     &why),
             qPrintable(why));

    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, kPatienceMs);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Two Addresses"));
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.7"));
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toInt(), 6200);
}

void RealDnsSdTest::answeredResolveIsNotWaitedOut()
{
    auto dialog = std::make_unique<serverSelector>(nullptr);
    auto *browser = dialog->findChild<BonjourServiceBrowser *>();
    QVERIFY(browser);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    QVERIFY(list);
    // Runs after the dialog's own pass over the same notification.
    QElapsedTimer sincePass;
    qint64 listedAfterMs = -1;
    connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged, this,
            [&](const QList<BonjourRecord> &records) {
                if (!records.isEmpty() && !sincePass.isValid())
                    sincePass.start();
            });
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        if (listedAfterMs < 0)
            listedAfterMs = sincePass.isValid() ? sincePass.elapsed() : 0;
    });

    StallWatch watch;
    QString why;
    Daemon service;
    QVERIFY2(publish(service, {"-s", "Prompt Desk", "_Quorvel._tcp", "6300"}, &why),
             qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, kPatienceMs);

    // Listed as soon as the answer was in, never once the bound had run
    // out, and nothing held the window meanwhile.
    QVERIFY2(listedAfterMs < discoverybounds::kResolveReplyWaitMs,
             qPrintable(QString::number(listedAfterMs)));
    QVERIFY2(watch.longestOwnMs() < kLongestStretchMs, qPrintable(stretches(watch)));
}

void RealDnsSdTest::twinStaysWhileOneLinkGoesDown()
{
    QString why = avahins::addSecondLink();
    const auto linkGone = qScopeGuard([] { avahins::removeSecondLink(); });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(daemons.avahiHasPrinted("interface qv0.IPv4"), kPatienceMs);

    auto dialog = std::make_unique<serverSelector>(nullptr);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    auto *browser = dialog->findChild<BonjourServiceBrowser *>();
    QVERIFY(list);
    QVERIFY(browser);
    // Once listed, every notification holds Twin until it is withdrawn
    // everywhere; before that, earlier tests' services may still be leaving.
    bool twinListed = false;
    int withoutTwin = 0;
    connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged, this,
            [&twinListed, &withoutTwin](const QList<BonjourRecord> &records) {
                bool listed = false;
                for (const BonjourRecord &r : records)
                    listed = listed || r.serviceName == QStringLiteral("Twin");
                twinListed = twinListed || listed;
                withoutTwin += twinListed && !listed ? 1 : 0;
            });

    // Announced on loopback and on the second link.
    seenReplies().clear();
    Daemon twin;
    QVERIFY2(publish(twin, {"-s", "Twin", "_Quorvel._tcp", "6500"}, &why), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(interfacesSeen("Twin", true).size(), 2, kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(entryNames(list), QStringList{"Twin"}, kPatienceMs);
    QCOMPARE(withoutTwin, 0);

    // The second link goes down and up again, a few times: each time the
    // daemon withdraws Twin there, and the client still lists it.
    for (int round = 1; round <= 3; ++round) {
        const int removals = repliesFor("Twin", false);
        const int adds = repliesFor("Twin", true);
        why = avahins::setSecondLinkUp(false);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(repliesFor("Twin", false) > removals, kPatienceMs);
        // The notification of that removal has been handled by now.
        QCoreApplication::processEvents();
        QCOMPARE(entryNames(list), QStringList{"Twin"});
        why = avahins::setSecondLinkUp(true);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(repliesFor("Twin", true) > adds, kPatienceMs);
        QCoreApplication::processEvents();
        QCOMPARE(entryNames(list), QStringList{"Twin"});
    }
    QCOMPARE(withoutTwin, 0);

    // Gone everywhere, gone from the list.
    twin.stop();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, kPatienceMs);
}

int main(int argc, char **argv)
{
    const QString namespaceProblem = avahins::enterPrivateNetwork(kHostsFile);
    testsupport::IsolatedEnvironment environment;
    QApplication app(argc, argv);
    int result = 0;
    {
        RealDnsSdTest tc(namespaceProblem);
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    runtimeobjects::releaseAll();
    return result;
}

#include "tst_realdnssd.moc"
