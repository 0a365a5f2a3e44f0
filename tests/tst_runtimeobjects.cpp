#include <QDialog>
#include <QPointer>
#include <QtTest>

#include "patience.h"
#include "runtimeobjects.h"
#include "testmain.h"

using testsupport::kPatienceMs;

namespace {

// Lets every deferred deletion that is due run.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestRuntimeObjects : public QObject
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
};

void TestRuntimeObjects::cleanup()
{
    runtimeobjects::releaseAll();
}

void TestRuntimeObjects::hiddenAfterServingIsReleased_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("hidden by the program (a connection succeeded)") << "hide";
    QTest::newRow("cancelled") << "reject";
    QTest::newRow("closed") << "close";
}

void TestRuntimeObjects::hiddenAfterServingIsReleased()
{
    QFETCH(QString, how);

    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    runDeferredDeletes();
    QVERIFY(dialog);

    if (how == QLatin1String("hide"))
        dialog->setVisible(false);
    else if (how == QLatin1String("reject"))
        dialog->reject();
    else
        dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kPatienceMs);
}

void TestRuntimeObjects::releaseWaitsForTheEventLoop()
{
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    dialog->hide();
    // The slot that hid it may still use it.
    QVERIFY(dialog);
    QVERIFY(dialog->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kPatienceMs);
}

void TestRuntimeObjects::neverShownStaysUntilQuit()
{
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->setVisible(false);
    runDeferredDeletes();
    QVERIFY(dialog);
    runtimeobjects::releaseAll();
    QVERIFY(dialog.isNull());
}

void TestRuntimeObjects::shownAgainStays()
{
    // A failed connection shows the dialog again; it stays for the next choice.
    QPointer<QDialog> dialog = new QDialog;
    runtimeobjects::keepUntilHidden(dialog);
    dialog->show();
    dialog->setVisible(true);
    runDeferredDeletes();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
}

void TestRuntimeObjects::releaseAllTakesKeptObjects()
{
    QPointer<QObject> kept = new QObject;
    QPointer<QDialog> hidden = new QDialog;
    QPointer<QObject> gone = new QObject;
    runtimeobjects::keepUntilQuit(kept);
    runtimeobjects::keepUntilQuit(gone);
    runtimeobjects::keepUntilHidden(hidden);
    delete gone.data();
    runtimeobjects::releaseAll();
    QVERIFY(kept.isNull());
    QVERIFY(hidden.isNull());
}

QUORVEL_TEST_MAIN(TestRuntimeObjects)
#include "tst_runtimeobjects.moc"
