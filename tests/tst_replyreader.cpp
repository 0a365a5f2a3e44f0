// Framing one read of the connection into messages, with the completion
// waits and the clock scripted.
#include <QTest>

#include "connectionbounds.h"
#include "replyreader.h"
#include "testmain.h"

using protocol::WaitOutcome;

namespace {

// One scripted wait: its outcome, for MoreBytes the block it brings, and how
// long the clock moves while it runs (a box shown by a wait that runs out
// moves the clock too).
struct Wait
{
    // What the scripted wait returns: only MoreBytes hands over a block, and the RanOut and Closed
    // rows carry none.
    WaitOutcome outcome;
    QByteArray block;
    // Microseconds added to the clock before the wait returns; read() turns them into the
    // nanoseconds its clock reports.
    qint64 tookUs = 0;
    // How long taking the block in (decoding, appending) holds the thread.
    qint64 handlingUs = 0;
};

// Builds an expected list of bounds: repeated(2000, 5) gives five entries of 2000.
QList<int> repeated(int value, int times)
{
    return QList<int>(times, value);
}

} // namespace

// Lets QList<Wait> be a QTest data column.
Q_DECLARE_METATYPE(QList<Wait>)

class ReplyReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void sizeBound_data();
    void sizeBound();
    void boundsOfTheWaits_data();
    void boundsOfTheWaits();
};

void ReplyReaderTest::read_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QList<Wait>>("waits");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("waitsUsed");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<QList<int>>("bounds");

    // Every wait is given the protocol's 2000 ms.
    const int wait = 2000;
    // A wait that runs out moves the clock by its whole 2000 ms, which is 2 000 000 µs.
    const Wait ranOut{WaitOutcome::RanOut, {}, qint64(wait) * 1000};
    const Wait closed{WaitOutcome::Closed, {}};
    // One byte a second, so ten of these fill the 10 000 ms budget.
    const Wait slowByte{WaitOutcome::MoreBytes, "x", 1000000};

    // A block that ends in a pipe is complete, so no wait is asked for.
    QTest::newRow("complete, no wait")
        << QByteArray("users\nann|PunchType\nin|") << QList<Wait>{}
        << QStringList{"users\nann", "PunchType\nin"} << 0 << false << QList<int>{};
    QTest::newRow("two empty messages") << QByteArray("||") << QList<Wait>{}
                                        << QStringList{"", ""} << 0 << false << QList<int>{};
    QTest::newRow("joined from two reads")
        << QByteArray("users\nann\nb") << QList<Wait>{{WaitOutcome::MoreBytes, "ob|", 300000}}
        << QStringList{"users\nann\nbob"} << 1 << false << QList<int>{wait};
    QTest::newRow("many pieces count no wait")
        << QByteArray("u")
        << QList<Wait>{{WaitOutcome::MoreBytes, "s"}, {WaitOutcome::MoreBytes, "e"},
                       {WaitOutcome::MoreBytes, "r"}, {WaitOutcome::MoreBytes, "s"},
                       {WaitOutcome::MoreBytes, "\na"}, {WaitOutcome::MoreBytes, "n"},
                       {WaitOutcome::MoreBytes, "n|"}}
        << QStringList{"users\nann"} << 7 << false << repeated(wait, 7);
    // The fifth run-out ends the read, and the unfinished tail comes back as a message instead of
    // being dropped. The sixth scripted block is never fetched.
    QTest::newRow("five waits run out, the tail is handled")
        << QByteArray("users\nann\nbo")
        << QList<Wait>{ranOut, ranOut, ranOut, ranOut, ranOut, {WaitOutcome::MoreBytes, "b|"}}
        << QStringList{"users\nann\nbo"} << 5 << false << repeated(wait, 5);
    // The first run-out moves the clock a whole minute, yet the read neither stalls nor stops
    // early, so a run-out is charged at its bound rather than by the clock.
    QTest::newRow("a box open for a minute counts as its wait only")
        << QByteArray("users\nann\nbo")
        << QList<Wait>{{WaitOutcome::RanOut, {}, 60000000}, ranOut, ranOut, ranOut, ranOut}
        << QStringList{"users\nann\nbo"} << 5 << false << repeated(wait, 5);
    // Run-outs count across the whole read, not only in a row: the fifth ends it even with bytes
    // arriving between them.
    QTest::newRow("quick pieces between waits that run out")
        << QByteArray("a")
        << QList<Wait>{ranOut, {WaitOutcome::MoreBytes, "b"}, ranOut, ranOut,
                       {WaitOutcome::MoreBytes, "c"}, ranOut, ranOut}
        << QStringList{"abc"} << 7 << false << repeated(wait, 7);
    // 1.5 s plus four run-outs of 2 s each is 9.5 s, under the budget, so the fifth run-out ends
    // the read with "ab" kept and "c|" never fetched.
    QTest::newRow("slow bytes, then five waits run out: the tail is handled")
        << QByteArray("a")
        << QList<Wait>{{WaitOutcome::MoreBytes, "b", 1500000}, ranOut, ranOut, ranOut, ranOut,
                       ranOut, {WaitOutcome::MoreBytes, "c|"}}
        << QStringList{"ab"} << 6 << false << repeated(wait, 6);
    // Ten bytes at one second each reach the 10 000 ms budget, so the read stalls and the
    // unfinished message is dropped.
    QTest::newRow("a byte each second without an end is given up")
        << QByteArray("users\nann") << QList<Wait>(20, slowByte) << QStringList{} << 10 << true
        << repeated(wait, 10);
    QTest::newRow("complete messages before the stalled one are kept")
        << QByteArray("PunchType\nin|users\nann") << QList<Wait>(20, slowByte)
        << QStringList{"PunchType\nin"} << 10 << true << repeated(wait, 10);
    // 2 s plus four run-outs of 2 s each reaches 10 s, the budget, before a fifth run-out is asked
    // for, so this read stalls and drops the tail.
    QTest::newRow("slow bytes and four waits that ran out use up the budget")
        << QByteArray("a")
        << QList<Wait>{{WaitOutcome::MoreBytes, "b", 2000000}, ranOut, ranOut, ranOut, ranOut,
                       ranOut}
        << QStringList{} << 5 << true << repeated(wait, 5);
    // Nine slow bytes and then the pipe arrive at 10 s. The pipe completes the message, so
    // finishing wins over the spent budget.
    QTest::newRow("a message that ends on the last piece of the budget is whole")
        << QByteArray("users\nann")
        << (QList<Wait>(9, slowByte) << Wait{WaitOutcome::MoreBytes, "|", 1000000})
        << QStringList{"users\nannxxxxxxxxx"} << 10 << false << repeated(wait, 10);
    // Closed stops the waiting at once and keeps the tail; the scripted run-out is never fetched.
    QTest::newRow("closing ends the waits")
        << QByteArray("users\nann") << QList<Wait>{closed, ranOut}
        << QStringList{"users\nann"} << 1 << false << QList<int>{wait};
    // Each block is cut at its first NUL. The first block leaves the tail "Punch" and loses its
    // later pipe, and the second keeps "PunchType\nin|" but not the NUL and the x after it.
    QTest::newRow("a NUL cuts the rest of its block only")
        << QByteArray("users\nann|Punch\0Type|", 21)
        << QList<Wait>{{WaitOutcome::MoreBytes, QByteArray("PunchType\nin|\0x", 15)}}
        << QStringList{"users\nann", "PunchPunchType\nin"} << 1 << false << QList<int>{wait};
    // Splitting on pipes keeps empty messages; only the empty text after the final pipe is not a
    // message.
    QTest::newRow("only the last pipe is dropped")
        << QByteArray("a||") << QList<Wait>{} << QStringList{"a", ""} << 0 << false
        << QList<int>{};
    // Bytes are read as Latin-1, so byte 0xE9 becomes é.
    QTest::newRow("Latin-1 bytes")
        << QByteArray("users\nJos\xe9|") << QList<Wait>{} << QStringList{"users\nJos\u00e9"}
        << 0 << false << QList<int>{};

    // Taking in what came counts, not just the waits: a block that is slow to
    // take in, however quick its wait, uses the budget up.
    const Wait slowToTake{WaitOutcome::MoreBytes, "x", 0, 6000000};
    // No time is spent waiting, but each block costs 6 s of handling: after two blocks the clock
    // reads 12 s, past the 10 s budget.
    QTest::newRow("time taking blocks in counts toward the budget")
        << QByteArray("users\nann") << QList<Wait>(10, slowToTake) << QStringList{} << 2
        << true << repeated(wait, 2);
    const Wait longWaitForBytes{WaitOutcome::MoreBytes, "x", 6000000};
    // Unlike run-outs, waits that bring bytes are charged by the clock, so two waits of 6 s each
    // pass the budget.
    QTest::newRow("a wait that brings bytes counts whole")
        << QByteArray("users\nann") << QList<Wait>(10, longWaitForBytes) << QStringList{} << 2
        << true << repeated(wait, 2);

    // Pieces far quicker than a millisecond still add up to the budget.
    const int quickPieces = protocol::kReplyBudgetMs * 10;
    // 100 000 pieces of 100 µs add up to exactly 10 000 ms, and the row expects the read to stop
    // after exactly that many pieces.
    QTest::newRow("a flood of tiny pieces without an end is given up")
        << QByteArray("users\nann")
        << QList<Wait>(quickPieces + 100, Wait{WaitOutcome::MoreBytes, "x", 100})
        << QStringList{} << quickPieces << true << repeated(wait, quickPieces);
}

void ReplyReaderTest::read()
{
    QFETCH(QByteArray, first);
    QFETCH(QList<Wait>, waits);
    QFETCH(QStringList, messages);
    QFETCH(int, waitsUsed);
    QFETCH(bool, stalled);
    QFETCH(QList<int>, bounds);

    int used = 0;
    // The scripted clock in nanoseconds. Only the wait callback moves it, and the handling it
    // queues is added later.
    qint64 nowNs = 0;
    // The handling of a block shows on the clock's next reading.
    qint64 handlingNs = 0;
    QList<int> given;
    const protocol::Replies result = protocol::readReplies(
        first,
        [&](QByteArray &more, int boundMs) {
            given << boundMs;
            if (used >= waits.size())
                return WaitOutcome::RanOut;
            const Wait wait = waits.at(used++);
            nowNs += wait.tookUs * 1000;
            // Held back until the next clock reading, so handling is charged after the wait's own
            // time.
            handlingNs = wait.handlingUs * 1000;
            more = wait.block;
            return wait.outcome;
        },
        [&] {
            // Adds any queued handling only once, then reports the time.
            nowNs += handlingNs;
            handlingNs = 0;
            return nowNs;
        });
    QCOMPARE(result.messages, messages);
    QCOMPARE(result.stalled, stalled);
    QVERIFY(!result.tooLarge);
    QCOMPARE(used, waitsUsed);
    // Every wait asked for must be given the 2000 ms bound.
    QCOMPARE(given, bounds);
}

void ReplyReaderTest::sizeBound_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QList<QByteArray>>("blocks");
    // The messages taken, by their sizes.
    QTest::addColumn<QList<qsizetype>>("sizes");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<int>("waitsUsed");

    // 64 MiB, as boundsOfTheWaits pins.
    const qsizetype bound = protocol::kMaxMessageBytes;
    const QByteArray half(bound / 2, 'a');
    const QByteArray lessOne(bound / 2 - 1, 'a');
    // The tail "a", plus half, plus half minus one is exactly the bound and still allowed. The
    // pipe then finishes a message of bound characters.
    QTest::newRow("an unfinished message at the bound is waited for")
        << QByteArray("PunchType\nin|a") << QList<QByteArray>{half, lessOne, "|"}
        << QList<qsizetype>{12, bound} << false << 3;
    // The tail "a" plus two halves is one byte over, so the read ends as too large after two
    // blocks and keeps the 12-character message before it.
    QTest::newRow("one byte past the bound ends the read")
        << QByteArray("PunchType\nin|a") << QList<QByteArray>{half, half, "|"}
        << QList<qsizetype>{12} << true << 2;
    // The tail already passes the bound within the first block, so no wait is made.
    QTest::newRow("a first block past the bound waits for nothing")
        << QByteArray("PunchType\nin|") + half + half + "a" << QList<QByteArray>{"|"}
        << QList<qsizetype>{12} << true << 0;
    // After the pipe in the second block the count starts again with the half that follows, so
    // both messages reach exactly the bound.
    QTest::newRow("complete messages start the count anew")
        << QByteArray("a") << QList<QByteArray>{half, lessOne + "|" + half, half + "|"}
        << QList<qsizetype>{bound, bound} << false << 3;
    QTest::newRow("nothing complete before it")
        << QByteArray("a") << QList<QByteArray>{half, half}
        << QList<qsizetype>{} << true << 2;
}

void ReplyReaderTest::sizeBound()
{
    QFETCH(QByteArray, first);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(bool, tooLarge);
    QFETCH(int, waitsUsed);

    int used = 0;
    const protocol::Replies result = protocol::readReplies(
        first,
        [&](QByteArray &more, int) {
            if (used >= blocks.size())
                return WaitOutcome::RanOut;
            more = blocks.at(used++);
            return WaitOutcome::MoreBytes;
        },
        [] { return qint64(0); });
    QList<qsizetype> taken;
    for (const QString &message : result.messages)
        taken << message.size();
    QCOMPARE(taken, sizes);
    QCOMPARE(result.tooLarge, tooLarge);
    QVERIFY(!result.stalled);
    QCOMPARE(used, waitsUsed);
}

void ReplyReaderTest::boundsOfTheWaits_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("expected");
    // Pins the constants the other rows rely on, such as 2000 ms per wait, five run-outs and the
    // 10 000 ms budget.
    QTest::newRow("connection attempt") << protocol::kConnectTimeoutMs << 5000;
    QTest::newRow("one completion wait") << protocol::kCompletionWaitMs << 2000;
    QTest::newRow("waits that may run out") << protocol::kMaxExpiredWaits << 5;
    QTest::newRow("all waits of one message") << protocol::kReplyBudgetMs << 10000;
    QTest::newRow("answer to the login request") << protocol::kLoginAnswerBoundMs << 10000;
    QTest::newRow("answer to a punch") << protocol::kPunchAnswerBoundMs << 10000;
    QTest::newRow("longest unfinished message, MiB")
        << int(protocol::kMaxMessageBytes / (1024 * 1024)) << 64;
}

void ReplyReaderTest::boundsOfTheWaits()
{
    QFETCH(int, bound);
    QFETCH(int, expected);
    QCOMPARE(bound, expected);
}

QUORVEL_TEST_MAIN(ReplyReaderTest)
#include "tst_replyreader.moc"
