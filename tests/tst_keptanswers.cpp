/*
 * Tests KeptAnswers, which holds for each record of a list either its resolved address and port or
 * the time its resolution failed. From that it decides which records still need resolving and
 * which entries to offer. The plan rows replay answers, failures and list changes, then compare
 * toResolve at 1000 ms and entries against the expected keys. For each name only one record is due
 * at a time: the first one in list order that has not failed. The first record of a name in list
 * order that has an answer gives that name's entry, and keepOnly forgets everything about records
 * dropped from the list.
 */
#include <QtTest>

#include "keptanswers.h"
#include "recordkeys.h"
#include "testmain.h"

using namespace testsupport;

namespace {

// Thirty seconds pass between a failure and the record's next attempt. The plan rows ask at 1000
// ms, so a failure recorded at 0 is never due again in them.
constexpr qint64 kRetryMs = 30000;

// "name=address" for each entry.
QStringList entriesOf(const QList<KeptAnswers::Entry> &entries)
{
    // The port is appended as well, so the rows check it together with the address.
    QStringList texts;
    for (const KeptAnswers::Entry &e : entries)
        texts << e.name + QLatin1Char('=') + e.answer.address + QLatin1Char(':')
                     + QString::number(e.answer.port);
    return texts;
}

} // namespace

class KeptAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void retryAfterTheRetryTime();
    void removedRecordIsForgotten();
    void laterAnswerReplacesFailure();
};

// Each step is "+key=address" (answered), "-key" (failed) at time 0, or
// "list:key,key" to set the list (and drop what it no longer holds).
void KeptAnswersTest::plan_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("toResolve");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("nothing known: every name once")
        << QStringList{"list:A,B,A@example.org."} << QStringList{"A", "B"} << QStringList{};
    QTest::newRow("answered names are not resolved again")
        << QStringList{"list:A,B", "+A=127.0.0.1"} << QStringList{"B"}
        << QStringList{"A=127.0.0.1:7"};
    // With A failed, the next record of the same name is due; B is answered and drops out.
    QTest::newRow("failed record: next of the same name")
        << QStringList{"list:A,A@example.org.,B", "-A", "+B=127.0.0.2"}
        << QStringList{"A@example.org."} << QStringList{"B=127.0.0.2:7"};
    // Once every record of a name has failed, nothing is due for that name until a retry time
    // passes.
    QTest::newRow("all of a name failed: none left")
        << QStringList{"list:A,A@example.org.", "-A", "-A@example.org."} << QStringList{}
        << QStringList{};
    QTest::newRow("first answered record of a name wins")
        << QStringList{"list:A,A@example.org.", "+A@example.org.=127.0.0.2", "+A=127.0.0.1"}
        << QStringList{} << QStringList{"A=127.0.0.1:7"};
    // Entries follow the list position of the record that answered, so B comes before A here.
    QTest::newRow("entry sits where its answering record is")
        << QStringList{"list:A,B,A@example.org.", "-A", "+B=127.0.0.2",
                       "+A@example.org.=127.0.0.3"}
        << QStringList{} << QStringList{"B=127.0.0.2:7", "A=127.0.0.3:7"};
    // Names are compared with case, so desk is still due after Desk is answered.
    QTest::newRow("names differ in case")
        << QStringList{"list:Desk,desk", "+Desk=127.0.0.1"} << QStringList{"desk"}
        << QStringList{"Desk=127.0.0.1:7"};
    // Dropping B's partner A and listing it again leaves A without an answer, so it is due once
    // more while B keeps its entry.
    QTest::newRow("answer dropped with its record")
        << QStringList{"list:A,B", "+A=127.0.0.1", "+B=127.0.0.2", "list:B", "list:A,B"}
        << QStringList{"A"} << QStringList{"B=127.0.0.2:7"};
    // A dropped failure is forgotten in the same way, so A is due at once although its retry time
    // has not passed.
    QTest::newRow("failure dropped with its record")
        << QStringList{"list:A", "-A", "list:", "list:A"} << QStringList{"A"}
        << QStringList{};
    QTest::newRow("empty list") << QStringList{"list:"} << QStringList{} << QStringList{};
}

void KeptAnswersTest::plan()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, toResolve);
    QFETCH(QStringList, entries);

    KeptAnswers kept(kRetryMs);
    QList<BonjourRecord> list;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("list:"))) {
            const QString keys = step.mid(5);
            list = recordsFor(keys.isEmpty() ? QStringList() : keys.split(QLatin1Char(',')));
            // keepOnly runs at every list step, which is how dropped records lose their answers
            // and failures.
            kept.keepOnly(list);
        } else if (step.startsWith(QLatin1Char('+'))) {
            const QStringList parts = step.mid(1).split(QLatin1Char('='));
            kept.answered(recordFor(parts.at(0)), {parts.at(1), 7});
        } else {
            // Every failure in the rows is recorded at time 0.
            kept.failed(recordFor(step.mid(1)), 0);
        }
    }

    // The list at the end of the steps is the one queried, at 1000 ms.
    QCOMPARE(keysOf(kept.toResolve(list, 1000)), toResolve);
    QCOMPARE(entriesOf(kept.entries(list)), entries);
}

void KeptAnswersTest::retryAfterTheRetryTime()
{
    KeptAnswers kept(kRetryMs);
    const QList<BonjourRecord> list = recordsFor({"A"});
    kept.failed(list.first(), 5000);

    QCOMPARE(keysOf(kept.toResolve(list, 5000)), QStringList{});
    QCOMPARE(keysOf(kept.toResolve(list, 5000 + kRetryMs - 1)), QStringList{});
    // The record is due again at exactly 5000 + 30000 = 35000 ms, and not at 34999.
    QCOMPARE(keysOf(kept.toResolve(list, 5000 + kRetryMs)), QStringList{"A"});

    // Failing again starts the wait again.
    kept.failed(list.first(), 5000 + kRetryMs);
    QCOMPARE(keysOf(kept.toResolve(list, 5000 + kRetryMs + 1)), QStringList{});
}

void KeptAnswersTest::removedRecordIsForgotten()
{
    KeptAnswers kept(kRetryMs);
    const BonjourRecord a = recordFor("A");
    kept.answered(a, {QStringLiteral("127.0.0.1"), 1});
    // keepOnly with an empty list drops the answer, so A has no entry and is due again.
    kept.keepOnly({});
    QCOMPARE(entriesOf(kept.entries({a})), QStringList{});
    QCOMPARE(keysOf(kept.toResolve({a}, 0)), QStringList{"A"});
}

void KeptAnswersTest::laterAnswerReplacesFailure()
{
    KeptAnswers kept(kRetryMs);
    const BonjourRecord a = recordFor("A");
    kept.failed(a, 0);
    kept.answered(a, {QStringLiteral("127.0.0.4"), 52284});
    QCOMPARE(entriesOf(kept.entries({a})), QStringList{"A=127.0.0.4:52284"});
    // An answer clears an earlier failure, and a later failure in turn removes the answer's entry.
    kept.failed(a, 10);
    QCOMPARE(entriesOf(kept.entries({a})), QStringList{});
}

QUORVEL_TEST_MAIN(KeptAnswersTest)
#include "tst_keptanswers.moc"
