// Requests that wait for their answer: each answer settles one, and an
// answer that no request owes counts for nothing.
#include <QTest>

#include "pendinganswers.h"
#include "testmain.h"

class PendingAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
};

void PendingAnswersTest::answers_data()
{
    // "e" a request goes out, "t" an answer arrives, "c" the connection ends;
    // `taken` holds what each "t" gives, in order.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<bool>>("taken");
    QTest::addColumn<int>("owed");

    QTest::newRow("nothing asked") << "" << QList<bool>{} << 0;
    QTest::newRow("answer nobody asked for") << "t" << QList<bool>{false} << 0;
    QTest::newRow("one request, one answer") << "et" << QList<bool>{true} << 0;
    QTest::newRow("one request, two answers") << "ett" << QList<bool>{true, false} << 0;
    QTest::newRow("two requests, three answers")
        << "eettt" << QList<bool>{true, true, false} << 0;
    QTest::newRow("unasked first does not count for later")
        << "tte" << QList<bool>{false, false} << 1;
    QTest::newRow("interleaved") << "etete" << QList<bool>{true, true} << 1;
    QTest::newRow("three still owed") << "eee" << QList<bool>{} << 3;
    QTest::newRow("connection ends") << "eect" << QList<bool>{false} << 0;
    QTest::newRow("asked again after the end") << "ecet" << QList<bool>{true} << 0;
}

void PendingAnswersTest::answers()
{
    QFETCH(QString, steps);
    QFETCH(QList<bool>, taken);
    QFETCH(int, owed);
    PendingAnswers pending;
    QList<bool> results;
    for (const QChar step : steps) {
        if (step == 'e')
            pending.expect();
        else if (step == 't')
            results << pending.take();
        else
            pending.clear();
    }
    QCOMPARE(results, taken);
    QCOMPARE(pending.owed(), owed);
}

QUORVEL_TEST_MAIN(PendingAnswersTest)
#include "tst_pendinganswers.moc"
