// What one read's replies change on screen, shown once at its end, and what
// the punch buttons and the status bar are to show.
#include <QTest>

#include "boxtext.h"
#include "displaybatch.h"
#include "shownstate.h"
#include "testmain.h"

class DisplayBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void batch_data();
    void batch();
    void scopeShowsOnceAtItsEnd();
    void buttonsForType_data();
    void buttonsForType();
    void fixedStates();
    void accumulatedHours_data();
    void accumulatedHours();
};

// Steps: b begin, e end, c change, t take before a box. Each step's answer
// (1 or 0) is noted: what end, change and take return.
void DisplayBatchTest::batch_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("answers");
    // Outside any read each change is shown at once, so changed() answers 1 every time.
    QTest::newRow("outside a read: at once") << "cc" << "11";
    QTest::newRow("a read without changes") << "be" << "0";
    QTest::newRow("changes wait for the end") << "bccce" << "0001";
    // The first end shows the change, so a second end finds nothing waiting and answers 0.
    QTest::newRow("shown once") << "bcee" << "010";
    // Only the end that closes the outermost begin shows anything: the inner end answers 0 and the
    // outer one 1.
    QTest::newRow("nested reads: the outer end") << "bbcee" << "001";
    // Traced: the first c waits (0) and t takes the waiting change (1). The next c waits again
    // (0), and the end shows that later change (1).
    QTest::newRow("a box takes what waits") << "bctce" << "0101";
    QTest::newRow("a box with nothing waiting") << "btce" << "001";
    QTest::newRow("after the read: at once again") << "bcec" << "011";
    // An end with no open read answers 0 and leaves no read open, so the change after it shows at
    // once.
    QTest::newRow("an end without a begin") << "ec" << "01";
}

void DisplayBatchTest::batch()
{
    QFETCH(QString, steps);
    QFETCH(QString, answers);
    DisplayBatch batch;
    QString got;
    // Each step's answer is appended as one character, so a row compares its whole sequence at
    // once; b adds nothing.
    for (QChar step : steps) {
        switch (step.toLatin1()) {
        case 'b':
            batch.begin();
            break;
        case 'e':
            got += batch.end() ? '1' : '0';
            break;
        case 'c':
            got += batch.changed() ? '1' : '0';
            break;
        case 't':
            got += batch.takeWaiting() ? '1' : '0';
            break;
        }
    }
    QCOMPARE(got, answers);
}

void DisplayBatchTest::scopeShowsOnceAtItsEnd()
{
    DisplayBatch batch;
    int shown = 0;
    {
        // A Scope begins a read when built and ends it when destroyed, calling its function only
        // if that end answers that something is to be shown.
        const DisplayBatch::Scope outer(batch, [&] { ++shown; });
        {
            const DisplayBatch::Scope inner(batch, [&] { ++shown; });
            QVERIFY(!batch.changed());
            QVERIFY(!batch.changed());
        }
        // The inner scope closed only the nested level, so nothing has been shown yet and the read
        // is still open.
        QCOMPARE(shown, 0);
        QVERIFY(batch.isOpen());
    }
    QCOMPARE(shown, 1);
    QVERIFY(!batch.isOpen());
    {
        // A scope with no change in it ends without calling its function.
        const DisplayBatch::Scope unchanged(batch, [&] { ++shown; });
    }
    QCOMPARE(shown, 1);
}

void DisplayBatchTest::buttonsForType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("compact");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("in") << "in" << "Punch in" << "IN";
    QTest::newRow("lunch out") << "lunch out" << "Punch lunch out" << "LUNCH OUT";
    QTest::newRow("empty") << "" << "Punch " << "";
    // With a limit of L, "Punch " plus L-6 characters makes exactly L, the longest caption shown
    // whole.
    const QString fits(boxtext::kBoxTextLimit - 6, 'x');
    QTest::newRow("just fits") << fits << "Punch " + fits << fits.toUpper();
    const QString huge(10 * 1024 * 1024, 'x');
    // The caption is cut to L: six characters for "Punch ", then L-7 characters and the ellipsis.
    // The compact caption holds L-1 upper-case letters and the ellipsis, L in all.
    QTest::newRow("10 MB")
        << huge << "Punch " + QString(boxtext::kBoxTextLimit - 7, 'x') + ellipsis
        << QString(boxtext::kBoxTextLimit - 1, 'X') + ellipsis;
}

void DisplayBatchTest::buttonsForType()
{
    QFETCH(QString, type);
    QFETCH(QString, caption);
    QFETCH(QString, compact);
    const PunchButtons buttons = shownstate::forType(type);
    QCOMPARE(buttons.caption, caption);
    QCOMPARE(buttons.compactCaption, compact);
    QVERIFY(buttons.enabled);
    // Every caption stays within kBoxTextLimit, whatever the length of the type.
    QVERIFY(buttons.caption.size() <= boxtext::kBoxTextLimit);
}

void DisplayBatchTest::fixedStates()
{
    const PunchButtons none = shownstate::noUser();
    QCOMPARE(none.caption, QString("No User Selected"));
    QCOMPARE(none.compactCaption, QString("inv."));
    QVERIFY(!none.enabled);
    const PunchButtons recorded = shownstate::recorded();
    QCOMPARE(recorded.caption, QString("Punch Recorded!"));
    QCOMPARE(recorded.compactCaption, QString("OK"));
    QVERIFY(!recorded.enabled);
    // A change set built by default holds nothing.
    QVERIFY(ShownChanges().isEmpty());
}

void DisplayBatchTest::accumulatedHours_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("text");
    QTest::newRow("open") << QStringList{"6/1/2011", "12.5", "True"}
                          << "Hours worked since 6/1/2011: 12.5 (open)";
    // With "True" the text ends in " (open)". This row has lowercase "true" and a fourth field,
    // and gets no such ending.
    QTest::newRow("closed") << QStringList{"6/1/2011", "12.5", "true", "more"}
                            << "Hours worked since 6/1/2011: 12.5";
    // Fewer than three fields give the error text instead of hours.
    QTest::newRow("two fields") << QStringList{"6/1/2011", "12.5"}
                                << "Unable to get accumulated hours";
    const QString huge(10 * 1024 * 1024, 'x');
    // A 10 MB start is cut. The expected text is the bounded form of the label followed by L
    // characters, so the answer stays within L.
    QTest::newRow("10 MB start")
        << QStringList{huge, "12.5", "True"}
        << boxtext::boundedBoxText("Hours worked since " + QString(boxtext::kBoxTextLimit, 'x'));
}

void DisplayBatchTest::accumulatedHours()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, text);
    const QString shown = shownstate::accumulatedHours(fields);
    QCOMPARE(shown, text);
    QVERIFY(shown.size() <= boxtext::kBoxTextLimit);
}

QUORVEL_TEST_MAIN(DisplayBatchTest)
#include "tst_displaybatch.moc"
