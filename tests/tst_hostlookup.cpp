/*
 * Tests turning a host name into IPv4 text, both through the blocking
 * hostlookup::lookupIPv4Address call and through HostLookup. HostLookup runs look-ups on worker
 * threads and reports each one through its finished signal, which carries the name and the
 * address, or a null text when the look-up fails. SlowLookUp supplies a look-up function that
 * blocks until it is released. While its calls are held, the tests can count how many started, how
 * many ran together and which names were asked. The tests require that repeated requests for a
 * name already under way are merged, that workers never exceed HostLookup::kMaxThreads, and that
 * answers are not kept for later requests.
 */
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "hostlookup.h"
#include "patience.h"
#include "testmain.h"

using testsupport::kPatienceMs;

namespace {

// Counts this process's threads as the entries of its /proc task directory, so a test can compare
// the count against a baseline taken before any look-up starts.
int threadsAlive()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// A look-up that hangs until opened, as getaddrinfo does on a name server
// that never answers; counts its calls and how many ran at once.
struct SlowLookUp
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    QMap<QByteArray, int> callsByName;

    // The lambda captures this, so the SlowLookUp must outlive the HostLookup it is given to; each
    // test declares it first for that reason.
    HostLookup::Function function()
    {
        return [this](const QByteArray &name) {
            ++calls;
            const int now = ++running;
            int most = mostRunning;
            // Raises mostRunning to now unless another thread has already stored a larger value.
            // On failure compare_exchange_weak reloads most, so the loop ends once most is at
            // least now.
            while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
            }
            std::unique_lock<std::mutex> lock(mutex);
            ++callsByName[name];
            // Waits with the mutex released until release() sets open. The name was counted under
            // the same lock, so callsByName needs no other guard.
            opened.wait(lock, [this] { return open; });
            // running drops only after the wait ends, so while calls are held it equals the number
            // blocked at once.
            --running;
            return QStringLiteral("127.0.0.9");
        };
    }

    // open is set under the lock before notifying, so a waiter that checks the predicate cannot
    // miss the change. Once open, later calls return at once.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

// Only names that resolve or fail on this machine alone: no query may leave it.
class HostLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void nullName();
    void severalTogether();
    void answersComeOnTheOwnersThread();
    void slowLookUpsAreBounded();
    void nameLookedUpAgainOnceAnswered();
    void poolIsSmall();
};

void HostLookupTest::lookup_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("address");

    QTest::newRow("hosts file name") << QByteArray("localhost") << QStringLiteral("127.0.0.1");
    QTest::newRow("dotted quad") << QByteArray("127.0.0.2") << QStringLiteral("127.0.0.2");
    // 127.1 is the short numeric form, whose last part fills the remaining bytes, so it resolves
    // to 127.0.0.1.
    QTest::newRow("short numeric form") << QByteArray("127.1") << QStringLiteral("127.0.0.1");
    // Failures, each decided before any name server is asked.
    QTest::newRow("IPv6 literal has no IPv4 address") << QByteArray("::1") << QString();
    QTest::newRow("empty name") << QByteArray("") << QString();
    // A 70-character label exceeds the DNS limit of 63 per label, so the look-up fails without a
    // query.
    QTest::newRow("label too long for DNS")
        << QByteArray(70, 'a') + ".example" << QString();
}

void HostLookupTest::lookup()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, address);

    const QString result = hostlookup::lookupIPv4Address(host.constData());
    QCOMPARE(result, address);
    // QString equality treats null and empty as equal, so this line separately requires a failure
    // to be a null text and not an empty one.
    QCOMPARE(result.isNull(), address.isNull());
}

void HostLookupTest::nullName()
{
    QVERIFY(hostlookup::lookupIPv4Address(nullptr).isNull());
}

void HostLookupTest::severalTogether()
{
    // Each answer under its own name, each failure a null text.
    HostLookup lookups;
    QSignalSpy finished(&lookups, &HostLookup::finished);
    const QList<QByteArray> hosts{"localhost", QByteArray(70, 'a') + ".example", "127.0.0.2",
                                  "", "::1", "127.0.0.3"};
    for (const QByteArray &host : hosts)
        lookups.lookup(host);
    // The six names differ from one another and lookup() returns before any answer arrives, so
    // right after queuing all six are under way.
    QCOMPARE(lookups.underWay(), hosts.size());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), hosts.size(), kPatienceMs);

    QMap<QByteArray, QString> answers;
    // Answers may arrive in any order, so they are keyed by the name in the first signal argument.
    for (const QList<QVariant> &args : std::as_const(finished))
        answers.insert(args.at(0).toByteArray(), args.at(1).toString());
    QCOMPARE(answers.size(), hosts.size());
    QCOMPARE(answers.value("localhost"), QStringLiteral("127.0.0.1"));
    // value() with a non-null default tells a missing entry (which gives "x") apart from a null
    // answer.
    QVERIFY(answers.value(QByteArray(70, 'a') + ".example", QStringLiteral("x")).isNull());
    QCOMPARE(answers.value("127.0.0.2"), QStringLiteral("127.0.0.2"));
    QVERIFY(answers.value("", QStringLiteral("x")).isNull());
    QVERIFY(answers.value("::1", QStringLiteral("x")).isNull());
    QCOMPARE(answers.value("127.0.0.3"), QStringLiteral("127.0.0.3"));
    QCOMPARE(lookups.underWay(), 0);
}

void HostLookupTest::answersComeOnTheOwnersThread()
{
    HostLookup lookups;
    QThread *thread = nullptr;
    connect(&lookups, &HostLookup::finished, this,
            [&thread] { thread = QThread::currentThread(); }, Qt::DirectConnection);
    lookups.lookup("localhost");
    QTRY_VERIFY_WITH_TIMEOUT(thread, kPatienceMs);
    QCOMPARE(thread, QThread::currentThread());
}

void HostLookupTest::slowLookUpsAreBounded()
{
    SlowLookUp slow;
    const int before = threadsAlive();
    {
        HostLookup lookups(slow.function());
        // Its destruction waits for the look-ups: they end, also on failure.
        const auto opened = qScopeGuard([&slow] { slow.release(); });
        QSignalSpy finished(&lookups, &HostLookup::finished);

        // 20 passes asking for the same 10 slow names.
        for (int pass = 0; pass < 20; ++pass) {
            for (int i = 0; i < 10; ++i)
                lookups.lookup("slow" + QByteArray::number(i) + ".example");
        }
        // Waits until every worker thread is held in a blocked call.
        QTRY_VERIFY_WITH_TIMEOUT(slow.running.load() >= HostLookup::kMaxThreads, kPatienceMs);
        // 200 requests for 10 names leave only 10 under way, because a name already asked for is
        // not queued again.
        QCOMPARE(lookups.underWay(), 10);
        QVERIFY2(threadsAlive() <= before + HostLookup::kMaxThreads,
                 qPrintable(QString::number(threadsAlive() - before)));
        // Only kMaxThreads calls have started; the remaining names wait for a free thread.
        QCOMPARE(slow.calls.load(), HostLookup::kMaxThreads);

        // Once the name server answers, each name is answered once.
        slow.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 10, kPatienceMs);
        // After the release each of the 10 names reached the function exactly once, and at no
        // point did more than kMaxThreads run together.
        QCOMPARE(slow.calls.load(), 10);
        QCOMPARE(slow.mostRunning.load(), HostLookup::kMaxThreads);
        for (int count : std::as_const(slow.callsByName))
            QCOMPARE(count, 1);
        QCOMPARE(lookups.underWay(), 0);
        QVERIFY(threadsAlive() <= before + HostLookup::kMaxThreads);
    }
}

void HostLookupTest::nameLookedUpAgainOnceAnswered()
{
    SlowLookUp slow;
    // Released before use, so each call returns at once.
    slow.release();
    HostLookup lookups(slow.function());
    QSignalSpy finished(&lookups, &HostLookup::finished);
    lookups.lookup("again.example");
    // lookup() only starts the work; the name counts as under way until its answer has been
    // emitted.
    QVERIFY(lookups.isUnderWay("again.example"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kPatienceMs);
    QVERIFY(!lookups.isUnderWay("again.example"));
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("127.0.0.9"));

    // Answers are not kept: a host may have moved.
    lookups.lookup("again.example");
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kPatienceMs);
    // The second request calls the function again instead of reusing the first answer.
    QCOMPARE(slow.calls.load(), 2);
}

void HostLookupTest::poolIsSmall()
{
    // Pins the pool size to between 2 and 8 threads.
    QVERIFY(HostLookup::kMaxThreads >= 2);
    QVERIFY(HostLookup::kMaxThreads <= 8);
}

QUORVEL_TEST_MAIN(HostLookupTest)
#include "tst_hostlookup.moc"
