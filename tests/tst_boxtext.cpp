// Cutting a server's text down to what a message box can show at once.
#include <QTest>

#include "boxtext.h"
#include "testmain.h"

// Checks boundedBoxText(): text within the limit is unchanged, and longer text is cut so that the
// result, ellipsis included, is no longer than the limit in UTF-16 units.
class BoxTextTest : public QObject
{
    Q_OBJECT

private slots:
    void bounded_data();
    void bounded();
    void defaultLimitIsAFewThousand();
};

void BoxTextTest::bounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("empty") << QString() << 5 << QString();
    QTest::newRow("shorter") << QString("abc") << 5 << QString("abc");
    QTest::newRow("exactly the limit") << QString("abcde") << 5 << QString("abcde");
    // Six units with a limit of five: four characters and the ellipsis make exactly five.
    QTest::newRow("one over") << QString("abcdef") << 5 << QString("abcd") + ellipsis;
    QTest::newRow("far over") << QString(100000, 'x') << 10 << QString(9, 'x') + ellipsis;
    QTest::newRow("Latin-1 kept") << QString("Jos\u00e9 Jos\u00e9") << 6
                                  << QString("Jos\u00e9 ") + ellipsis;
    // Three units fit before the ellipsis, but the third would be the first half of the emoji's
    // surrogate pair, so the cut falls after "ab".
    QTest::newRow("a pair of UTF-16 units is not split")
        << QString("ab") + QString::fromUcs4(U"\U0001F600") + "cd" << 4
        << QString("ab") + ellipsis;
    // A limit of one leaves room for the ellipsis alone.
    QTest::newRow("limit of one") << QString("abc") << 1 << ellipsis;
}

void BoxTextTest::bounded()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(boxtext::boundedBoxText(text, limit), expected);
}

void BoxTextTest::defaultLimitIsAFewThousand()
{
    // Five MiB of text comes back exactly kBoxTextLimit units long, ellipsis last.
    const QString huge(5 * 1024 * 1024, 'e');
    const QString shown = boxtext::boundedBoxText(huge);
    QCOMPARE(shown.size(), boxtext::kBoxTextLimit);
    QVERIFY(boxtext::kBoxTextLimit >= 1000 && boxtext::kBoxTextLimit <= 10000);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // A long but ordinary message is left whole.
    const QString ordinary(1500, 'o');
    QCOMPARE(boxtext::boundedBoxText(ordinary), ordinary);
}

QUORVEL_TEST_MAIN(BoxTextTest)
#include "tst_boxtext.moc"
