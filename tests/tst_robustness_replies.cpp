// Hostile and broken replies against the test server: huge lists, huge
// messages, control and non-Latin-1 bytes, messages without keywords and
// thousands of messages at once. Each is handled by the protocol's rules,
// the window stays responsive, and memory does not grow with repetition.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <unistd.h>

#include <functional>

#include "boxtext.h"
#include "clientfixture.h"
#include "connectedwindow.h"
#include "connectionbounds.h"
#include "isolatedenvironment.h"
#include "stallwatch.h"
#include "pendingtimers.h"
#include "loginbox.h"
#include "patience.h"
#include "residentmemory.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

// How long one read, of any size or number of messages, may keep the window
// from its event loop. Generous for a loaded machine; what it would cost
// untamed is several times as much.
#ifdef QUORVEL_ASAN
constexpr qint64 kStallBoundMs = 8000;
#else
constexpr qint64 kStallBoundMs = 2000;
#endif

// Counts the style sheets set on the widgets it watches.
class StyleChanges : public QObject
{
public:
    explicit StyleChanges(std::initializer_list<QWidget *> widgets)
    {
        for (QWidget *watched : widgets)
            watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

QDateTime clockValue(QDate(2011, 5, 3), QTime(10, 8, 31));

// A server on 127.0.0.1 that sends "a" without end, as fast as the
// connection takes it, until the client goes.
class Flooder
{
public:
    Flooder()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        boundPort = ntohs(address.sin_port);
        thread = std::thread([this] {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            const QByteArray block(1024 * 1024, 'a');
            while (!stop) {
                const ssize_t written = ::send(peer, block.constData(), block.size(), MSG_NOSIGNAL);
                if (written < 0)
                    break;
                sent += written;
            }
            ::close(peer);
        });
    }

    ~Flooder()
    {
        stop = true;
        ::shutdown(listener, SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        ::close(listener);
    }

    quint16 port() const { return boundPort; }
    std::atomic<qint64> sent{0};

private:
    int listener = -1;
    quint16 boundPort = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
};

QByteArray manyNames(int count)
{
    QByteArray bytes("users");
    bytes.reserve(count * 11 + 6);
    for (int i = 0; i < count; ++i)
        bytes += "\nuser" + QByteArray::number(i).rightJustified(6, '0');
    return bytes + '|';
}

QStringList itemsOf(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QComboBox *loginUsers(ConnectedWindow &c)
{
    loginBox *dialog = c.loginDialog();
    return dialog ? dialog->findChild<QComboBox *>(QStringLiteral("cbUserSelection")) : nullptr;
}

// What each input must have done, once the window has read it.
using Check = std::function<bool(ConnectedWindow &)>;

} // namespace

Q_DECLARE_METATYPE(Check)

class HostileRepliesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostileInputIsHandledAndForgotten_data();
    void hostileInputIsHandledAndForgotten();
    void controlAndWideCharactersArriveByteForByte_data();
    void controlAndWideCharactersArriveByteForByte();
    void longFieldHoldsTheWindowBriefly_data();
    void longFieldHoldsTheWindowBriefly();
    void floodHoldsTheWindowBriefly_data();
    void floodHoldsTheWindowBriefly();
    void floodWithoutAnEndIsCutAtTheSizeBound();
};

void HostileRepliesTest::init()
{
    resetSettings();
    store().setValue("lastUser", "ann");
    clockValue = QDateTime(QDate(2011, 5, 3), QTime(10, 8, 31));
    wallclock::setSource([] { return clockValue; });
}

void HostileRepliesTest::cleanup()
{
    wallclock::setSource({});
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void HostileRepliesTest::hostileInputIsHandledAndForgotten_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<Check>("handled");

    QTest::newRow("users with 100,000 names")
        << manyNames(100000) << 0 << Check([](ConnectedWindow &c) {
               auto *users = widget<QComboBox>(&c.window, "cbUser");
               return users->count() == 100000 && users->itemText(99999) == "user099999"
                   && users->itemText(0) == "user000000" && loginUsers(c)->count() == 100000
                   && widget<QPushButton>(&c.window, "bPunch")->text() == "No User Selected";
           });

    const QByteArray huge(5 * 1024 * 1024, 'x');
    QTest::newRow("5 MB user name")
        << "users\nann" + huge + '|' << 0 << Check([](ConnectedWindow &c) {
               auto *users = widget<QComboBox>(&c.window, "cbUser");
               return users->count() == 1 && users->itemText(0).size() == 5 * 1024 * 1024 + 3
                   && users->itemText(0).startsWith("annxxx");
           });
    // Shown cut as a box's text is; the punch type itself is kept whole.
    QTest::newRow("5 MB punch type")
        << "PunchType\n" + huge + '|' << 0 << Check([](ConnectedWindow &c) {
               const QString caption = widget<QPushButton>(&c.window, "bPunch")->text();
               return caption.size() == boxtext::kBoxTextLimit && caption.startsWith("Punch xxx")
                   && caption.endsWith(QChar(0x2026));
           });
    // The box shows only the start of each field.
    const QByteArray large(64 * 1024, 'e');
    QTest::newRow("64 kB error")
        << "Error\n" + large + "\n" + large + '|' << 1 << Check([](ConnectedWindow &c) {
               return c.boxes.count() == 1 && c.boxes.last().text.size() == boxtext::kBoxTextLimit
                   && c.boxes.last().text.endsWith(QChar(0x2026))
                   && c.boxes.last().informativeText.size() == boxtext::kBoxTextLimit;
           });
    QTest::newRow("5 MB unknown keyword")
        << "Junk\n" + huge + '|' << 0 << Check([](ConnectedWindow &c) {
               return widget<QComboBox>(&c.window, "cbUser")->count() == 2;
           });
    QTest::newRow("a million empty messages")
        << QByteArray(1024 * 1024, '|') << 0 << Check([](ConnectedWindow &c) {
               return widget<QComboBox>(&c.window, "cbUser")->count() == 2;
           });

    QTest::newRow("messages without keywords")
        << QByteArray("\nann\nbob|\n|\n\n\n|").repeated(2000) << 0 << Check([](ConnectedWindow &c) {
               return widget<QComboBox>(&c.window, "cbUser")->count() == 2;
           });

    QByteArray hours;
    for (int i = 0; i < 5000; ++i)
        hours += "AccumulatedHours\n6/1/2011\n" + QByteArray::number(i) + "\nTrue|";
    QTest::newRow("5,000 account replies in one read")
        << hours << 0 << Check([](ConnectedWindow &c) {
               auto *bar = widget<QStatusBar>(&c.window, "sbMainStatus");
               const QList<QLabel *> labels =
                   bar->findChildren<QLabel *>(QStringLiteral("statusLabel"));
               return labels.size() == 1
                   && labels.first()->text() == "Hours worked since 6/1/2011: 4999 (open)";
           });
    QTest::newRow("3,000 host name questions in one read")
        << QByteArray("GetHostname|").repeated(3000) << 0 << Check([](ConnectedWindow &c) {
               return c.server.countOf("Hostname") >= 3000;
           });
    QTest::newRow("1,000 punch types in one read")
        << QByteArray("PunchType\nin|PunchType\nout|").repeated(500) << 0 << Check([](ConnectedWindow &c) {
               return widget<QPushButton>(&c.window, "bPunch")->text() == "Punch out";
           });
}

void HostileRepliesTest::hostileInputIsHandledAndForgotten()
{
    QFETCH(QByteArray, input);
    QFETCH(int, boxes);
    QFETCH(Check, handled);
    ConnectedWindow c;
    c.server.send("users\nann\nbob|LoginInfo\nFalse|PunchType\nin|");
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);

    // One round: the input, then a small list that puts the window back.
    auto round = [&] {
        c.server.clearReceived();
        c.boxes.clear();
        c.server.send(input);
        if (!QTest::qWaitFor([&] { return handled(c); }, 60000))
            return false;
        c.server.send("users\nann\nbob|PunchType\nin|");
        return QTest::qWaitFor([&] {
                   return users->count() == 2 && users->currentText() == "ann"
                       && punch->text() == "Punch in";
               }, kPatienceMs)
            && c.settle() && c.boxes.count() == boxes;
    };

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY2(round(), "the input was not handled as its keyword says");
    QList<qint64> resident{residentBytes()};
    for (int i = 0; i < 5; ++i) {
        QVERIFY(round());
        resident << residentBytes();
    }
    const qint64 afterOne = resident.first();
    const qint64 afterSix = resident.last();
    // A leak grows at every round. A single step, once (a cache or an arena
    // that the process sets up when a loaded machine splits the reads
    // otherwise), is left out: the other four steps must stay level.
    qint64 largestStep = 0;
    for (int i = 1; i < resident.size(); ++i)
        largestStep = std::max(largestStep, resident.at(i) - resident.at(i - 1));

    // Still responsive: nothing waits, no box is up, and the clock ticks.
    QVERIFY(!openMessageBox());
    QCOMPARE(itemsOf(users), (QStringList{"ann", "bob"}));
    clockValue = clockValue.addSecs(60);
    QTRY_VERIFY_WITH_TIMEOUT(compactLabel(c.window)->text().endsWith("10:09"), kPatienceMs);

    qInfo("resident after one round %lld, after six %lld; input %lld bytes; %lld ms",
          afterOne, afterSix, qint64(input.size()), elapsed.elapsed());
#ifndef QUORVEL_ASAN
    // The first round sets up what later rounds reuse; five more may not
    // add twice what the input costs as text, beyond a little slack.
    const qint64 oneInput = qint64(input.size()) * 2;
    const qint64 otherSteps = afterSix - afterOne - largestStep;
    QVERIFY2(otherSteps <= (2 * oneInput + 4 * 1024 * 1024) * 4 / 5,
             qPrintable(QString("resident memory grew by %1 bytes over five rounds, %2 of "
                                "them beside the largest step")
                            .arg(afterSix - afterOne)
                            .arg(otherSteps)));
#endif
}

void HostileRepliesTest::controlAndWideCharactersArriveByteForByte_data()
{
    QTest::addColumn<QByteArray>("name");
    QByteArray controls;
    for (char b = 1; b < 32; ++b) {
        if (b != '\n')
            controls += b;
    }
    QTest::newRow("control characters") << controls + "\x7f";
    QTest::newRow("C1 controls and Latin-1 letters") << QByteArray("\x80\x85\x9f\xa0J\xf6rg\xff");
    // Characters above U+00FF, sent as UTF-8: each byte is one character.
    QTest::newRow("euro sign in UTF-8") << QString("\u20ac uro").toUtf8();
    QTest::newRow("CJK in UTF-8") << QString("\u65e5\u672c").toUtf8();
    QTest::newRow("emoji in UTF-8") << QString("\U0001F600").toUtf8();
    QTest::newRow("escape sequence") << QByteArray("\x1b[2J\x1b]0;title\x07ann");
}

void HostileRepliesTest::controlAndWideCharactersArriveByteForByte()
{
    QFETCH(QByteArray, name);
    const QString asRead = QString::fromLatin1(name);
    store().setValue("lastUser", asRead);
    ConnectedWindow c;
    c.server.send("users\nann\n" + name + "|LoginInfo\nFalse|PunchType\n" + name
                  + "|AccumulatedHours\n" + name + "\n" + name + "\nTrue|");
    auto *users = widget<QComboBox>(&c.window, "cbUser");
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), "Punch " + asRead, kPatienceMs);
    QCOMPARE(itemsOf(users), (QStringList{"ann", asRead}));
    QCOMPARE(users->currentText(), asRead);
    QCOMPARE(compactButton(c.window)->text(), asRead.toUpper());
    auto *label = widget<QStatusBar>(&c.window, "sbMainStatus")
                      ->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), "Hours worked since " + asRead + ": " + asRead + " (open)");

    // What came in goes out again unchanged, byte for byte.
    c.server.clearReceived();
    punch->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    const QList<QByteArray> fields = c.requests().last().split('\n');
    QCOMPARE(fields.value(1), name);
    QCOMPARE(fields.value(2), name);

    c.server.send("Error\n" + name + "\n" + name + "\n" + name + "|");
    QVERIFY(c.boxes.waitForBoxes(1));
    QCOMPARE(c.boxes.last().text, asRead);
    QCOMPARE(c.boxes.last().informativeText, asRead);
    // The details pane is a text edit: it reads a carriage return back as a
    // line break and a no-break space as a blank.
    QCOMPARE(c.boxes.last().detailedText,
             QString(asRead).replace('\r', '\n').replace(QChar(0xa0), ' '));
    QVERIFY(c.settle());
}

namespace {

// A window showing "ann" with the punch type "in", hours display as asked.
struct ShowingWindow : ConnectedWindow
{
    QPushButton *punch = widget<QPushButton>(&window, "bPunch");
    QPushButton *mini = compactButton(window);
    bool ready = false;

    ShowingWindow()
    {
        server.send("users\nann\nbob|LoginInfo\nFalse|PunchType\nin|");
        ready = QTest::qWaitFor([&] { return window.isVisible() && punch->text() == "Punch in"; },
                                kPatienceMs)
            && settle();
        server.clearReceived();
    }

    QLineEdit *notes() { return widget<QLineEdit>(&window, "leNotes"); }

    QString hours()
    {
        auto *label = widget<QStatusBar>(&window, "sbMainStatus")
                          ->findChild<QLabel *>(QStringLiteral("statusLabel"));
        return label ? label->text() : QString();
    }
};

bool cutAsABox(const QString &shown, const QString &begins)
{
    return shown.size() <= boxtext::kBoxTextLimit + 8 && shown.startsWith(begins)
        && shown.endsWith(QChar(0x2026));
}

using WindowCheck = std::function<bool(ShowingWindow &)>;

} // namespace

Q_DECLARE_METATYPE(WindowCheck)

void HostileRepliesTest::longFieldHoldsTheWindowBriefly_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("displayHours");
    QTest::addColumn<WindowCheck>("handled");

    const QByteArray tenMegabytes(10 * 1024 * 1024, 'x');
    QTest::newRow("10 MB punch type") << "PunchType\n" + tenMegabytes + '|' << false
                                      << WindowCheck([](ShowingWindow &c) {
                                             return cutAsABox(c.punch->text(), "Punch xxx")
                                                 && cutAsABox(c.mini->text(), "XXX");
                                         });
    // Each character takes no room, so no shortcut on its width holds.
    QTest::newRow("a million soft hyphens as punch type")
        << "PunchType\n" + QByteArray(1000000, '\xad') + '|' << false
        << WindowCheck([](ShowingWindow &c) {
               return cutAsABox(c.punch->text(), "Punch \u00ad\u00ad");
           });
    for (bool display : {false, true}) {
        QTest::addRow("10 MB accumulated hours, hours %s", display ? "shown" : "hidden")
            << "AccumulatedHours\n" + tenMegabytes + "\n12.5\nTrue|" << display
            << WindowCheck([](ShowingWindow &c) {
                   return cutAsABox(c.hours(), "Hours worked since xxx");
               });
    }
    QTest::newRow("10 MB error") << "Error\n" + tenMegabytes + "\n" + tenMegabytes + '|' << false
                                 << WindowCheck([](ShowingWindow &c) {
                                        return c.boxes.count() == 1
                                            && cutAsABox(c.boxes.last().text, "xxx");
                                    });
    QTest::newRow("10 MB user name") << "users\nann\n" + tenMegabytes + '|' << false
                                     << WindowCheck([](ShowingWindow &c) {
                                            return widget<QComboBox>(&c.window, "cbUser")->count()
                                                == 2;
                                        });
    QTest::newRow("10 MB login type") << "LoginInfo\nTrue\n" + tenMegabytes + '|' << false
                                      << WindowCheck([](ShowingWindow &c) {
                                             return c.loginDialog()->isVisible();
                                         });
}

void HostileRepliesTest::longFieldHoldsTheWindowBriefly()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, displayHours);
    QFETCH(WindowCheck, handled);
    store().setValue("DisplayHours", displayHours);
    ShowingWindow c;
    QVERIFY(c.ready);

    StallWatch gaps(5);
    c.server.send(input);
    QVERIFY2(QTest::qWaitFor([&] { return handled(c); }, kPatienceMs),
             "the long field was not shown cut");
    // The caption is fitted again at each new size, the long one included.
    for (int width : {500, 300, 420})
        c.window.resize(width, c.window.height());
    QVERIFY(c.settle());
    // The stretch of the read itself counts once the loop has ticked again.
    const int ticks = gaps.ticks();
    QVERIFY(QTest::qWaitFor([&] { return gaps.ticks() > ticks; }, kPatienceMs));
    // Time spent waiting for a processor on a loaded machine is not the window's.
    const qint64 longest = gaps.longestOwnMs();
    qInfo("longest stretch without the event loop: %lld ms", longest);
    QVERIFY2(longest <= kStallBoundMs, qPrintable(QString::number(longest)));
}

void HostileRepliesTest::floodHoldsTheWindowBriefly_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<WindowCheck>("handled");
    QTest::addColumn<int>("styleSheets");

    constexpr int kMessages = 100000;
    QTest::newRow("punch types in and out")
        << QByteArray("PunchType\nin|PunchType\nout|").repeated(kMessages / 2)
        << WindowCheck([](ShowingWindow &c) {
               return c.punch->text() == "Punch out" && c.mini->text() == "OUT";
           })
        // Per read, of which the flood may take a few dozen: never per message.
        << 100;
    QTest::newRow("unasked punch confirmations")
        << QByteArray("PunchAdded|").repeated(kMessages) << WindowCheck([](ShowingWindow &c) {
               return c.settle() && c.punch->text() == "Punch in" && c.punch->isEnabled();
           })
        << 0;
    QTest::newRow("logins needing none")
        << QByteArray("LoginInfo\nFalse|").repeated(kMessages)
        << WindowCheck([](ShowingWindow &c) { return c.settle() && c.window.isVisible(); }) << 0;
    QTest::newRow("logins asked for")
        << QByteArray("LoginInfo\nTrue\nselect|").repeated(kMessages)
        << WindowCheck([](ShowingWindow &c) { return c.loginDialog()->isVisible(); }) << 0;
    QByteArray hours;
    for (int i = 0; i < kMessages; ++i)
        hours += "AccumulatedHours\n6/1/2011\n" + QByteArray::number(i) + "\nTrue|";
    QTest::newRow("accumulated hours")
        << hours << WindowCheck([](ShowingWindow &c) {
               return c.hours() == "Hours worked since 6/1/2011: 99999 (open)";
           })
        << 0;
    QTest::newRow("password switches")
        << QByteArray("VerifyPunch\nTrue|VerifyPunch\nFalse|").repeated(kMessages / 2)
        << WindowCheck([](ShowingWindow &c) {
               return c.settle() && !store().value("VerifyPassword").toBool();
           })
        << 0;
    QTest::newRow("unasked punch passwords")
        << QByteArray("Verification\npunch\nTrue|").repeated(kMessages) << WindowCheck([](ShowingWindow &c) {
               return c.settle() && c.server.countOf("NewPunch") == 0;
           })
        << 0;
    QTest::newRow("host name questions")
        << QByteArray("GetHostname|").repeated(kMessages)
        << WindowCheck([](ShowingWindow &c) { return c.server.countOf("Hostname") >= kMessages; })
        << 0;
}

void HostileRepliesTest::floodHoldsTheWindowBriefly()
{
    QFETCH(QByteArray, input);
    QFETCH(WindowCheck, handled);
    QFETCH(int, styleSheets);
    ShowingWindow c;
    QVERIFY(c.ready);
    c.window.show();
    StyleChanges styles{c.punch, c.mini};
    const QList<QObject *> timersBefore = singleShotTimers();
    c.notes()->setText("kept");

    StallWatch gaps(5);
    c.server.send(input);
    QVERIFY2(QTest::qWaitFor([&] { return handled(c); }, kPatienceMs),
             "the flood was not handled as its keyword says");
    // The stretch of the read itself counts once the loop has ticked again.
    const int ticks = gaps.ticks();
    QVERIFY(QTest::qWaitFor([&] { return gaps.ticks() > ticks; }, kPatienceMs));
    // Time spent waiting for a processor on a loaded machine is not the window's.
    const qint64 longest = gaps.longestOwnMs();
    qInfo("longest stretch without the event loop: %lld ms", longest);
    QVERIFY2(longest <= kStallBoundMs, qPrintable(QString::number(longest)));

    // What the next message replaces is shown once per read, not per message.
    QVERIFY2(styles.count <= styleSheets, qPrintable(QString::number(styles.count)));
    QVERIFY(singleShotTimersSince(timersBefore).isEmpty());
    QCOMPARE(c.notes()->text(), QString("kept"));
}

void HostileRepliesTest::floodWithoutAnEndIsCutAtTheSizeBound()
{
    // However fast the server, an unfinished message stops growing at the
    // bound and the connection is given up.
    BoxAnswerer boxes;
    Flooder flooder;
    QVERIFY(flooder.port() != 0);
    TimeEntry window;
    QDialog dialog;
    malloc_trim(0);
    resetPeakResident();
    const qint64 before = residentBytes();
    window.connectToServer({"Manual", "127.0.0.1", flooder.port()}, &dialog);
    waiveLoginAnswerBound(window);
    QVERIFY(boxes.waitForBoxes(1));
    const qint64 peak = peakResidentBytes();
    QCOMPARE(boxes.last().text, QString("The server sent a reply too large to take. "
                                        "The connection was closed."));
    QVERIFY(flooder.sent > protocol::kMaxMessageBytes);
    qInfo("resident before %lld, peak %lld; the server sent %lld bytes", before, peak,
          qint64(flooder.sent));
#ifndef QUORVEL_ASAN
    // The text of the bound as two-byte characters, and its growth: a few
    // times the bound, far from what the server would have sent.
    QVERIFY2(peak - before < 8 * protocol::kMaxMessageBytes,
             qPrintable(QString("peak resident grew by %1 bytes").arg(peak - before)));
#endif
}

QUORVEL_TEST_MAIN(HostileRepliesTest)
#include "tst_robustness_replies.moc"
