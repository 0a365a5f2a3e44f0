/*
 * Checks serverSelector, the dialog that browses for _Quorvel._tcp services, resolves each found
 * name to an address and port, lists them, and reports a confirmed listed or manually typed server
 * through serverSelected. Every DNS-SD call goes to fakednssd, which records each call, counts
 * live and released refs and misuses, and replays scripted browse and resolve replies; init resets
 * it, and cleanup fails any test that leaves a resolve ref open or misused the API. Helpers post
 * browse replies, wait for the resolver to settle, and click entries and buttons as a user would.
 * The tests cover the generated form, listing order, failed, slow and late resolves, the bounds
 * that keep the event loop free, and how clicks, double-clicks, OK and Cancel pick and confirm.
 */
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "bonjourservicebrowser.h"
#include "discoverybounds.h"
#include "fakednssd.h"
#include "hostlookup.h"
#include "modalboxes.h"
#include "patience.h"
#include "serverselector.h"
#include "serviceresolver.h"
#include "stallwatch.h"
#include "testmain.h"
#include "serverselectorform.h"

using testsupport::kPatienceMs;
using testsupport::StallWatch;

using fakednssd::RefKind;

namespace {

// Type and domain as browse replies carry them, with the trailing dot;
// constructorSelectsBrowseAndStartsBrowsing checks that the browse call itself passes the type
// without it.
const QByteArray kType("_Quorvel._tcp.");
const QByteArray kDomain("local.");
// The event loop is never held longer than this by discovery.
constexpr qint64 kLongestStretchMs = 50;

// Fails inside the resolver library itself, so no name server is asked.
const QByteArray kUnknownHost = QByteArray(70, 'x') + ".example";

fakednssd::ResolveScript failingProcessing()
{
    // A normal answer whose processing step is scripted to fail with kDNSServiceErr_Unknown, so
    // the reply itself never yields an address.
    fakednssd::ResolveScript script = fakednssd::answer("127.0.0.1", 6002);
    script.processError = kDNSServiceErr_Unknown;
    return script;
}

// Records every serverSelected of one dialog.
struct Selections
{
    // Kept in step: the n-th server arrived together with the n-th window pointer.
    QList<serverInfo> servers;
    QList<QDialog *> windows;

    void attach(serverSelector *dialog)
    {
        // Connected without a context object, so it records every emission for as long as the
        // dialog lives.
        QObject::connect(dialog, &serverSelector::serverSelected,
                         [this](serverInfo server, QDialog *window) {
                             servers << server;
                             windows << window;
                         });
    }
};

template<typename T>
T *child(QObject *dialog, const char *name)
{
    // Finds the child by object name; callers use the result directly, so a renamed widget shows
    // up as a crash in the test.
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

QListWidget *serverList(QObject *dialog)
{
    return child<QListWidget>(dialog, "lwServers");
}

QStringList entryNames(QObject *dialog)
{
    // Texts in row order, so comparing against a QStringList also checks the order of the entries.
    QStringList names;
    QListWidget *list = serverList(dialog);
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    return names;
}

// One browse reply; "more coming" on all but the last of a batch.
bool post(bool add, const QByteArray &name, bool moreComing = false,
          const QByteArray &domain = kDomain)
{
    // Add marks an announcement and its absence a removal; MoreComing tells the browser another
    // reply follows, so a batch is posted with it on every reply except the last.
    DNSServiceFlags flags = 0;
    if (add)
        flags |= kDNSServiceFlagsAdd;
    if (moreComing)
        flags |= kDNSServiceFlagsMoreComing;
    return fakednssd::browseReply(flags, name, kType, domain);
}

// Resolves and look-ups still under way in every dialog.
int resolvesPending()
{
    // Sums pending() over the ServiceResolver children of every top-level widget, so it counts
    // work in all open dialogs, not just the one under test.
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        for (ServiceResolver *resolver : w->findChildren<ServiceResolver *>())
            n += resolver->pending();
    }
    return n;
}

// Lets the browser take every queued reply, and the dialog resolve and look
// up each host, as the event loop hands over their answers.
bool settle()
{
    // The three waits run in order: browse replies taken, resolver work ended, resolve refs
    // released; any one timing out after kPatienceMs makes the caller's QVERIFY fail.
    if (!QTest::qWaitFor([] { return fakednssd::pendingBrowseReplies() == 0; }, kPatienceMs))
        return false;
    if (!QTest::qWaitFor([] { return resolvesPending() == 0; }, kPatienceMs))
        return false;
    if (!QTest::qWaitFor([] { return fakednssd::liveRefs(RefKind::Resolve) == 0; }, kPatienceMs))
        return false;
    // One more round of events before the caller reads the list.
    QCoreApplication::processEvents();
    return true;
}

// A service that the browse finds and whose resolve answers `host` and `port`.
struct Service
{
    QByteArray name;
    QByteArray host;
    // Port as the resolve answer will carry it.
    uint16_t port;
};

// Scripts each service's resolve, then posts them as one batch, in order,
// and lets the dialog list them.
bool listed(const QList<Service> &services)
{
    // Resolves are scripted before any browse reply is posted, because the dialog may start
    // resolving as soon as it takes a reply.
    for (const Service &service : services)
        fakednssd::scriptResolve(service.name, kType, kDomain,
                                 fakednssd::answer(service.host, service.port));
    for (int i = 0; i < services.size(); ++i) {
        // For three services the first two are posted with MoreComing and the third without, since
        // i + 1 < size holds only for i = 0 and 1.
        if (!post(true, services.at(i).name, i + 1 < services.size()))
            return false;
    }
    return settle();
}

// Shows the dialog and records every choice it confirms from then on.
bool shownRecording(serverSelector *dialog, Selections &selections)
{
    dialog->show();
    // The recorder is attached only once the window is exposed, so nothing emitted while showing
    // is counted.
    if (!QTest::qWaitForWindowExposed(dialog, kPatienceMs))
        return false;
    selections.attach(dialog);
    return true;
}

// Only the pass itself: the browse replies taken, the event loop free again.
bool passDone()
{
    // Unlike settle it does not wait for resolves, for tests that need a resolve still running
    // afterwards.
    if (!QTest::qWaitFor([] { return fakednssd::pendingBrowseReplies() == 0; }, kPatienceMs))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// The application's host look-ups, with one host whose look-up hangs as
// getaddrinfo does when no name server answers; the others are looked up
// as usual. Should anything wait for it on the GUI thread, it ends by
// itself after a while, so that shows as a stretch, not as a hung test.
class HangingLookUp
{
public:
    // Installs a look-up function on the shared HostLookup: every other name goes to
    // lookupIPv4Address, while the hanging host blocks until open is set or kHangsForMs runs out
    // and then returns an empty string.
    explicit HangingLookUp(const QByteArray &host) : state(std::make_shared<State>())
    {
        // The lambda holds its own share of State, so a look-up still waiting when this object is
        // destroyed keeps its mutex and condition variable alive.
        HostLookup::shared().setLookUp([host, state = state](const QByteArray &name) {
            if (name != host)
                return hostlookup::lookupIPv4Address(name.constData());
            std::unique_lock<std::mutex> lock(state->mutex);
            state->opened.wait_for(lock, std::chrono::milliseconds(kHangsForMs),
                                   [&state] { return state->open; });
            return QString();
        });
    }

    ~HangingLookUp()
    {
        {
            // open is set under the mutex before notify_all, so a waiter cannot miss the wake-up
            // between checking open and going to sleep.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->open = true;
        }
        state->opened.notify_all();
        (void)QTest::qWaitFor([] { return HostLookup::shared().underWay() == 0; }, kPatienceMs);
        HostLookup::shared().setLookUp(HostLookup::defaultLookUp());
    }

private:
    // Long enough that a wait for it on the GUI thread would show as a long stretch in StallWatch.
    static constexpr int kHangsForMs = 5000;
    struct State
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state;
};

bool postOn(uint32_t interfaceIndex, bool add, const QByteArray &name)
{
    // The interface index lets one name be announced and withdrawn separately on several links.
    return fakednssd::browseReply(add ? kDNSServiceFlagsAdd : 0, name, kType, kDomain,
                                  kDNSServiceErr_NoError, interfaceIndex);
}

void clickEntry(QListWidget *list, int row, bool twice = false)
{
    // Aims at the centre of the entry's rectangle inside the viewport, where the view takes mouse
    // events.
    const QPoint pos = list->visualItemRect(list->item(row)).center();
    // A double-click reaches the view as a click followed by the double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pos);
}

void clickButton(QObject *dialog, QDialogButtonBox::StandardButton which)
{
    // Presses the standard button of the dialog's own button box, as the user would.
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

} // namespace

class ServerSelectorTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formTree();
    void formConnectsCancelOnly();
    void constructorSelectsBrowseAndStartsBrowsing();
    void worksWithoutDaemon();

    void listsResolvedServer_data();
    void listsResolvedServer();
    void listsInOrderOfRecords();
    void failedResolveGivesNoEntry_data();
    void failedResolveGivesNoEntry();
    void silentServiceGivesNoEntry();
    void lateReplyWithinBound();
    void slowReplyIsTakenFromTheEventLoop();
    void lateReplyIsTakenWhenItComes();
    void lateRepliesArrivingTogether();
    void resolveUnderWayEndsWithItsRecordOrDialog_data();
    void resolveUnderWayEndsWithItsRecordOrDialog();
    void resolveWithoutDescriptorGivesNoEntry();
    void replyAfterLibraryTraffic();
    void onlyFirstReplyCounts();
    void sameNameResolvedUntilListed_data();
    void sameNameResolvedUntilListed();
    void rebuildKeepsAnswers();
    void failedNameIsNotRetriedAtEveryRebuild_data();
    void failedNameIsNotRetriedAtEveryRebuild();
    void resolvesOfOnePassRunTogether();
    void boundsFitALocalNetwork();
    void eventLoopStaysFree_data();
    void eventLoopStaysFree();
    void hangingLookUpIsGivenUp();
    void twinStaysListedWhileOneLinkFlaps();

    void clickThenOkEmitsEntry();
    void doubleClickConfirmsAtOnce();
    void invalidIndexKeepsChoice();
    void okWithoutChoiceShowsBox();
    void manualOk_data();
    void manualOk();
    void manualEmptyShowsBoxAndReplacesChoice();
    void choiceSurvivesRebuild();
    void choiceSurvivesEmptyList();
    void manualChoiceRepeatedFromBrowseTab();
    void cancelHidesWithoutEmitting();
    void cancelEndsModalRun();
    void receiverHidingEndsModalRun();
    void destructionEndsBrowse();

private:
    std::unique_ptr<serverSelector> browsingDialog();
};

void ServerSelectorTest::init()
{
    // Every test starts from empty scripts, counters and call records.
    fakednssd::reset();
}

void ServerSelectorTest::cleanup()
{
    // Any misuse of the DNS-SD API or any resolve ref left open fails the test that caused it,
    // before the state is wiped.
    QCOMPARE(fakednssd::misuses(), 0);
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 0);
    fakednssd::reset();
}

std::unique_ptr<serverSelector> ServerSelectorTest::browsingDialog()
{
    // The browse result must be scripted before construction, because the constructor starts
    // browsing; left unscripted, the browse fails as in worksWithoutDaemon.
    fakednssd::setBrowseResult(kDNSServiceErr_NoError);
    return std::make_unique<serverSelector>(nullptr);
}

void ServerSelectorTest::formTree()
{
    QDialog dialog;
    Ui_serverSelector ui;
    ui.setupUi(&dialog);

    QCOMPARE(dialog.objectName(), QStringLiteral("serverSelector"));
    // Sizes, texts and the layout tree are compared with the generated form, so a change to the
    // form file shows up here first.
    QCOMPARE(dialog.size(), QSize(372, 296));
    QCOMPARE(dialog.minimumSize(), QSize(0, 0));
    QCOMPARE(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Quorvel Server Selection"));

    QCOMPARE(dialog.layout(), ui.verticalLayout_2);
    QCOMPARE(ui.verticalLayout_2->objectName(), QStringLiteral("verticalLayout_2"));
    QCOMPARE(ui.verticalLayout_2->count(), 3);
    QCOMPARE(ui.verticalLayout_2->itemAt(0)->widget(), ui.label_3);
    QCOMPARE(ui.verticalLayout_2->itemAt(1)->widget(), ui.twSelectionType);
    QCOMPARE(ui.verticalLayout_2->itemAt(2)->widget(), ui.buttonBox);

    QCOMPARE(ui.label_3->text(), QStringLiteral("Please Choose a Quorvel Server to connect to"));
    QCOMPARE(ui.label_3->alignment(), Qt::AlignJustify | Qt::AlignVCenter);
    QVERIFY(ui.label_3->wordWrap());

    QCOMPARE(ui.twSelectionType->count(), 2);
    QCOMPARE(ui.twSelectionType->widget(0), ui.Browse);
    QCOMPARE(ui.Browse->objectName(), QStringLiteral("Browse"));
    QCOMPARE(ui.twSelectionType->tabText(0), QStringLiteral("Browse"));
    QCOMPARE(ui.twSelectionType->widget(1), ui.tab_2);
    QCOMPARE(ui.tab_2->objectName(), QStringLiteral("tab_2"));
    QCOMPARE(ui.twSelectionType->tabText(1), QStringLiteral("Manual"));
    // The form leaves the Manual tab selected; the dialog changes that.
    QCOMPARE(ui.twSelectionType->currentIndex(), 1);

    QCOMPARE(ui.Browse->layout(), ui.verticalLayout_3);
    QCOMPARE(ui.verticalLayout_3->count(), 2);
    QCOMPARE(ui.verticalLayout_3->itemAt(0)->widget(), ui.label);
    QCOMPARE(ui.verticalLayout_3->itemAt(1)->widget(), ui.lwServers);
    QCOMPARE(ui.label->text(), QStringLiteral("Detected Quorvel Servers"));
    QCOMPARE(ui.lwServers->objectName(), QStringLiteral("lwServers"));

    QCOMPARE(ui.tab_2->layout(), ui.verticalLayout_5);
    QCOMPARE(ui.verticalLayout_5->count(), 2);
    QCOMPARE(ui.verticalLayout_5->itemAt(0)->layout(), ui.horizontalLayout);
    QSpacerItem *spacer = ui.verticalLayout_5->itemAt(1)->spacerItem();
    QVERIFY(spacer);
    // The spacer below the manual fields only takes up spare height: Minimum across, Expanding
    // down.
    QCOMPARE(spacer->sizeHint(), QSize(20, 40));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    QCOMPARE(ui.horizontalLayout->count(), 2);
    QCOMPARE(ui.horizontalLayout->itemAt(0)->layout(), ui.verticalLayout_4);
    QCOMPARE(ui.horizontalLayout->itemAt(1)->layout(), ui.verticalLayout);
    QCOMPARE(ui.verticalLayout_4->itemAt(0)->widget(), ui.label_2);
    QCOMPARE(ui.verticalLayout_4->itemAt(1)->widget(), ui.leManualEntry);
    QCOMPARE(ui.verticalLayout->itemAt(0)->widget(), ui.label_4);
    QCOMPARE(ui.verticalLayout->itemAt(1)->widget(), ui.sbPortNumber);
    QCOMPARE(ui.label_2->text(), QStringLiteral("Hostname or IP:"));
    QCOMPARE(ui.label_4->text(), QStringLiteral("Port:"));
    QCOMPARE(ui.leManualEntry->text(), QString());
    QVERIFY(!ui.label_2->buddy());
    QVERIFY(!ui.label_4->buddy());

    // Port range 1024 to 65535 with 52284 by default; that default is what a manual choice carries
    // when the port is left untouched.
    QCOMPARE(ui.sbPortNumber->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(ui.sbPortNumber->minimum(), 1024);
    QCOMPARE(ui.sbPortNumber->maximum(), 65535);
    QCOMPARE(ui.sbPortNumber->value(), 52284);

    QCOMPARE(ui.buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(ui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void ServerSelectorTest::formConnectsCancelOnly()
{
    QDialog dialog;
    Ui_serverSelector ui;
    ui.setupUi(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));

    // OK is left to the dialog's own handler: the form does not accept.
    ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // Setting the result to -1 first proves that Rejected afterwards comes from the Cancel click
    // and is not left over from before.
    dialog.setResult(-1);
    ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void ServerSelectorTest::constructorSelectsBrowseAndStartsBrowsing()
{
    auto dialog = browsingDialog();

    QCOMPARE(child<QTabWidget>(dialog.get(), "twSelectionType")->currentIndex(), 0);
    QVERIFY(!dialog->isVisible());
    QVERIFY(dialog->isWindow());

    QCOMPARE(fakednssd::browseCalls().size(), 1);
    const fakednssd::BrowseCall call = fakednssd::browseCalls().first();
    QCOMPARE(call.regType, QByteArray("_Quorvel._tcp"));
    // A null domain asks for the service in every domain; interface index 0 means all interfaces.
    QVERIFY(call.domainIsNull);
    QCOMPARE(call.interfaceIndex, uint32_t(0));
    auto *browser = dialog->findChild<BonjourServiceBrowser *>();
    QVERIFY(browser);
    QCOMPARE(browser->parent(), dialog.get());
    // The browser is passed as the callback context, so replies reach that object, which the
    // dialog owns as a child.
    QCOMPARE(call.context, static_cast<void *>(browser));
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 1);
    QCOMPARE(serverList(dialog.get())->count(), 0);
}

void ServerSelectorTest::worksWithoutDaemon()
{
    // Unscripted, the browse fails as with no daemon running.
    auto dialog = std::make_unique<serverSelector>(nullptr);
    Selections selections;
    selections.attach(dialog.get());
    // The failed browse leaves no browse ref open and no entries, yet the Manual tab still
    // confirms a server.
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 0);
    QCOMPARE(serverList(dialog.get())->count(), 0);

    child<QTabWidget>(dialog.get(), "twSelectionType")->setCurrentIndex(1);
    child<QLineEdit>(dialog.get(), "leManualEntry")->setText(QStringLiteral("localhost"));
    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().address, QStringLiteral("localhost"));

    const int calls = fakednssd::totalCalls();
    dialog.reset();
    // Destroying the dialog makes no DNS-SD call at all, because there is no browse ref to
    // release.
    QCOMPARE(fakednssd::totalCalls(), calls);
}

void ServerSelectorTest::listsResolvedServer_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");

    QTest::newRow("default port") << QByteArray("127.0.0.1") << 52284 << "127.0.0.1";
    // 258 is 0x0102, whose two bytes differ, so a port read in the wrong byte order would show as
    // another number.
    QTest::newRow("bytes differ") << QByteArray("127.0.0.2") << 258 << "127.0.0.2";
    // 40000 is above 32767, so a port held in a signed 16-bit value would come out negative.
    QTest::newRow("above signed 16 bits") << QByteArray("127.0.0.1") << 40000 << "127.0.0.1";
    QTest::newRow("highest port") << QByteArray("127.0.0.1") << 65535 << "127.0.0.1";
    // A host name is looked up to an IPv4 address, and the entry stores the address, not the name.
    QTest::newRow("host name") << QByteArray("localhost") << 1 << "127.0.0.1";
}

void ServerSelectorTest::listsResolvedServer()
{
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(QString, address);

    auto dialog = browsingDialog();
    QVERIFY(listed({{"Front Desk", host, uint16_t(port)}}));

    QListWidget *list = serverList(dialog.get());
    QCOMPARE(list->count(), 1);
    QListWidgetItem *item = list->item(0);
    QCOMPARE(item->text(), QStringLiteral("Front Desk"));
    // Each entry holds the address under Qt::UserRole and the port as an int under Qt::UserRole +
    // 1.
    QCOMPARE(item->data(Qt::UserRole), QVariant(address));
    const QVariant portData = item->data(Qt::UserRole + 1);
    QCOMPARE(portData.typeId(), int(QMetaType::Int));
    QCOMPARE(portData.toInt(), port);

    QCOMPARE(fakednssd::resolveCalls().size(), 1);
    const fakednssd::ResolveCall call = fakednssd::resolveCalls().first();
    QCOMPARE(call.flags, DNSServiceFlags(0));
    QCOMPARE(call.interfaceIndex, uint32_t(0));
    QCOMPARE(call.name, QByteArray("Front Desk"));
    QCOMPARE(call.regType, kType);
    QCOMPARE(call.domain, kDomain);
    QVERIFY(call.hasCallback);
    // The single resolve ref is released once its answer has been taken.
    QCOMPARE(fakednssd::releasedRefs(RefKind::Resolve), 1);

    // A click hands on what the entry holds.
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));
    clickEntry(list, 0);
    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("Front Desk"));
    QCOMPARE(selections.servers.first().address, address);
    QCOMPARE(int(selections.servers.first().port), port);
}

void ServerSelectorTest::listsInOrderOfRecords()
{
    auto dialog = browsingDialog();
    // A name holding a non-ASCII character, given as UTF-8 bytes; the entry must show it decoded,
    // and the resolve must send the very same bytes back.
    const QByteArray office("B\xc3\xbcro");
    fakednssd::scriptResolve("Warehouse", kType, kDomain, fakednssd::answer("127.0.0.2", 5001));
    fakednssd::scriptResolve(office, kType, kDomain, fakednssd::answer("127.0.0.1", 5002));
    fakednssd::scriptResolve("Annex", kType, kDomain, fakednssd::answer("127.0.0.3", 5003));
    QVERIFY(post(true, "Warehouse", true));
    QVERIFY(post(true, office, true));
    QVERIFY(post(true, "Annex"));
    QVERIFY(settle());

    // Entries follow the order of the browse records, not the order of names or addresses.
    QCOMPARE(entryNames(dialog.get()),
             (QStringList{"Warehouse", QStringLiteral(u"B\u00fcro"), "Annex"}));
    QListWidget *list = serverList(dialog.get());
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(list->item(2)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.3"));
    QCOMPARE(list->item(1)->data(Qt::UserRole + 1).toInt(), 5002);
    // One pass for the whole batch, the name going back out as UTF-8.
    QCOMPARE(fakednssd::resolveCalls().size(), 3);
    QCOMPARE(fakednssd::resolveCalls().at(1).name, office);
}

void ServerSelectorTest::failedResolveGivesNoEntry_data()
{
    QTest::addColumn<fakednssd::ResolveScript>("script");
    QTest::addColumn<int>("released");

    // A and C always open and release one ref each; when B's call fails no ref is made for it, so
    // 2 are released, otherwise B's ref is released too, giving 3.
    QTest::newRow("resolve call fails") << fakednssd::callFails(kDNSServiceErr_NoSuchName) << 2;
    QTest::newRow("reply with error") << fakednssd::replyError(kDNSServiceErr_Refused) << 3;
    QTest::newRow("processing fails") << failingProcessing() << 3;
    // The last three rows answer, but the host cannot be turned into an IPv4 address: the name
    // fails to resolve, "::1" is IPv6 only, or the host is empty.
    QTest::newRow("host unknown") << fakednssd::answer(kUnknownHost, 52284) << 3;
    QTest::newRow("host with IPv6 only") << fakednssd::answer("::1", 52284) << 3;
    QTest::newRow("empty host") << fakednssd::answer("", 52284) << 3;
}

void ServerSelectorTest::failedResolveGivesNoEntry()
{
    QFETCH(fakednssd::ResolveScript, script);
    QFETCH(int, released);

    auto dialog = browsingDialog();
    fakednssd::scriptResolve("A", kType, kDomain, fakednssd::answer("127.0.0.1", 6001));
    fakednssd::scriptResolve("B", kType, kDomain, script);
    fakednssd::scriptResolve("C", kType, kDomain, fakednssd::answer("127.0.0.1", 6003));
    QVERIFY(post(true, "A", true));
    QVERIFY(post(true, "B", true));
    QVERIFY(post(true, "C"));
    QVERIFY(settle());

    // The failure is silent and the next record goes on as usual.
    QCOMPARE(entryNames(dialog.get()), (QStringList{"A", "C"}));
    QCOMPARE(fakednssd::resolveCalls().size(), 3);
    QCOMPARE(fakednssd::releasedRefs(RefKind::Resolve), released);
}

void ServerSelectorTest::silentServiceGivesNoEntry()
{
    auto dialog = browsingDialog();
    // A resolve that never answers; the dialog must give it up without blocking on it.
    fakednssd::scriptResolve("Silent", kType, kDomain, fakednssd::silence());
    fakednssd::scriptResolve("Talker", kType, kDomain, fakednssd::answer("127.0.0.1", 6000));
    QVERIFY(post(true, "Silent", true));
    QVERIFY(post(true, "Talker"));
    QVERIFY(settle());

    // Given up after the bound: released, and never processed (that would block).
    QCOMPARE(entryNames(dialog.get()), QStringList{"Talker"});
    // Both refs are released, the silent one once its wait ran out.
    QCOMPARE(fakednssd::releasedRefs(RefKind::Resolve), 2);
}

void ServerSelectorTest::lateReplyWithinBound()
{
    auto dialog = browsingDialog();
    fakednssd::scriptResolve("Slow", kType, kDomain,
                             fakednssd::answer("127.0.0.1", 6000, 300));
    QVERIFY(post(true, "Slow"));
    QVERIFY(settle());

    QCOMPARE(entryNames(dialog.get()), QStringList{"Slow"});
}

void ServerSelectorTest::slowReplyIsTakenFromTheEventLoop()
{
    auto dialog = browsingDialog();
    // Slower than a pass waits, well within the bound.
    fakednssd::scriptResolve("Slow", kType, kDomain,
                             fakednssd::answer("127.0.0.1", 6000, 1200));
    fakednssd::scriptResolve("Quick", kType, kDomain, fakednssd::answer("127.0.0.2", 6001));
    QVERIFY(post(true, "Slow", true));
    QVERIFY(post(true, "Quick"));
    // passDone rather than settle, because settle would also wait for the slow resolve to end.
    QVERIFY(passDone());

    // What answered is listed, the slow one still running.
    QTRY_COMPARE_WITH_TIMEOUT(entryNames(dialog.get()), QStringList{"Quick"}, kPatienceMs);
    // The slow resolve's ref is still open after the quick one is listed.
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 1);

    // Its reply comes in through the event loop, in list order.
    QTRY_COMPARE_WITH_TIMEOUT(entryNames(dialog.get()), (QStringList{"Slow", "Quick"}), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(fakednssd::liveRefs(RefKind::Resolve), 0, kPatienceMs);
    QCOMPARE(serverList(dialog.get())->item(0)->data(Qt::UserRole).toString(),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(fakednssd::resolveCalls().size(), 2);
    QCOMPARE(fakednssd::misuses(), 0);
}

void ServerSelectorTest::lateReplyIsTakenWhenItComes()
{
    auto dialog = browsingDialog();
    // The reply is held back until sendHeldReplies releases it.
    fakednssd::scriptResolve("Late", kType, kDomain, fakednssd::held("127.0.0.1", 6000));
    QVERIFY(post(true, "Late"));
    QVERIFY(passDone());
    QCOMPARE(serverList(dialog.get())->count(), 0);

    // Taken as soon as the event loop sees it, not when the bound runs out.
    QCOMPARE(fakednssd::sendHeldReplies(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(entryNames(dialog.get()), QStringList{"Late"}, kPatienceMs);
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 0);
}

void ServerSelectorTest::lateRepliesArrivingTogether()
{
    auto dialog = browsingDialog();
    fakednssd::scriptResolve("A", kType, kDomain, fakednssd::held("127.0.0.1", 6001));
    fakednssd::scriptResolve("B", kType, kDomain, fakednssd::held("127.0.0.2", 6002));
    QVERIFY(post(true, "A", true));
    QVERIFY(post(true, "B"));
    QVERIFY(passDone());

    // The first one's handling takes the other's reply too; the event loop's
    // news of the second must not make it process an empty descriptor.
    QCOMPARE(fakednssd::sendHeldReplies(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(entryNames(dialog.get()), (QStringList{"A", "B"}), kPatienceMs);
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 0);
    QCOMPARE(fakednssd::misuses(), 0);
}

void ServerSelectorTest::resolveUnderWayEndsWithItsRecordOrDialog_data()
{
    QTest::addColumn<bool>("removeRecord");
    QTest::newRow("record removed") << true;
    QTest::newRow("dialog destroyed") << false;
}

// A silent resolve is left running, then ended either by removing its record or by destroying the
// dialog; either way the ref must be released exactly once and without misuse.
void ServerSelectorTest::resolveUnderWayEndsWithItsRecordOrDialog()
{
    QFETCH(bool, removeRecord);

    auto dialog = browsingDialog();
    fakednssd::scriptResolve("Silent", kType, kDomain, fakednssd::silence());
    QVERIFY(post(true, "Silent"));
    QVERIFY(passDone());
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 1);

    if (removeRecord) {
        QVERIFY(post(false, "Silent"));
        QVERIFY(passDone());
    } else {
        dialog.reset();
    }
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 0);
    QCOMPARE(fakednssd::releasedRefs(RefKind::Resolve), 1);
    QCOMPARE(fakednssd::misuses(), 0);
    // In the destroyed case the dialog pointer is null and there is no list to check.
    if (dialog)
        QCOMPARE(serverList(dialog.get())->count(), 0);
}

void ServerSelectorTest::resolveWithoutDescriptorGivesNoEntry()
{
    auto dialog = browsingDialog();
    // Resolve refs now report no socket descriptor.
    fakednssd::setSockFDFails(RefKind::Resolve, true);
    QVERIFY(listed({{"A", "127.0.0.1", 6000}}));

    // Nothing to wait on, so no processing that might block for ever.
    QCOMPARE(serverList(dialog.get())->count(), 0);
    // Without a descriptor nothing is waited on; the ref is released and no entry made.
    QCOMPARE(fakednssd::releasedRefs(RefKind::Resolve), 1);
}

void ServerSelectorTest::replyAfterLibraryTraffic()
{
    auto dialog = browsingDialog();
    fakednssd::ResolveScript script = fakednssd::answer("127.0.0.1", 6000);
    // The descriptor turns readable three times before the real answer comes.
    script.idleEvents = 3;
    fakednssd::scriptResolve("Busy", kType, kDomain, script);
    script.delayMs = 100;
    fakednssd::scriptResolve("Busy and slow", kType, kDomain, script);
    QVERIFY(post(true, "Busy", true));
    QVERIFY(post(true, "Busy and slow"));
    QVERIFY(settle());

    // Readable does not mean answered: processing goes on until the reply.
    QCOMPARE(entryNames(dialog.get()), (QStringList{"Busy", "Busy and slow"}));
}

void ServerSelectorTest::onlyFirstReplyCounts()
{
    auto dialog = browsingDialog();
    fakednssd::ResolveScript script = fakednssd::answer("127.0.0.1", 6000);
    // Two more replies follow the first, with another host; only the first may set the entry's
    // address.
    script.extraReplies = 2;
    script.extraHost = "127.0.0.2";
    fakednssd::scriptResolve("Twice", kType, kDomain, script);
    QVERIFY(post(true, "Twice"));
    QVERIFY(settle());

    QCOMPARE(entryNames(dialog.get()), QStringList{"Twice"});
    QCOMPARE(serverList(dialog.get())->item(0)->data(Qt::UserRole).toString(),
             QStringLiteral("127.0.0.1"));
}

void ServerSelectorTest::sameNameResolvedUntilListed_data()
{
    QTest::addColumn<fakednssd::ResolveScript>("first");
    QTest::addColumn<fakednssd::ResolveScript>("second");
    QTest::addColumn<int>("resolves");
    QTest::addColumn<QString>("address");

    // resolves counts the resolves of "Desk" across both domains; address is the address the entry
    // must get, empty when no "Desk" entry is expected.
    const auto ok1 = fakednssd::answer("127.0.0.1", 7001);
    const auto ok2 = fakednssd::answer("127.0.0.2", 7002);
    // Once "Desk" is listed from local., its announcement in example.org. is never resolved: one
    // resolve, 127.0.0.1.
    QTest::newRow("first listed") << ok1 << ok2 << 1 << "127.0.0.1";
    // When local.'s attempt fails, the same name from example.org. is resolved and listed with its
    // address: two resolves, 127.0.0.2.
    QTest::newRow("first call fails") << fakednssd::callFails() << ok2 << 2 << "127.0.0.2";
    QTest::newRow("first reply error")
        << fakednssd::replyError(kDNSServiceErr_Unknown) << ok2 << 2 << "127.0.0.2";
    QTest::newRow("first host unknown")
        << fakednssd::answer(kUnknownHost, 7001) << ok2 << 2 << "127.0.0.2";
    QTest::newRow("both fail") << fakednssd::callFails() << fakednssd::callFails() << 2
                               << QString();
}

void ServerSelectorTest::sameNameResolvedUntilListed()
{
    QFETCH(fakednssd::ResolveScript, first);
    QFETCH(fakednssd::ResolveScript, second);
    QFETCH(int, resolves);
    QFETCH(QString, address);

    auto dialog = browsingDialog();
    const QByteArray otherDomain("example.org.");
    fakednssd::scriptResolve("Desk", kType, kDomain, first);
    fakednssd::scriptResolve("Desk", kType, otherDomain, second);
    fakednssd::scriptResolve("desk", kType, kDomain, fakednssd::answer("127.0.0.3", 7003));
    QVERIFY(post(true, "Desk", true));
    QVERIFY(post(true, "Desk", true, otherDomain));
    QVERIFY(post(true, "desk"));
    QVERIFY(settle());

    // The name is compared exactly: "desk" is another server.
    QListWidget *list = serverList(dialog.get());
    // The extra call is the resolve of "desk".
    QCOMPARE(fakednssd::resolveCalls().size(), resolves + 1);
    if (address.isEmpty()) {
        QCOMPARE(entryNames(dialog.get()), QStringList{"desk"});
    } else {
        QCOMPARE(entryNames(dialog.get()), (QStringList{"Desk", "desk"}));
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), address);
    }
    int otherDomainCalls = 0;
    for (const fakednssd::ResolveCall &call : fakednssd::resolveCalls())
        otherDomainCalls += call.name == "Desk" && call.domain == otherDomain;
    QCOMPARE(otherDomainCalls, resolves - 1);
}

void ServerSelectorTest::rebuildKeepsAnswers()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}, {"B", "127.0.0.1", 6002}}));
    QCOMPARE(entryNames(dialog.get()), (QStringList{"A", "B"}));
    QCOMPARE(fakednssd::resolveCalls().size(), 2);

    // A goes: the list is rebuilt from what B answered, with no new resolve.
    fakednssd::scriptResolve("B", kType, kDomain, fakednssd::answer("127.0.0.2", 6012));
    QVERIFY(post(false, "A"));
    QVERIFY(settle());
    QCOMPARE(entryNames(dialog.get()), QStringList{"B"});
    QListWidget *list = serverList(dialog.get());
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toInt(), 6002);
    QCOMPARE(fakednssd::resolveCalls().size(), 2);

    // A new name is the only one resolved.
    QVERIFY(listed({{"C", "127.0.0.3", 6003}}));
    QCOMPARE(entryNames(dialog.get()), (QStringList{"B", "C"}));
    QCOMPARE(fakednssd::resolveCalls().size(), 3);
    QCOMPARE(fakednssd::resolveCalls().last().name, QByteArray("C"));

    // Removed, the answer goes with it: announced again, B is resolved anew.
    QVERIFY(post(false, "B"));
    QVERIFY(settle());
    QCOMPARE(entryNames(dialog.get()), QStringList{"C"});
    QVERIFY(post(true, "B"));
    QVERIFY(settle());
    // A name announced again goes to the end, and this time the new scripted answer is taken,
    // bringing the total to four resolves.
    QCOMPARE(entryNames(dialog.get()), (QStringList{"C", "B"}));
    QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(list->item(1)->data(Qt::UserRole + 1).toInt(), 6012);
    QCOMPARE(fakednssd::resolveCalls().size(), 4);

    QVERIFY(post(false, "B", true));
    QVERIFY(post(false, "C"));
    QVERIFY(settle());
    QCOMPARE(list->count(), 0);
    // Removals alone never start a resolve.
    QCOMPARE(fakednssd::resolveCalls().size(), 4);
}

void ServerSelectorTest::failedNameIsNotRetriedAtEveryRebuild_data()
{
    QTest::addColumn<fakednssd::ResolveScript>("script");

    QTest::newRow("never answers") << fakednssd::silence();
    QTest::newRow("resolve call fails") << fakednssd::callFails();
    QTest::newRow("reply with error") << fakednssd::replyError(kDNSServiceErr_Refused);
    QTest::newRow("host unknown") << fakednssd::answer(kUnknownHost, 52284);
}

void ServerSelectorTest::failedNameIsNotRetriedAtEveryRebuild()
{
    QFETCH(fakednssd::ResolveScript, script);

    auto dialog = browsingDialog();
    // Whatever the failure, the first announcement of Broken costs one resolve.
    fakednssd::scriptResolve("Broken", kType, kDomain, script);
    QVERIFY(post(true, "Broken"));
    QVERIFY(settle());
    QCOMPARE(fakednssd::resolveCalls().size(), 1);

    // Later changes of the list leave it alone.
    for (const QByteArray name : {"A", "B", "C"}) {
        fakednssd::scriptResolve(name, kType, kDomain, fakednssd::answer("127.0.0.1", 6000));
        QVERIFY(post(true, name));
        QVERIFY(settle());
    }
    QCOMPARE(entryNames(dialog.get()), (QStringList{"A", "B", "C"}));
    QCOMPARE(fakednssd::resolveCalls().size(), 4);
    for (int i = 1; i < 4; ++i)
        QVERIFY(fakednssd::resolveCalls().at(i).name != "Broken");

    // Gone and announced again, it is given another chance.
    fakednssd::scriptResolve("Broken", kType, kDomain, fakednssd::answer("127.0.0.9", 6009));
    QVERIFY(post(false, "Broken"));
    QVERIFY(settle());
    QVERIFY(post(true, "Broken"));
    QVERIFY(settle());
    QCOMPARE(entryNames(dialog.get()), (QStringList{"A", "B", "C", "Broken"}));
    QCOMPARE(fakednssd::resolveCalls().size(), 5);
}

void ServerSelectorTest::resolvesOfOnePassRunTogether()
{
    auto dialog = browsingDialog();
    // Each reply takes a while; waited for one after the other they would
    // add up, waited for together they overlap.
    fakednssd::scriptResolve("A", kType, kDomain, fakednssd::answer("127.0.0.1", 6001, 200));
    fakednssd::scriptResolve("B", kType, kDomain, fakednssd::silence());
    fakednssd::scriptResolve("C", kType, kDomain, fakednssd::answer("127.0.0.3", 6003, 100));
    QVERIFY(post(true, "A", true));
    QVERIFY(post(true, "B", true));
    QVERIFY(post(true, "C"));
    QVERIFY(settle());

    QCOMPARE(entryNames(dialog.get()), (QStringList{"A", "C"}));
    // All three resolves were open at once: started together, not one after the other.
    QCOMPARE(fakednssd::mostLiveRefs(RefKind::Resolve), 3);
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 0);
    QCOMPARE(fakednssd::misuses(), 0);
}

void ServerSelectorTest::boundsFitALocalNetwork()
{
    // The slowest real answer seen on a loaded machine took about 600 ms;
    // a bound must leave room for that, and not much more.
    QVERIFY(discoverybounds::kResolveReplyWaitMs >= 1000);
    QVERIFY(discoverybounds::kResolveReplyWaitMs <= 2000);
    QVERIFY(discoverybounds::kHostLookupWaitMs >= 1000);
    QVERIFY(discoverybounds::kHostLookupWaitMs <= 2000);
    // Starting many resolves lets the event loop run again well within the
    // longest stretch it may be held.
    QVERIFY(discoverybounds::kStartTurnMs > 0);
    // With kLongestStretchMs at 50, one turn of starting resolves may take at most 25.
    QVERIFY(discoverybounds::kStartTurnMs <= kLongestStretchMs / 2);
    // A failed service is tried again, but seldom next to the bounds.
    QVERIFY(discoverybounds::kRetryFailedAfterMs >= 10 * discoverybounds::kResolveReplyWaitMs);
    QVERIFY(discoverybounds::kRetryFailedAfterMs <= 300000);
}

void ServerSelectorTest::eventLoopStaysFree_data()
{
    QTest::addColumn<int>("callCostMs");
    QTest::addColumn<bool>("broken");

    // One row mixes 20 good services with the three kinds of failure; the other makes each resolve
    // call slow.
    QTest::newRow("20 answers, a silent resolve, a hanging look-up, an IPv6-only host")
        << 0 << true;
    QTest::newRow("20 resolve calls that each take a while") << 5 << false;
}

void ServerSelectorTest::eventLoopStaysFree()
{
    QFETCH(int, callCostMs);
    QFETCH(bool, broken);

    // The hanging look-up must not block the GUI thread, or it shows as a long stretch below.
    HangingLookUp hanging("hangs.example");
    auto dialog = browsingDialog();
    auto *resolver = dialog->findChild<ServiceResolver *>();
    QVERIFY(resolver);
    QSignalSpy settled(resolver, &ServiceResolver::settled);
    // At 5 per call, 20 calls started in one go would take about 100, twice kLongestStretchMs, so
    // starting must be spread over turns of the event loop.
    fakednssd::setResolveCallCost(callCostMs);

    QList<QByteArray> names;
    if (broken) {
        fakednssd::scriptResolve("Silent", kType, kDomain, fakednssd::silence());
        fakednssd::scriptResolve("Hanging", kType, kDomain,
                                 fakednssd::answer("hangs.example", 7100));
        fakednssd::scriptResolve("IPv6 Only", kType, kDomain, fakednssd::answer("::1", 7101));
        names << "Silent" << "Hanging" << "IPv6 Only";
    }
    QStringList expected;
    for (int i = 1; i <= 20; ++i) {
        const QByteArray name = "Desk " + QByteArray::number(i);
        fakednssd::scriptResolve(name, kType, kDomain,
                                 fakednssd::answer("127.0.0.1", 7000 + i, i % 4 * 50));
        names << name;
        expected << QString::fromLatin1(name);
    }

    StallWatch watch;
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(post(true, names.at(i), i + 1 < names.size()));
    // settled is emitted once per name, failed ones included; its second argument is true for a
    // name that was resolved.
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), names.size(), kPatienceMs);
    QCOMPARE(entryNames(dialog.get()), expected);
    const qint64 longest = watch.longestOwnMs();
    const qint64 longestWall = watch.longestMs();
    fakednssd::setResolveCallCost(0);

    int resolved = 0;
    for (const QList<QVariant> &args : std::as_const(settled))
        resolved += args.at(1).toBool();
    QCOMPARE(resolved, 20);
    QCOMPARE(fakednssd::liveRefs(RefKind::Resolve), 0);
    // Only longestOwnMs is checked; longestMs is just reported in the failure message.
    QVERIFY2(longest < kLongestStretchMs,
             qPrintable(QStringLiteral("%1 ms own, %2 ms in all").arg(longest).arg(longestWall)));
}

void ServerSelectorTest::hangingLookUpIsGivenUp()
{
    HangingLookUp hanging("hangs.example");
    auto dialog = browsingDialog();
    auto *resolver = dialog->findChild<ServiceResolver *>();
    QVERIFY(resolver);
    QSignalSpy settled(resolver, &ServiceResolver::settled);
    fakednssd::scriptResolve("Hanging", kType, kDomain, fakednssd::answer("hangs.example", 7100));
    QVERIFY(post(true, "Hanging"));
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, kPatienceMs);
    // The resolve settles as failed once the look-up wait runs out, while the look-up itself keeps
    // hanging.
    QCOMPARE(settled.first().at(1).toBool(), false);
    QCOMPARE(serverList(dialog.get())->count(), 0);
    QVERIFY(HostLookup::shared().isUnderWay("hangs.example"));

    // The next change of the list neither tries it again nor looks its host
    // up a second time while the first look-up still hangs.
    QVERIFY(listed({{"Other", "127.0.0.1", 7101}}));
    QCOMPARE(entryNames(dialog.get()), QStringList{"Other"});
    QCOMPARE(fakednssd::resolveCalls().size(), 2);
    QCOMPARE(HostLookup::shared().underWay(), 1);
}

void ServerSelectorTest::twinStaysListedWhileOneLinkFlaps()
{
    auto dialog = browsingDialog();
    fakednssd::scriptResolve("Twin", kType, kDomain, fakednssd::answer("127.0.0.1", 6001));
    // The same name is announced on interfaces 1 and 2 and listed once.
    QVERIFY(postOn(1, true, "Twin"));
    QVERIFY(postOn(2, true, "Twin"));
    QVERIFY(settle());
    QCOMPARE(entryNames(dialog.get()), QStringList{"Twin"});

    // The second link goes down and up: Twin stays, resolved once.
    for (int round = 0; round < 20; ++round) {
        QVERIFY(postOn(2, false, "Twin"));
        QVERIFY(settle());
        QCOMPARE(entryNames(dialog.get()), QStringList{"Twin"});
        QVERIFY(postOn(2, true, "Twin"));
        QVERIFY(settle());
        QCOMPARE(entryNames(dialog.get()), QStringList{"Twin"});
    }
    QCOMPARE(fakednssd::resolveCalls().size(), 1);

    QVERIFY(postOn(2, false, "Twin"));
    QVERIFY(settle());
    QCOMPARE(entryNames(dialog.get()), QStringList{"Twin"});
    // Only when the last link withdraws the name does the entry go.
    QVERIFY(postOn(1, false, "Twin"));
    QVERIFY(settle());
    QCOMPARE(serverList(dialog.get())->count(), 0);
}

void ServerSelectorTest::clickThenOkEmitsEntry()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}, {"B", "127.0.0.2", 6002}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));

    clickEntry(serverList(dialog.get()), 1);
    // A click only picks; nothing is emitted before OK.
    QVERIFY(selections.servers.isEmpty());
    clickButton(dialog.get(), QDialogButtonBox::Ok);

    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("B"));
    QCOMPARE(selections.servers.first().address, QStringLiteral("127.0.0.2"));
    QCOMPARE(selections.servers.first().port, quint16(6002));
    QCOMPARE(selections.windows.first(), dialog.get());
    // Confirming never ends the dialog.
    QVERIFY(dialog->isVisible());
    // Confirming neither hides the dialog nor sets its result; ending it is up to the receiver of
    // serverSelected.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));

    // A second OK emits the same choice again.
    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(selections.servers.size(), 2);
    QCOMPARE(selections.servers.last().name, QStringLiteral("B"));
}

void ServerSelectorTest::doubleClickConfirmsAtOnce()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}, {"B", "127.0.0.2", 40000}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));

    // The double-click both picks and confirms, emitting exactly once.
    clickEntry(serverList(dialog.get()), 1, true);

    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("B"));
    QCOMPARE(selections.servers.first().address, QStringLiteral("127.0.0.2"));
    QCOMPARE(selections.servers.first().port, quint16(40000));
    QCOMPARE(selections.windows.first(), dialog.get());
    QVERIFY(dialog->isVisible());
}

void ServerSelectorTest::invalidIndexKeepsChoice()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));

    clickEntry(serverList(dialog.get()), 0);
    // An invalid index passed to the click slot must leave the earlier pick as it was.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "on_lwServers_clicked",
                                      Q_ARG(QModelIndex, QModelIndex())));
    clickButton(dialog.get(), QDialogButtonBox::Ok);

    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("A"));
}

void ServerSelectorTest::okWithoutChoiceShowsBox()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));
    // While boxes exists, each message box the dialog shows is recorded in it.
    BoxAnswerer boxes;

    // Listed but never clicked is no choice.
    clickButton(dialog.get(), QDialogButtonBox::Ok);

    QCOMPARE(boxes.count(), 1);
    const ShownBox box = boxes.last();
    QCOMPARE(box.title, QStringLiteral("Quorvel Server"));
    QCOMPARE(box.text, QStringLiteral("No server selected!"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(box.modal);
    QVERIFY(box.hasParent);
    QVERIFY(selections.servers.isEmpty());
    QVERIFY(dialog->isVisible());
    // The failed OK leaves the Browse tab selected.
    QCOMPARE(child<QTabWidget>(dialog.get(), "twSelectionType")->currentIndex(), 0);
}

void ServerSelectorTest::manualOk_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("host name, default port") << "timeclock.example" << 52284;
    // Spaces are kept: the host reaches serverSelected exactly as typed.
    QTest::newRow("kept exactly as typed") << " time clock " << 1024;
    QTest::newRow("address, highest port") << "192.0.2.7" << 65535;
}

void ServerSelectorTest::manualOk()
{
    QFETCH(QString, host);
    QFETCH(int, port);

    auto dialog = browsingDialog();
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));

    child<QTabWidget>(dialog.get(), "twSelectionType")->setCurrentIndex(1);
    child<QLineEdit>(dialog.get(), "leManualEntry")->setText(host);
    child<QSpinBox>(dialog.get(), "sbPortNumber")->setValue(port);
    clickButton(dialog.get(), QDialogButtonBox::Ok);

    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("Manual"));
    QCOMPARE(selections.servers.first().address, host);
    QCOMPARE(int(selections.servers.first().port), port);
    QCOMPARE(selections.windows.first(), dialog.get());
    QVERIFY(dialog->isVisible());
}

void ServerSelectorTest::manualEmptyShowsBoxAndReplacesChoice()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));
    BoxAnswerer boxes;
    auto *tabs = child<QTabWidget>(dialog.get(), "twSelectionType");

    clickEntry(serverList(dialog.get()), 0);
    tabs->setCurrentIndex(1);
    // OK on the Manual tab with an empty host shows the box; that failed attempt also replaces the
    // entry clicked earlier.
    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("No server selected!"));
    QVERIFY(selections.servers.isEmpty());

    // The empty manual entry took the place of the clicked one.
    tabs->setCurrentIndex(0);
    // Back on Browse, OK finds no choice either, so a second box is shown and nothing is emitted.
    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(boxes.count(), 2);
    QVERIFY(selections.servers.isEmpty());
    QVERIFY(dialog->isVisible());
}

void ServerSelectorTest::choiceSurvivesRebuild()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}, {"B", "127.0.0.2", 6002}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));

    clickEntry(serverList(dialog.get()), 0);
    // A moves and the list is built anew, with nothing current in it.
    fakednssd::scriptResolve("A", kType, kDomain, fakednssd::answer("127.0.0.3", 6003));
    QVERIFY(post(false, "B"));
    QVERIFY(settle());
    QCOMPARE(entryNames(dialog.get()), QStringList{"A"});
    QCOMPARE(serverList(dialog.get())->currentItem(), nullptr);

    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("A"));
    QCOMPARE(selections.servers.first().address, QStringLiteral("127.0.0.1"));
    QCOMPARE(selections.servers.first().port, quint16(6001));
}

void ServerSelectorTest::choiceSurvivesEmptyList()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}}));
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));

    clickEntry(serverList(dialog.get()), 0);
    QVERIFY(post(false, "A"));
    QVERIFY(settle());
    QCOMPARE(serverList(dialog.get())->count(), 0);

    // The entry is gone from the list, yet OK still confirms the server clicked earlier.
    clickButton(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(selections.servers.size(), 1);
    QCOMPARE(selections.servers.first().name, QStringLiteral("A"));
    QCOMPARE(selections.servers.first().address, QStringLiteral("127.0.0.1"));
}

void ServerSelectorTest::manualChoiceRepeatedFromBrowseTab()
{
    auto dialog = browsingDialog();
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));
    auto *tabs = child<QTabWidget>(dialog.get(), "twSelectionType");

    tabs->setCurrentIndex(1);
    child<QLineEdit>(dialog.get(), "leManualEntry")->setText(QStringLiteral("clock.example"));
    child<QSpinBox>(dialog.get(), "sbPortNumber")->setValue(4000);
    clickButton(dialog.get(), QDialogButtonBox::Ok);

    // Later edits on the Manual tab count only on an OK there.
    child<QLineEdit>(dialog.get(), "leManualEntry")->setText(QStringLiteral("other.example"));
    tabs->setCurrentIndex(0);
    // OK on Browse repeats the last confirmed manual server; the later edit to the host field is
    // ignored.
    clickButton(dialog.get(), QDialogButtonBox::Ok);

    QCOMPARE(selections.servers.size(), 2);
    QCOMPARE(selections.servers.last().name, QStringLiteral("Manual"));
    QCOMPARE(selections.servers.last().address, QStringLiteral("clock.example"));
    QCOMPARE(selections.servers.last().port, quint16(4000));
}

void ServerSelectorTest::cancelHidesWithoutEmitting()
{
    auto dialog = browsingDialog();
    Selections selections;
    QVERIFY(shownRecording(dialog.get(), selections));
    child<QTabWidget>(dialog.get(), "twSelectionType")->setCurrentIndex(1);
    child<QLineEdit>(dialog.get(), "leManualEntry")->setText(QStringLiteral("clock.example"));

    // Cancel hides without emitting, even with a host typed on the Manual tab.
    clickButton(dialog.get(), QDialogButtonBox::Cancel);
    QVERIFY(!dialog->isVisible());
    QVERIFY(selections.servers.isEmpty());

    // Hidden, not destroyed: the browse goes on and the list still follows it.
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 1);
    QVERIFY(listed({{"A", "127.0.0.1", 6001}}));
    QCOMPARE(entryNames(dialog.get()), QStringList{"A"});
    QVERIFY(selections.servers.isEmpty());
}

void ServerSelectorTest::cancelEndsModalRun()
{
    auto dialog = browsingDialog();
    Selections selections;
    selections.attach(dialog.get());
    serverSelector *d = dialog.get();
    // Posted so it runs inside exec()'s own loop, once the window can take clicks.
    QTimer::singleShot(0, d, [d] {
        QVERIFY(QTest::qWaitForWindowExposed(d, kPatienceMs));
        clickButton(d, QDialogButtonBox::Cancel);
    });

    // exec() returns Rejected once Cancel hides the dialog.
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    QVERIFY(selections.servers.isEmpty());
}

void ServerSelectorTest::receiverHidingEndsModalRun()
{
    auto dialog = browsingDialog();
    QList<serverInfo> received;
    // As the main window does once its connection stands.
    connect(dialog.get(), &serverSelector::serverSelected, this,
            [&received](serverInfo server, QDialog *window) {
                received << server;
                // The receiver hides the dialog, and that alone ends the modal run below.
                window->setVisible(false);
            });
    serverSelector *d = dialog.get();
    QTimer::singleShot(0, d, [d] {
        QVERIFY(QTest::qWaitForWindowExposed(d, kPatienceMs));
        child<QTabWidget>(d, "twSelectionType")->setCurrentIndex(1);
        child<QLineEdit>(d, "leManualEntry")->setText(QStringLiteral("127.0.0.1"));
        clickButton(d, QDialogButtonBox::Ok);
    });

    dialog->exec();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().address, QStringLiteral("127.0.0.1"));
    // The port was left untouched, so it is the spin box's 52284.
    QCOMPARE(received.first().port, quint16(52284));
    QVERIFY(!dialog->isVisible());
}

void ServerSelectorTest::destructionEndsBrowse()
{
    auto dialog = browsingDialog();
    QVERIFY(listed({{"A", "127.0.0.1", 6001}}));
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 1);

    dialog.reset();
    // Destroying the dialog releases the browse ref exactly once.
    QCOMPARE(fakednssd::liveRefs(RefKind::Browse), 0);
    QCOMPARE(fakednssd::releasedRefs(RefKind::Browse), 1);
}

QUORVEL_TEST_MAIN(ServerSelectorTest)
#include "tst_serverselector.moc"
