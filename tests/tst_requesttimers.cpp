// The two timers that ask the server for the selected user's punch type: the
// window's repeating poll and the single shot after a recorded punch. Each is
// found and checked by its interval, then fired at once to show that it is
// the one that asks; nothing here waits for a timer to run out.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

#include "connectedwindow.h"
#include "patience.h"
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

// What firing `timerId` of `object` now made the window ask for.
QList<QByteArray> requestsOnFiring(AnnsWindow &c, QObject *object, int timerId)
{
    c.server.clearReceived();
    QTimerEvent event(timerId);
    QCoreApplication::sendEvent(object, &event);
    if (!c.settle())
        return {QByteArrayLiteral("(no answer to GetHostname)")};
    return c.requests();
}

// The one-shot timers that QTimer::singleShot has running now, by the
// objects that carry them.
QList<QObject *> singleShotTimers()
{
    QList<QObject *> found;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (QObject *child : dispatcher->children()) {
        if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0
            && !dispatcher->registeredTimers(child).isEmpty())
            found << child;
    }
    return found;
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
        if (requestsOnFiring(c, timer, timer->timerId()) == QList<QByteArray>{"GetPunchType\nann"})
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
    const QList<QObject *> before = singleShotTimers();

    c.server.send("PunchAdded|");
    QVERIFY(c.settle());
    QVERIFY(c.requests().isEmpty());

    QList<QObject *> started;
    for (QObject *timer : singleShotTimers()) {
        if (!before.contains(timer))
            started << timer;
    }
    QCOMPARE(started.size(), 1);
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(started.first());
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().interval, kNextPunchDelayMs);
    // Fired now, it is the request for the next punch type.
    QCOMPARE(requestsOnFiring(c, started.first(), timers.first().timerId),
             QList<QByteArray>{"GetPunchType\nann"});
}

QUORVEL_TEST_MAIN(RequestTimersTest)
#include "tst_requesttimers.moc"
