/*
 * Tests the Bonjour browser against a fake of the DNS-SD library that records each call, scripts
 * results and queues browse replies on a descriptor. Each test starts from a reset fake in init(),
 * and cleanup() checks that the fake counted no misuse. A test scripts the browse result, attaches
 * a Listener, starts browsing, queues replies, and lets deliverAll() hand them over through the
 * event loop. It then compares the emitted record lists and error codes, along with the fake's
 * counts of live and released references and of calls.
 */
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <memory>

#include "bonjourservicebrowser.h"
#include "fakednssd.h"
#include "patience.h"
#include "recordkeys.h"
#include "testmain.h"

using testsupport::keysOf;
using testsupport::kPatienceMs;
using testsupport::recordFor;

using fakednssd::RefKind;

namespace {

// Type and domain for replies queued directly; they carry the trailing dot the library reports,
// unlike the type given to browseForServiceType().
const QByteArray kType("_Quorvel._tcp.");
const QByteArray kDomain("local.");

// Listens to a browser the way the selection dialog does.
struct Listener
{
    // One entry per currentBonjourRecordsChanged emission, holding the keysOf() keys of the whole
    // list in its order, so a test can compare both content and sequence.
    QList<QStringList> notifications;
    QList<DNSServiceErrorType> errors;

    // Must be called before browsing: a failing browse emits its error before
    // browseForServiceType() returns, with no turn of the event loop, so a later connection would
    // miss it.
    void attach(BonjourServiceBrowser *browser)
    {
        QObject::connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged,
                         [this](const QList<BonjourRecord> &list) {
                             notifications << keysOf(list);
                         });
        QObject::connect(browser, &BonjourServiceBrowser::error,
                         [this](DNSServiceErrorType err) { errors << err; });
    }
};

// Lets the event loop hand every queued reply to the browser.
bool deliverAll()
{
    // Waits, up to kPatienceMs, until the fake has no undelivered browse reply; false means the
    // browser never read them all.
    if (!QTest::qWaitFor([] { return fakednssd::pendingBrowseReplies() == 0; }, kPatienceMs))
        return false;
    // A notification that should not come would have been handed over by
    // the same turn of the loop that took the last reply.
    QCoreApplication::processEvents();
    return true;
}

} // namespace

// Covers BonjourRecord decoding and equality, the start and teardown of a browse with its
// reference and notifier, and how sequences of replies turn into notifications and errors.
class BonjourServiceBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordDecodesUtf8();
    void recordEquality_data();
    void recordEquality();

    void browseStartsWithTheLibraryCall();
    void browseFailureEmitsErrorOnce();
    void descriptorFailureKeepsReference();
    void neverBrowsedCallsNothing();
    void destructorReleasesBrowse();

    void replies_data();
    void replies();
    void processingFailureKeepsBrowsing();
    void flappingLinkKeepsRecord();
};

// Without setBrowseResult() afterwards, the reset fake makes every browse fail, as with no daemon
// running.
void BonjourServiceBrowserTest::init()
{
    fakednssd::reset();
}

void BonjourServiceBrowserTest::cleanup()
{
    // Read before reset() so the count belongs to the test that just ran.
    QCOMPARE(fakednssd::misuses(), 0);
    fakednssd::reset();
}

void BonjourServiceBrowserTest::recordDecodesUtf8()
{
    // The name is passed as raw UTF-8 bytes, two of them for the ü, and must come out as one
    // character.
    const BonjourRecord record("Zeiterfassung B\xc3\xbcro", "_Quorvel._tcp.", "local.");
    QCOMPARE(record.serviceName, QStringLiteral(u"Zeiterfassung B\u00fcro"));
    QCOMPARE(record.registeredType, QStringLiteral("_Quorvel._tcp."));
    QCOMPARE(record.replyDomain, QStringLiteral("local."));
}

void BonjourServiceBrowserTest::recordEquality_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("equal");

    // Every other row changes one field of this triple, or none.
    const QStringList base{"Front Desk", "_Quorvel._tcp.", "local."};
    QTest::newRow("same") << base << base << true;
    QTest::newRow("name differs") << base << QStringList{"Back Desk", base[1], base[2]} << false;
    // Names compare case-sensitively.
    QTest::newRow("name differs in case")
        << base << QStringList{"front desk", base[1], base[2]} << false;
    QTest::newRow("type differs") << base << QStringList{base[0], "_other._tcp.", base[2]}
                                  << false;
    QTest::newRow("domain differs") << base << QStringList{base[0], base[1], "example.org."}
                                    << false;
    // Whitespace is not trimmed before comparing.
    QTest::newRow("trailing space") << base << QStringList{"Front Desk ", base[1], base[2]}
                                    << false;
}

void BonjourServiceBrowserTest::recordEquality()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, equal);

    // Named arrays keep the UTF-8 bytes alive while the records are built from their char
    // pointers.
    const QByteArray a0 = a[0].toUtf8(), a1 = a[1].toUtf8(), a2 = a[2].toUtf8();
    const QByteArray b0 = b[0].toUtf8(), b1 = b[1].toUtf8(), b2 = b[2].toUtf8();
    const BonjourRecord ra(a0.constData(), a1.constData(), a2.constData());
    const BonjourRecord rb(b0.constData(), b1.constData(), b2.constData());
    // Checked in both orders so that equality is shown to be symmetric.
    QCOMPARE(ra == rb, equal);
    QCOMPARE(rb == ra, equal);
}

void BonjourServiceBrowserTest::browseStartsWithTheLibraryCall()
{
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    BonjourServiceBrowser browser(nullptr);
    Listener listener;
    listener.attach(&browser);

    browser.browseForServiceType(QStringLiteral("_Quorvel._tcp"));

    // Exactly one browse call: no flags, any interface, the type as given, a null domain so the
    // default is used, and a callback.
    QCOMPARE(fakednssd::browseCalls().size(), 1);
    const fakednssd::BrowseCall call = fakednssd::browseCalls().first();
    QCOMPARE(call.flags, DNSServiceFlags(0));
    QCOMPARE(call.interfaceIndex, uint32_t(kDNSServiceInterfaceIndexAny));
    QCOMPARE(call.regType, QByteArray("_Quorvel._tcp"));
    QVERIFY(call.domainIsNull);
    QVERIFY(call.hasCallback);
    // The browser passes itself as the context, which is how a reply reaches the right browser.
    QCOMPARE(call.context, static_cast<void *>(&browser));

    // A single read notifier, owned by the browser, watches the reference's descriptor; it must be
    // enabled for replies to arrive.
    const auto notifiers = browser.findChildren<QSocketNotifier *>();
    QCOMPARE(notifiers.size(), 1);
    QCOMPARE(notifiers.first()->type(), QSocketNotifier::Read);
    QVERIFY(notifiers.first()->isEnabled());
    QVERIFY(listener.errors.isEmpty());
    // Nothing announced yet: no notification either.
    QCoreApplication::processEvents();
    QVERIFY(listener.notifications.isEmpty());
}

void BonjourServiceBrowserTest::browseFailureEmitsErrorOnce()
{
    // Unscripted, the browse fails as it does with no daemon running.
    BonjourServiceBrowser *browser = new BonjourServiceBrowser(nullptr);
    Listener listener;
    listener.attach(browser);

    browser->browseForServiceType(QStringLiteral("_Quorvel._tcp"));

    // Exactly one error, carrying the fake's no-daemon code, and no notifier is created.
    QCOMPARE(listener.errors, QList<DNSServiceErrorType>{fakednssd::kNoDaemonError});
    QVERIFY(browser->findChildren<QSocketNotifier *>().isEmpty());
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 0);
    QCoreApplication::processEvents();
    QVERIFY(listener.notifications.isEmpty());

    // The fake's call count just before deletion.
    const int callsBefore = fakednssd::totalCalls();
    delete browser;
    // Nothing to release: the failed call handed out no reference.
    QCOMPARE(fakednssd::totalCalls(), callsBefore);
}

void BonjourServiceBrowserTest::descriptorFailureKeepsReference()
{
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    // The browse succeeds but reading its descriptor fails, so the browser has a live reference
    // and nothing to watch.
    fakednssd::setSockFDFails(RefKind::Browse, true);
    auto browser = std::make_unique<BonjourServiceBrowser>(nullptr);
    Listener listener;
    listener.attach(browser.get());

    browser->browseForServiceType(QStringLiteral("_Quorvel._tcp"));

    // The descriptor failure is reported as kDNSServiceErr_Invalid, while the reference stays
    // live.
    QCOMPARE(listener.errors, QList<DNSServiceErrorType>{kDNSServiceErr_Invalid});
    QVERIFY(browser->findChildren<QSocketNotifier *>().isEmpty());
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 1);

    // Replies wait on the descriptor, but nobody watches it.
    QVERIFY(fakednssd::browseReply(kDNSServiceFlagsAdd, "A", kType, kDomain));
    QCoreApplication::processEvents();
    QVERIFY(listener.notifications.isEmpty());
    // No notifier means the library is never asked to process results.
    QCOMPARE(fakednssd::processCalls(), 0);

    // Destroying the browser releases the kept reference exactly once.
    browser.reset();
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 0);
    QCOMPARE(fakednssd::releasedRefs(RefKind::Browse), 1);
}

void BonjourServiceBrowserTest::neverBrowsedCallsNothing()
{
    {
        // Built and destroyed without browsing: the library is never touched.
        BonjourServiceBrowser browser(nullptr);
    }
    QCOMPARE(fakednssd::totalCalls(), 0);
}

void BonjourServiceBrowserTest::destructorReleasesBrowse()
{
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    QObject parent;
    // Deleting a child directly also removes it from its parent, so the parent's later destruction
    // does not delete it again.
    auto *browser = new BonjourServiceBrowser(&parent);
    browser->browseForServiceType(QStringLiteral("_Quorvel._tcp"));
    // One delivered reply puts the reference into use before teardown.
    QVERIFY(fakednssd::browseReply(kDNSServiceFlagsAdd, "A", kType, kDomain));
    QVERIFY(deliverAll());
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 1);

    // Owned by its parent, as the dialog owns it.
    delete browser;
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 0);
    QCOMPARE(fakednssd::releasedRefs(RefKind::Browse), 1);
}

// Each step is one or more browse replies, separated by spaces, that wait on
// the descriptor together before the event loop hands them over: "+A" adds
// A, "-A" removes it, a trailing "*" sets "more coming", "!A" is an add
// reply that carries an error code; "#n" after the record gives the
// interface index it is seen on (0 without).
void BonjourServiceBrowserTest::replies_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QStringList>>("notifications");
    QTest::addColumn<int>("errors");

    using L = QList<QStringList>;
    QTest::newRow("one add") << QStringList{"+A"} << L{{"A"}} << 0;
    // With "more coming" on every reply but the last, the three adds yield a single notification.
    QTest::newRow("batch notifies once with the whole list")
        << QStringList{"+A*", "+B*", "+C"} << L{{"A", "B", "C"}} << 0;
    QTest::newRow("order of first announcement")
        << QStringList{"+B*", "+A*", "+B"} << L{{"B", "A"}} << 0;
    // One instance seen on two interfaces is listed once.
    QTest::newRow("same instance on two interfaces")
        << QStringList{"+A#1*", "+A#2"} << L{{"A"}} << 0;
    // An add of a record already listed still notifies, with an unchanged list.
    QTest::newRow("repeated add still notifies")
        << QStringList{"+A", "+A"} << L{{"A"}, {"A"}} << 0;
    QTest::newRow("removal") << QStringList{"+A*", "+B", "-A"} << L{{"A", "B"}, {"B"}} << 0;
    // Seen on interfaces 1 and 2; losing 2 leaves it listed through 1.
    QTest::newRow("removal while still seen on another interface")
        << QStringList{"+A#1*", "+A#2", "-A#2"} << L{{"A"}, {"A"}} << 0;
    QTest::newRow("removal from every interface")
        << QStringList{"+A#1 +A#2", "-A#1", "-A#2"} << L{{"A"}, {"A"}, {}} << 0;
    QTest::newRow("either interface may go first")
        << QStringList{"+A#1 +A#2", "-A#2", "-A#1"} << L{{"A"}, {"A"}, {}} << 0;
    // Traced: after the first step A is on 1 and 2; "-A#2" leaves it on 1, "+A#2" brings 2 back,
    // the removal and add waiting together leave 1 and 2, "-A#1" leaves 2, and only the final
    // "-A#2" empties the list.
    QTest::newRow("link going down and up")
        << QStringList{"+A#1 +A#2", "-A#2", "+A#2", "-A#2 +A#2", "-A#1", "-A#2"}
        << L{{"A"}, {"A"}, {"A"}, {"A"}, {"A"}, {}} << 0;
    // Two adds on one interface need two removals there.
    QTest::newRow("two announcements on one interface")
        << QStringList{"+A#1 +A#1", "-A#1", "-A#1"} << L{{"A"}, {"A"}, {}} << 0;
    // A removal on an interface the record was never seen on leaves it listed, yet still notifies.
    QTest::newRow("removal on an interface never seen")
        << QStringList{"+A#1", "-A#3", "-A#1"} << L{{"A"}, {"A"}, {}} << 0;
    QTest::newRow("removal of unknown record on an interface")
        << QStringList{"+A#1", "-A#1", "-A#1"} << L{{"A"}, {}, {}} << 0;
    // While A is still seen on interface 1, it keeps its place ahead of B.
    QTest::newRow("place kept while one interface flaps")
        << QStringList{"+A#1 +B#1", "+A#2", "-A#2", "-A#1"}
        << L{{"A", "B"}, {"A", "B"}, {"A", "B"}, {"B"}} << 0;
    // After it vanished from every interface, a new add puts A at the end of the list.
    QTest::newRow("gone from all, then back: listed last")
        << QStringList{"+A#1 +B#1", "-A#1", "+A#2"} << L{{"A", "B"}, {"B"}, {"B", "A"}} << 0;
    // Each record counts its own interfaces: B on interface 2 gives A nothing to remove there, and
    // A on interface 1 gives B nothing either.
    QTest::newRow("interfaces counted per record")
        << QStringList{"+A#1 +B#2", "-A#2", "-B#1"} << L{{"A", "B"}, {"A", "B"}, {"A", "B"}}
        << 0;
    QTest::newRow("removal of unknown record still notifies")
        << QStringList{"+A", "-B"} << L{{"A"}, {"A"}} << 0;
    QTest::newRow("last removal notifies empty list")
        << QStringList{"+A", "-A"} << L{{"A"}, {}} << 0;
    // A batch notifies only its final state, so the removed A never shows.
    QTest::newRow("batch ending in removal")
        << QStringList{"+A*", "+B*", "-A"} << L{{"B"}} << 0;
    QTest::newRow("name case makes a distinct record")
        << QStringList{"+Desk*", "+desk"} << L{{"Desk", "desk"}} << 0;
    // The same name in another domain is another record.
    QTest::newRow("domain makes a distinct record")
        << QStringList{"+A*", "+A@example.org."} << L{{"A", "A@example.org."}} << 0;
    QTest::newRow("removal in one domain only")
        << QStringList{"+A*", "+A@example.org.", "-A@example.org."}
        << L{{"A", "A@example.org."}, {"A"}} << 0;
    // The error reply is reported but neither adds B nor notifies on its own; C's add then
    // notifies.
    QTest::newRow("error reply changes nothing and does not notify")
        << QStringList{"+A", "!B", "+C"} << L{{"A"}, {"A", "C"}} << 1;
    QTest::newRow("error reply inside a batch")
        << QStringList{"+A*", "!B", "+C"} << L{{"A", "C"}} << 1;
    QTest::newRow("error reply alone") << QStringList{"!A"} << L{} << 1;
    // "More coming" is still set on the last reply delivered, so nothing is notified.
    QTest::newRow("unfinished batch does not notify") << QStringList{"+A*", "+B*"} << L{} << 0;
    // What a daemon that never sets "more coming" sends when several
    // services appear at once.
    QTest::newRow("replies waiting together are one batch")
        << QStringList{"+A +B +C"} << L{{"A", "B", "C"}} << 0;
    // Replies read in one turn notify once, and a later turn notifies again.
    QTest::newRow("waiting together, then apart")
        << QStringList{"+A +B", "+C"} << L{{"A", "B"}, {"A", "B", "C"}} << 0;
    QTest::newRow("waiting batch ending in removal")
        << QStringList{"+A +B -A"} << L{{"B"}} << 0;
    QTest::newRow("waiting batch after more coming")
        << QStringList{"+A*", "+B +C"} << L{{"A", "B", "C"}} << 0;
    // Although the waiting replies end, the last one says "more coming", so the notification waits
    // until C arrives.
    QTest::newRow("waiting batch whose last says more coming waits for it")
        << QStringList{"+A +B*", "+C"} << L{{"A", "B", "C"}} << 0;
    QTest::newRow("error reply inside a waiting batch")
        << QStringList{"+A !B +C"} << L{{"A", "C"}} << 1;
    // Two error replies in one turn give two error signals and no notification.
    QTest::newRow("waiting error reply alone") << QStringList{"!A !B"} << L{} << 2;
}

void BonjourServiceBrowserTest::replies()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QStringList>, notifications);
    QFETCH(int, errors);

    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    BonjourServiceBrowser browser(nullptr);
    Listener listener;
    listener.attach(&browser);
    browser.browseForServiceType(QStringLiteral("_Quorvel._tcp"));

    // Error code carried by every "!" reply; the expected errors are that many copies of it.
    const DNSServiceErrorType replyError = kDNSServiceErr_NoSuchName;
    for (const QString &together : steps) {
        // Every token of a step is queued before deliverAll(), so the replies of one step wait on
        // the descriptor together.
        for (QString step : together.split(QLatin1Char(' '))) {
            DNSServiceFlags flags = 0;
            // The "*" mark is stripped first so that what remains is the operator, the key and an
            // optional "#n".
            if (step.endsWith(QLatin1Char('*'))) {
                flags |= kDNSServiceFlagsMoreComing;
                step.chop(1);
            }
            const QChar op = step.at(0);
            // Both "+" and "!" are adds; only "-" leaves out the Add flag.
            if (op != QLatin1Char('-'))
                flags |= kDNSServiceFlagsAdd;
            // Drops the operator and splits off the interface; for example "+A#2*" gives the flags
            // Add and MoreComing, the key "A" and interface 2, while "+A" gives interface 0.
            const QStringList onInterface = step.mid(1).split(QLatin1Char('#'));
            const uint32_t interfaceIndex = onInterface.value(1, QStringLiteral("0")).toUInt();
            const BonjourRecord r = recordFor(onInterface.at(0));
            // A "!" reply carries replyError; every other reply carries no error.
            QVERIFY(fakednssd::browseReply(
                flags, r.serviceName.toUtf8(), r.registeredType.toUtf8(), r.replyDomain.toUtf8(),
                op == QLatin1Char('!') ? replyError : kDNSServiceErr_NoError, interfaceIndex));
        }
        // One delivery per step, so each step is one turn of the browser's reading.
        QVERIFY(deliverAll());
    }

    QCOMPARE(listener.notifications, notifications);
    // Builds the list of `errors` copies of replyError.
    QCOMPARE(listener.errors, QList<DNSServiceErrorType>(errors, replyError));
}

void BonjourServiceBrowserTest::processingFailureKeepsBrowsing()
{
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    BonjourServiceBrowser browser(nullptr);
    Listener listener;
    listener.attach(&browser);
    browser.browseForServiceType(QStringLiteral("_Quorvel._tcp"));

    // The next processing call fails with BadState, which tests that a failed step neither stops
    // the browse nor loses the queued reply.
    fakednssd::failNextBrowseProcess(kDNSServiceErr_BadState);
    QVERIFY(fakednssd::browseReply(kDNSServiceFlagsAdd, "A", kType, kDomain));
    QVERIFY(deliverAll());

    // The failed step reports its code; the next readable event goes on.
    QCOMPARE(listener.errors, QList<DNSServiceErrorType>{kDNSServiceErr_BadState});
    // The reply that waited through the failed step is still delivered on a later readable event.
    QCOMPARE(listener.notifications, QList<QStringList>{{"A"}});
    // The reference and its notifier survive the error.
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 1);
    QCOMPARE(browser.findChildren<QSocketNotifier *>().size(), 1);
}

void BonjourServiceBrowserTest::flappingLinkKeepsRecord()
{
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    BonjourServiceBrowser browser(nullptr);
    Listener listener;
    listener.attach(&browser);
    browser.browseForServiceType(QStringLiteral("_Quorvel._tcp"));

    // On loopback (1) throughout; the second link (2) goes down and up, its
    // replies sometimes read one at a time, sometimes together.
    QVERIFY(fakednssd::browseReply(kDNSServiceFlagsAdd, "Twin", kType, kDomain,
                                   kDNSServiceErr_NoError, 1));
    QVERIFY(deliverAll());
    for (int round = 0; round < 50; ++round) {
        QVERIFY(fakednssd::browseReply(kDNSServiceFlagsAdd, "Twin", kType, kDomain,
                                       kDNSServiceErr_NoError, 2));
        // On odd rounds the add on interface 2 is delivered alone; on even rounds the add and the
        // removal wait together and are read in one turn.
        if (round % 2)
            QVERIFY(deliverAll());
        QVERIFY(fakednssd::browseReply(0, "Twin", kType, kDomain, kDNSServiceErr_NoError, 2));
        QVERIFY(deliverAll());
    }
    // The first add plus at least one delivery per round gives at least 51 notifications.
    QVERIFY(listener.notifications.size() >= 51);
    // Every notification still lists Twin: no round made it vanish, even briefly.
    for (const QStringList &list : std::as_const(listener.notifications))
        QCOMPARE(list, QStringList{"Twin"});

    // Gone from loopback too: gone.
    QVERIFY(fakednssd::browseReply(0, "Twin", kType, kDomain, kDNSServiceErr_NoError, 1));
    QVERIFY(deliverAll());
    QCOMPARE(listener.notifications.last(), QStringList());
    QVERIFY(listener.errors.isEmpty());
}

QUORVEL_TEST_MAIN(BonjourServiceBrowserTest)
#include "tst_bonjourservicebrowser.moc"
