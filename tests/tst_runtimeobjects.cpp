/*
 * Checks when runtimeobjects deletes the objects it was given: those passed to keepUntilHidden or
 * keepUntilClosed go once they are hidden or closed and the event loop is back at its outermost
 * level, while a nested loop such as a modal box's puts the release off. Each test makes fresh
 * QDialog or QWidget objects and watches them through QPointer. It drives show, hide, close or a
 * nested QEventLoop, then waits up to kPatienceMs for the pointer to go null or checks that it
 * stays set. cleanup calls releaseAll after every test, so nothing one test keeps leaks into the
 * next. The last test runs the application's own loop through runtimeobjects::exec and ends it
 * from a timer.
 */
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "patience.h"
#include "runtimeobjects.h"
#include "testmain.h"

using testsupport::kPatienceMs;

namespace {

// Lets every deferred deletion that is due run.
void runDeferredDeletes()
{
    // Sending the DeferredDelete events explicitly runs every deleteLater already due before the
    // caller checks a pointer, and processEvents then gives any other queued event a turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Looks among qApp's children for the timer named runtimeObjectsRelease; the result is null while
// no such timer exists, which putOff relies on.
QTimer *releaseTimer()
{
    return qApp->findChild<QTimer *>("runtimeObjectsRelease");
}

// Runs a nested event loop, as a modal box does, until `done` says so.
void runNestedLoop(const std::function<void()> &start, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer driver;
    // done is polled every 10 ms rather than spun on, so the objects under test get normal turns
    // of this nested loop between checks.
    QObject::connect(&driver, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    driver.start(10);
    // Posting start with a zero delay makes it run inside loop.exec(), so whatever it hides is
    // handled one level above the caller's loop.
    QTimer::singleShot(0, &loop, start);
    // The safety timer quits after kPatienceMs, so a done that never turns true ends in failed
    // checks instead of a hung run.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
    safety.start(kPatienceMs);
    loop.exec();
}

// The release has been looked for inside the nested loop and put off.
bool putOff()
{
    QTimer *timer = releaseTimer();
    // An active release timer with a positive interval means a release was looked for and
    // scheduled for later; a null or stopped timer counts as not put off.
    return timer && timer->isActive() && timer->interval() > 0;
}

} // namespace

class RuntimeObjectsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void hiddenAfterServingIsReleased_data();
    void hiddenAfterServingIsReleased();
    void releaseWaitsForTheEventLoop();
    void neverShownStaysUntilQuit();
    void shownAgainStays();
    void releaseAllTakesKeptObjects();

    void hiddenInsideANestedLoopWaitsForItsEnd();
    void closedWindowGoesOnceNothingHoldsIt();
    void closedWindowInUseStays();
    void windowOnlyHiddenOrShownAgainStays_data();
    void windowOnlyHiddenOrShownAgainStays();
    void theApplicationsLoopReleasesAndNotItsNestedOnes();
};

void RuntimeObjectsTest::cleanup()
{
    // Clears whatever a test left registered, whether it failed early or was meant to leave
    // objects for quit.
    runtimeobjects::releaseAll();
}

void RuntimeObjectsTest::hiddenAfterServingIsReleased_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("hidden by the program (a connection succeeded)") << "hide";
    QTest::newRow("cancelled") << "reject";
    QTest::newRow("closed") << "close";
}

void RuntimeObjectsTest::hiddenAfterServingIsReleased()
{
    QFETCH(QString, how);

    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    // A dialog that is only shown must survive a round of deferred deletes; being kept is not
    // enough for it to be released.
    runDeferredDeletes();
    QVERIFY(dialog);

    if (how == QLatin1String("hide"))
        dialog->setVisible(false);
    else if (how == QLatin1String("reject"))
        dialog->reject();
    else
        dialog->close();
    // Each of the three ways of hiding (setVisible(false), reject, close) must end in the dialog's
    // deletion with no further call from the test.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kPatienceMs);
}

void RuntimeObjectsTest::releaseWaitsForTheEventLoop()
{
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    dialog->hide();
    // The slot that hid it may still use it.
    QVERIFY(dialog);
    // Right after hide() the dialog is hidden but still alive, because deletion waits for the
    // event loop.
    QVERIFY(dialog->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kPatienceMs);
}

void RuntimeObjectsTest::neverShownStaysUntilQuit()
{
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    // Hiding a dialog that was never shown does not count; only releaseAll removes it.
    dialog->setVisible(false);
    runDeferredDeletes();
    QVERIFY(dialog);
    runtimeobjects::releaseAll();
    QVERIFY(dialog.isNull());
}

void RuntimeObjectsTest::shownAgainStays()
{
    // A failed connection shows the dialog again; it stays for the next choice.
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    // Showing an already visible dialog again must not count as a hide.
    dialog->setVisible(true);
    runDeferredDeletes();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
}

void RuntimeObjectsTest::releaseAllTakesKeptObjects()
{
    QPointer<QObject> kept = new QObject;
    QPointer<QDialog> hidden = new QDialog;
    QPointer<QObject> gone = new QObject;
    runtimeobjects::keepUntilQuit(kept);
    runtimeobjects::keepUntilQuit(gone);
    runtimeobjects::keepUntilHidden(hidden);
    // gone is destroyed while still registered, so releaseAll meets an entry whose object no
    // longer exists; only the two live objects are checked.
    delete gone.data();
    runtimeobjects::releaseAll();
    QVERIFY(kept.isNull());
    QVERIFY(hidden.isNull());
}

void RuntimeObjectsTest::hiddenInsideANestedLoopWaitsForItsEnd()
{
    // A dialog closed inside a box's loop while its own slot is below it.
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    bool aliveWhileNested = false;
    runNestedLoop([&] { dialog->hide(); },
                  [&] {
                      // Put off at least once, and looked for again later
                      // rather than at once (no spinning inside the loop).
                      aliveWhileNested = putOff() && dialog;
                      // Returns true either when the put-off was seen with the dialog alive or
                      // when the dialog is already gone, so the nested loop ends at once in both
                      // cases and the checks below tell them apart.
                      return aliveWhileNested || !dialog;
                  });
    QVERIFY(aliveWhileNested);
    QVERIFY(dialog);
    // After the nested loop the release is still pending; it may run only once control is back at
    // the outermost level.
    QVERIFY(runtimeobjects::releasesPending());
    // Back at the outermost level.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kPatienceMs);
    QVERIFY(!runtimeobjects::releasesPending());
}

void RuntimeObjectsTest::closedWindowGoesOnceNothingHoldsIt()
{
    QPointer<QWidget> window = new QWidget;
    QPointer<QDialog> holder = new QDialog;
    runtimeobjects::keepUntilClosed(window);
    // holder keeps window alive after its close; no release stays pending, yet the window is not
    // deleted while holder exists.
    runtimeobjects::holdWhile(window, holder);
    window->show();
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!runtimeobjects::releasesPending(), kPatienceMs);
    QVERIFY(window);
    // With holder gone, the closed window becomes releasable and is deleted.
    delete holder.data();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kPatienceMs);
}

void RuntimeObjectsTest::closedWindowInUseStays()
{
    bool inUse = true;
    QPointer<QWidget> window = new QWidget;
    // The predicate is read when the window closes; while it returns true the closed window is
    // kept and nothing stays pending.
    runtimeobjects::keepUntilClosed(window, [&] { return inUse; });
    window->show();
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!runtimeobjects::releasesPending(), kPatienceMs);
    QVERIFY(window);
    // Shown by its server's answer, closed again, now unused: it goes.
    inUse = false;
    window->show();
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kPatienceMs);
}

void RuntimeObjectsTest::windowOnlyHiddenOrShownAgainStays_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("hidden behind its compact window") << false;
    QTest::newRow("shown again after its close") << true;
}

void RuntimeObjectsTest::windowOnlyHiddenOrShownAgainStays()
{
    QFETCH(bool, closeFirst);
    QPointer<QWidget> window = new QWidget;
    runtimeobjects::keepUntilClosed(window);
    window->show();
    // closeFirst=true closes and then reshows the window, so the earlier close must be cancelled
    // by the later show; either way the final state is only hidden.
    if (closeFirst) {
        window->close();
        window->show();
    }
    window->hide();
    runDeferredDeletes();
    QTRY_VERIFY_WITH_TIMEOUT(!runtimeobjects::releasesPending(), kPatienceMs);
    QVERIFY(window);
}

void RuntimeObjectsTest::theApplicationsLoopReleasesAndNotItsNestedOnes()
{
    QPointer<QDialog> first = new QDialog;
    QPointer<QDialog> second = new QDialog;
    runtimeobjects::keepUntilHidden(first);
    runtimeobjects::keepUntilHidden(second);
    first->show();
    second->show();
    bool firstGoneInTheLoop = false;
    bool secondAliveWhileNested = false;
    bool secondGoneInTheLoop = false;
    // Hiding first is posted so it happens inside runtimeobjects::exec, at the application's own
    // level.
    QTimer::singleShot(0, qApp, [&] {
        first->hide();
    });
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, qApp, [&] {
        // Each driver tick first waits for first to be released by the application's loop; only
        // then does it open a nested loop, from inside this slot, and hide second there.
        if (!firstGoneInTheLoop) {
            firstGoneInTheLoop = first.isNull();
            if (!firstGoneInTheLoop)
                return;
            // Inside a box's loop above the application's own.
            runNestedLoop([&] { second->hide(); },
                          [&] {
                              secondAliveWhileNested = putOff() && second;
                              return secondAliveWhileNested || !second;
                          });
            return;
        }
        // After the nested loop returns, later ticks wait for second to go at the application's
        // level and end exec with 0.
        if (second.isNull()) {
            secondGoneInTheLoop = true;
            QCoreApplication::exit(0);
        }
    });
    driver.start(10);
    QTimer safety;
    safety.setSingleShot(true);
    // Exiting with 1 makes the QCOMPARE on exec's result fail instead of letting the run hang.
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(kPatienceMs);

    QCOMPARE(runtimeobjects::exec(*qApp), 0);
    QVERIFY(firstGoneInTheLoop);
    QVERIFY(secondAliveWhileNested);
    QVERIFY(secondGoneInTheLoop);
}

QUORVEL_TEST_MAIN(RuntimeObjectsTest)
#include "tst_runtimeobjects.moc"
