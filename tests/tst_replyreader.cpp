// Framing one read of the connection into messages, with the completion
// waits scripted.
#include <QTest>

#include "replyreader.h"
#include "testmain.h"

using protocol::WaitOutcome;

namespace {

// One scripted wait: its outcome and, for MoreBytes, the block it brings.
struct Wait
{
    WaitOutcome outcome;
    QByteArray block;
};

} // namespace

Q_DECLARE_METATYPE(QList<Wait>)

class ReplyReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void ReplyReaderTest::read_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QList<Wait>>("waits");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("waitsUsed");

    const Wait ranOut{WaitOutcome::RanOut, {}};
    const Wait closed{WaitOutcome::Closed, {}};

    QTest::newRow("complete, no wait")
        << QByteArray("users\nann|PunchType\nin|") << QList<Wait>{}
        << QStringList{"users\nann", "PunchType\nin"} << 0;
    QTest::newRow("two empty messages") << QByteArray("||") << QList<Wait>{}
                                        << QStringList{"", ""} << 0;
    QTest::newRow("joined from two reads")
        << QByteArray("users\nann\nb") << QList<Wait>{{WaitOutcome::MoreBytes, "ob|"}}
        << QStringList{"users\nann\nbob"} << 1;
    QTest::newRow("many pieces count no wait")
        << QByteArray("u")
        << QList<Wait>{{WaitOutcome::MoreBytes, "s"}, {WaitOutcome::MoreBytes, "e"},
                       {WaitOutcome::MoreBytes, "r"}, {WaitOutcome::MoreBytes, "s"},
                       {WaitOutcome::MoreBytes, "\na"}, {WaitOutcome::MoreBytes, "n"},
                       {WaitOutcome::MoreBytes, "n|"}}
        << QStringList{"users\nann"} << 7;
    QTest::newRow("five waits run out, the tail is handled")
        << QByteArray("users\nann\nbo")
        << QList<Wait>{ranOut, ranOut, ranOut, ranOut, ranOut, {WaitOutcome::MoreBytes, "b|"}}
        << QStringList{"users\nann\nbo"} << 5;
    QTest::newRow("waits that bring bytes between those that run out")
        << QByteArray("a")
        << QList<Wait>{ranOut, {WaitOutcome::MoreBytes, "b"}, ranOut, ranOut,
                       {WaitOutcome::MoreBytes, "c"}, ranOut, ranOut}
        << QStringList{"abc"} << 7;
    QTest::newRow("closing ends the waits")
        << QByteArray("users\nann") << QList<Wait>{closed, ranOut}
        << QStringList{"users\nann"} << 1;
    QTest::newRow("a NUL cuts the rest of its block only")
        << QByteArray("users\nann|Punch\0Type|", 21)
        << QList<Wait>{{WaitOutcome::MoreBytes, QByteArray("PunchType\nin|\0x", 15)}}
        << QStringList{"users\nann", "PunchPunchType\nin"} << 1;
    QTest::newRow("only the last pipe is dropped")
        << QByteArray("a||") << QList<Wait>{} << QStringList{"a", ""} << 0;
    QTest::newRow("Latin-1 bytes")
        << QByteArray("users\nJos\xe9|") << QList<Wait>{} << QStringList{"users\nJos\u00e9"}
        << 0;
}

void ReplyReaderTest::read()
{
    QFETCH(QByteArray, first);
    QFETCH(QList<Wait>, waits);
    QFETCH(QStringList, messages);
    QFETCH(int, waitsUsed);

    int used = 0;
    const QStringList result = protocol::readReplies(first, [&](QByteArray &more) {
        if (used >= waits.size())
            return WaitOutcome::RanOut;
        const Wait wait = waits.at(used++);
        more = wait.block;
        return wait.outcome;
    });
    QCOMPARE(result, messages);
    QCOMPARE(used, waitsUsed);
}

QUORVEL_TEST_MAIN(ReplyReaderTest)
#include "tst_replyreader.moc"
