#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "avahinamespace.h"
#include "bonjourservicebrowser.h"
#include "discoverybounds.h"
#include "hostlookup.h"
#include "isolatedenvironment.h"
#include "patience.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "testserver.h"
#include "timeentry.h"

using avahins::Daemon;
using testsupport::kPatienceMs;

// Everything here runs in a network namespace of its own with only loopback
// in it, so no multicast DNS leaves the test, and in a mount namespace whose
// /run and /etc/hosts are private, so the daemons' sockets and the test's
// host names shadow nothing of the machine's.

namespace {

const QString kServiceName = QStringLiteral("Quorvel Test Desk");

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

QStringList entryNames(QListWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    return names;
}

// The longest time the event loop went without running a 10 ms timer.
class StallWatch
{
public:
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 gap = clock.restart();
            longest = std::max(longest, gap);
            gaps.append(gap);
        });
        clock.start();
        timer.start(10);
    }

    qint64 longestMs() const { return longest; }
    int stretchesOf(qint64 atLeastMs) const
    {
        return int(std::count_if(gaps.cbegin(), gaps.cend(),
                                 [atLeastMs](qint64 gap) { return gap >= atLeastMs; }));
    }
    void reset()
    {
        longest = 0;
        gaps.clear();
        clock.restart();
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    QList<qint64> gaps;
};

} // namespace

class TestRealDnsSd : public QObject
{
    Q_OBJECT

public:
    explicit TestRealDnsSd(const QString &namespaceProblem) : namespaceProblem(namespaceProblem) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void announcedServerIsListedAndConnects();
    void servicesBesideOnesWithoutAddressAreListed();
    void hostWithTwoAddressesGivesTheFirst();
    void answeredResolveIsNotWaitedOut();

private:
    // Announces a service (or, with "-a", an address) until stopped.
    bool publish(Daemon &publisher, const QStringList &arguments, QString *why);

    QString namespaceProblem;
    avahins::Daemons daemons;
};

bool TestRealDnsSd::publish(Daemon &publisher, const QStringList &arguments, QString *why)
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

void TestRealDnsSd::initTestCase()
{
    if (!namespaceProblem.isEmpty())
        CANNOT_RUN(namespaceProblem);
    const QString missing = avahins::Daemons::missingPrograms();
    if (!missing.isEmpty())
        CANNOT_RUN(missing);

    QString why;
    QVERIFY2(daemons.start(&why), qPrintable(why));
}

void TestRealDnsSd::cleanupTestCase()
{
    daemons.stop();
}

void TestRealDnsSd::announcedServerIsListedAndConnects()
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

void TestRealDnsSd::servicesBesideOnesWithoutAddressAreListed()
{
    auto dialog = std::make_unique<serverSelector>(nullptr);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    QVERIFY(list);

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
    // The look-up of the IPv6-only host is given up after its bound, once.
    QTRY_VERIFY_WITH_TIMEOUT(watch.longestMs() >= discoverybounds::kHostLookupWaitMs, kPatienceMs);
    QCOMPARE(list->count(), 0);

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

    // One more change: still without the broken two.
    Daemon late;
    QVERIFY2(publish(late, {"-s", "Desk 6", "_Quorvel._tcp", "6116"}, &why), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, kPatienceMs);
    QVERIFY(!entryNames(list).contains(QStringLiteral("No Address")));
    QVERIFY(!entryNames(list).contains(QStringLiteral("IPv6 Only")));

    // Were the broken two tried again at these six changes, the window would
    // have been held for a bound at each of them; one such stretch may be a
    // loaded machine's, or the first appearance's running late.
    QVERIFY2(watch.stretchesOf(discoverybounds::kHostLookupWaitMs) <= 1,
             qPrintable(QString::number(watch.stretchesOf(discoverybounds::kHostLookupWaitMs))));
}

void TestRealDnsSd::hostWithTwoAddressesGivesTheFirst()
{
    // The host look-up itself, through this namespace's own hosts file.
    QCOMPARE(lookupIPv4Address(kTwoAddressHost), QStringLiteral("127.0.0.7"));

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

void TestRealDnsSd::answeredResolveIsNotWaitedOut()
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

    // Listed as soon as the answer was in: by the pass itself, or from the
    // event loop soon after, never once the bound had run out. And no pass
    // held the window for the bound.
    QVERIFY2(listedAfterMs < discoverybounds::kResolveReplyWaitMs
                                 - discoverybounds::kResolveWaitInPassMs,
             qPrintable(QString::number(listedAfterMs)));
    QVERIFY2(watch.longestMs() < discoverybounds::kResolveReplyWaitMs,
             qPrintable(QString::number(watch.longestMs())));
}

int main(int argc, char **argv)
{
    const QString namespaceProblem = avahins::enterPrivateNetwork(kHostsFile);
    testsupport::IsolatedEnvironment environment;
    QApplication app(argc, argv);
    int result = 0;
    {
        TestRealDnsSd tc(namespaceProblem);
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    runtimeobjects::releaseAll();
    return result;
}

#include "tst_realdnssd.moc"
