// The two timers that ask the server for the selected user's punch type: the
// window's repeating poll and the single shot after a recorded punch. Each is
// found and checked by its interval, then fired at once to show that it is
// the one that asks; nothing here waits for a timer to run out.
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include "connectedwindow.h"
#include "patience.h"
#include "pendingtimers.h"
#include "testmain.h"

using namespace testsupport;

namespace {

constexpr int kPollIntervalMs = 60000;
constexpr int kNextPunchDelayMs = 2000;

// A window with "ann" chosen; her first punch-type request received and
// forgotten.
struct AnnsWindow : ConnectedWindow
{
    bool ready = false;

    AnnsWindow()
    {
        store().setValue("lastUser", "ann");
        server.send("users\nann\nbob|PunchType\nin|");
        ready = server.waitForMessage("GetPunchType", kPatienceMs) && settle();
        server.clearReceived();
    }
};

// What firing `timer` now made the window ask for.
QList<QByteArray> requestsOnFiring(AnnsWindow &c, QObject *timer)
{
    c.server.clearReceived();
    if (auto *plain = qobject_cast<QTimer *>(timer)) {
        QTimerEvent event(plain->timerId());
        QCoreApplication::sendEvent(plain, &event);
    } else {
        fireNow(timer);
    }
    if (!c.settle())
        return {QByteArrayLiteral("(no answer to GetHostname)")};
    return c.requests();
}

} // namespace

class RequestTimersTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetSettings(); }
    void pollAsksEverySixtySeconds();
    void recordedPunchAsksAgainTwoSecondsLater();
};

void RequestTimersTest::pollAsksEverySixtySeconds()
{
    AnnsWindow c;
    QVERIFY(c.ready);

    QList<QTimer *> asking;
    for (QTimer *timer : c.window.findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
        // The bound on the login answer gives the connection up when fired,
        // so nothing would answer the settling question; it is tested on
        // its own.
        if (timer->objectName() == QLatin1String("loginAnswerWait"))
            continue;
        if (requestsOnFiring(c, timer) == QList<QByteArray>{"GetPunchType\nann"})
            asking << timer;
    }
    QCOMPARE(asking.size(), 1);
    QTimer *poll = asking.first();
    QCOMPARE(poll->interval(), kPollIntervalMs);
    QVERIFY(!poll->isSingleShot());
    QVERIFY(poll->isActive());
}

void RequestTimersTest::recordedPunchAsksAgainTwoSecondsLater()
{
    AnnsWindow c;
    QVERIFY(c.ready);
    // Only a punch this window sent is recorded.
    widget<QPushButton>(&c.window, "bPunch")->click();
    QVERIFY(c.server.waitForMessage("NewPunch"));
    c.server.clearReceived();
    const QList<QObject *> before = singleShotTimers();

    c.server.send("PunchAdded|");
    QVERIFY(c.settle());
    QVERIFY(c.requests().isEmpty());

    const QList<QObject *> started = singleShotTimersSince(before);
    QCOMPARE(started.size(), 1);
    QCOMPARE(intervalOf(started.first()), kNextPunchDelayMs);
    // Fired now, it is the request for the next punch type.
    QCOMPARE(requestsOnFiring(c, started.first()), QList<QByteArray>{"GetPunchType\nann"});
}

QUORVEL_TEST_MAIN(RequestTimersTest)
#include "tst_requesttimers.moc"
