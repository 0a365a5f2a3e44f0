// The wire format apart from any socket: building, cutting, splitting and
// parsing messages, and the password digest.
#include <QTest>

#include "protocol.h"
#include "testmain.h"

// Data-driven checks of the protocol functions. Each `*_data` slot fills a table of rows, and Qt
// Test runs the slot of the same name once per row, fetching each column by its name.
class ProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    void encodeMessage_data();
    void encodeMessage();
    void decodeBlock_data();
    void decodeBlock();
    void splitMessages_data();
    void splitMessages();
    void parseMessage_data();
    void parseMessage();
    void missingFieldReadsEmpty();
    void passwordDigest_data();
    void passwordDigest();
};

// The rows pin down the encoded form: the keyword, then each field after its own line feed, then a
// single closing bar. With no fields there is no line feed at all, as in "GetUserList|".
void ProtocolTest::encodeMessage_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no fields") << "GetUserList" << QStringList() << QByteArray("GetUserList|");
    QTest::newRow("one field") << "GetPunchType" << QStringList{"ann"}
                               << QByteArray("GetPunchType\nann|");
    QTest::newRow("empty field") << "GetTotalHours" << QStringList{""}
                                 << QByteArray("GetTotalHours\n|");
    // The five fields give five line feeds even though three of them are empty. A reader that
    // counts fields by position therefore still finds the time third and the last field fifth.
    QTest::newRow("empty fields keep their place")
        << "NewPunch" << QStringList{"ann", "", "2011-05-03T08:15:00", "", ""}
        << QByteArray("NewPunch\nann\n\n2011-05-03T08:15:00\n\n|");
    // Bars and line feeds inside a field are dropped rather than escaped, because they are the
    // message and field separators. A field made only of them, such as "|\n|", becomes empty but
    // keeps its place.
    QTest::newRow("bar and line feed removed")
        << "NewPunch" << QStringList{"a|b", "c\nd", "|\n|", "e"}
        << QByteArray("NewPunch\nab\ncd\n\ne|");
    // A carriage return is not a separator, so it passes through unchanged.
    QTest::newRow("carriage return kept") << "X" << QStringList{"a\rb"} << QByteArray("X\na\rb|");
    // Text goes out as one byte per character: each code point up to U+00FF becomes that same
    // byte, for example é becomes 0xE9 and a no-break space becomes 0xA0.
    QTest::newRow("Latin-1 as its own byte")
        << "X" << QStringList{QString::fromUtf8("caf\u00e9 \u00ff \u00a0")}
        << QByteArray("X\ncaf\xe9 \xff \xa0|");
    QTest::newRow("above U+00FF as question mark")
        << "X" << QStringList{QString::fromUtf8("\u20ac5 \u0100\u4e2d")}
        << QByteArray("X\n?5 ??|");
}

void ProtocolTest::encodeMessage()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, bytes);
    QCOMPARE(protocol::encodeMessage(keyword, fields), bytes);
}

// The expected text shows that decoding stops at the first NUL byte and reads every byte before it
// as Latin-1.
void ProtocolTest::decodeBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("users\nann|") << QString("users\nann|");
    QTest::newRow("empty") << QByteArray() << QString();
    // The explicit length of 25 is needed. Built from a plain C string, the array would end at the
    // embedded NUL, and the cut would never be tested.
    QTest::newRow("NUL cuts the rest")
        << QByteArray("users\nann|\0PunchType\nout|", 25) << QString("users\nann|");
    QTest::newRow("NUL first") << QByteArray("\0users|", 7) << QString();
    // Eight bytes with two NULs: only the text before the first NUL ("ab") survives; everything
    // after it is ignored, including "cd" between the two NULs.
    QTest::newRow("only the first NUL counts")
        << QByteArray("ab\0cd\0ef", 8) << QString("ab");
    // Bytes 0x80 to 0xFF map to U+0080 to U+00FF, so even a control byte such as 0x80 is kept
    // rather than dropped or replaced.
    QTest::newRow("high bytes are Latin-1")
        << QByteArray("Jos\xe9 \xff\x80|") << QString::fromUtf8("Jos\u00e9 \u00ff\u0080|");
}

void ProtocolTest::decodeBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, text);
    QCOMPARE(protocol::decodeBlock(block), text);
}

// The expected lists match splitting at every bar and then dropping the final piece only when the
// text ends in a bar. So "a|bo" keeps the unfinished "bo" as its last item, and empty text gives
// one empty message, not none.
void ProtocolTest::splitMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("one") << "users\nann|" << QStringList{"users\nann"};
    QTest::newRow("two") << "users\nann|PunchType\nout|"
                         << QStringList{"users\nann", "PunchType\nout"};
    QTest::newRow("only one closing bar removed") << "a||" << QStringList{"a", ""};
    QTest::newRow("two empty messages") << "||" << QStringList{"", ""};
    QTest::newRow("one empty message") << "|" << QStringList{""};
    QTest::newRow("nothing") << "" << QStringList{""};
    QTest::newRow("unfinished tail kept") << "a|bo" << QStringList{"a", "bo"};
    QTest::newRow("empty in the middle") << "a||b|" << QStringList{"a", "", "b"};
}

void ProtocolTest::splitMessages()
{
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    QCOMPARE(protocol::splitMessages(text), messages);
}

// In the expected results the first line is the keyword and each later line is a field. Without
// any line feed the field list is empty, but a trailing line feed yields one empty field.
void ProtocolTest::parseMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("keyword only") << "PunchAdded" << "PunchAdded" << QStringList();
    QTest::newRow("fields") << "AccumulatedHours\n6/1/2011\n12.5\nTrue" << "AccumulatedHours"
                            << QStringList{"6/1/2011", "12.5", "True"};
    QTest::newRow("trailing line feed adds an empty field")
        << "users\n" << "users" << QStringList{""};
    QTest::newRow("empty fields in a row")
        << "users\nann\n\nbob" << "users" << QStringList{"ann", "", "bob"};
    // Empty text gives an empty keyword and no fields, rather than one empty field.
    QTest::newRow("empty message") << "" << "" << QStringList();
    QTest::newRow("empty keyword") << "\nann" << "" << QStringList{"ann"};
    // Only '\n' separates lines, so text from a sender using CR LF leaves '\r' at the end of the
    // keyword, which then compares unequal to "users".
    QTest::newRow("carriage return stays in the keyword")
        << "users\r\nann" << "users\r" << QStringList{"ann"};
}

void ProtocolTest::parseMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, keyword);
    QFETCH(QStringList, fields);
    const protocol::Message parsed = protocol::parseMessage(message);
    QCOMPARE(parsed.keyword, keyword);
    QCOMPARE(parsed.fields, fields);
}

// An index past the end reads as empty text, even on an empty list, so a caller can read optional
// trailing fields without checking the count first.
void ProtocolTest::missingFieldReadsEmpty()
{
    const QStringList fields{"login", "False"};
    QCOMPARE(protocol::field(fields, 0), QString("login"));
    QCOMPARE(protocol::field(fields, 1), QString("False"));
    QVERIFY(protocol::field(fields, 2).isEmpty());
    QVERIFY(protocol::field(QStringList(), 0).isEmpty());
}

// The expected digests are 32 lowercase hex characters. The rows show that the password is turned
// into bytes the way encodeMessage does it before hashing: a Latin-1 letter counts as its own
// byte, and anything above U+00FF counts as '?'.
void ProtocolTest::passwordDigest_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("ascii") << "secret" << "5eb65d433a752f20d1da4eb86c784c8a";
    QTest::newRow("letter case matters") << "Secret" << "1e877091092d5fb529c30b7c95c1a264";
    QTest::newRow("Latin-1 byte, not UTF-8")
        << QString::fromUtf8("caf\u00e9") << "961f50f6282239d09e48f812c1ca7276";
    QTest::newRow("blank and umlaut")
        << QString::fromUtf8("p\u00e4ss word") << "7487289a742bb27964a8706d757a468d";
    QTest::newRow("above U+00FF hashed as question mark")
        << QString::fromUtf8("a\u20acb") << "0166d849f21a9d699d896ea2a79a375f";
    QTest::newRow("question mark itself") << "?" << "d1457b72c3fb323a2671125aef3eab5d";
}

void ProtocolTest::passwordDigest()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);
    const QString result = protocol::passwordDigest(password);
    // The comparison is of QString values, so a digest in upper-case hex would fail here.
    QCOMPARE(result, digest);
}

QUORVEL_TEST_MAIN(ProtocolTest)
#include "tst_protocol.moc"
