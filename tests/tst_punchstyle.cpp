// The punch buttons' two style sheets, built here from their ten pieces.
#include <QTest>

#include "punchstyle.h"
#include "testmain.h"

namespace {

// Builds one sheet by putting five pieces into fixed text. Nothing is added between bottom and
// textColour, so the pieces carry their own punctuation: bottom and pressedBottom end in ");" and
// textColour ends in ";".
QString joined(const char *top, const char *bottom, const char *textColour, const char *pressedTop,
               const char *pressedBottom)
{
    return QString::fromLatin1(
               "QPushButton {border: 3px outset #8f8f91;border-radius: 37px;background-color: "
               "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 ")
        + QString::fromLatin1(top) + QString::fromLatin1(", stop: 1 ")
        + QString::fromLatin1(bottom) + QString::fromLatin1(textColour)
        + QString::fromLatin1(
            "min-width: 80px;font-weight:900;font-family:Lucida Bright;}QPushButton:pressed "
            "{border-style:inset;padding-right:3px;padding-bottom:3px;background-color: "
            "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 ")
        + QString::fromLatin1(pressedTop) + QString::fromLatin1(", stop: 1 ")
        + QString::fromLatin1(pressedBottom) + QString::fromLatin1("}");
}

QString red()
{
    // White text on a gradient that runs light to dark at rest and dark to light when pressed.
    return joined("#FF5555", "#FF0000);", "color: #FFFFFF;", "#FF0000", "#FF5555);");
}

QString green()
{
    // Same shape as red() with black text and green stops. Each piece is as long as its red
    // counterpart, so both sheets measure the same.
    return joined("#55FF55", "#00FF00);", "color: #000000;", "#00FF00", "#55FF55);");
}

} // namespace

class PunchStyleTest : public QObject
{
    Q_OBJECT

private slots:
    void expectedSheetsAreWellFormed();
    void sheetForType_data();
    void sheetForType();
};

// Runs first among the slots, so a broken expectation shows up here instead of as a mismatch in
// every lookup row.
void PunchStyleTest::expectedSheetsAreWellFormed()
{
    // Guards the expectations themselves: one line of 402 characters each.
    QCOMPARE(red().size(), 402);
    QCOMPARE(green().size(), 402);
    QVERIFY(!red().contains('\n'));
}

void PunchStyleTest::sheetForType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("isRed");

    // Only the exact lowercase "out" expects red. Other cases, blanks, longer words that contain
    // it and the empty string all expect green.
    QTest::newRow("out") << "out" << true;
    QTest::newRow("Out") << "Out" << false;
    QTest::newRow("OUT") << "OUT" << false;
    QTest::newRow("in") << "in" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("out with trailing blank") << "out " << false;
    QTest::newRow("out with leading blank") << " out" << false;
    QTest::newRow("lunch out") << "lunch out" << false;
    QTest::newRow("inv") << "inv" << false;
}

void PunchStyleTest::sheetForType()
{
    QFETCH(QString, type);
    QFETCH(bool, isRed);
    const QString sheet = punchstyle::punchButtonStyleSheet(type);
    QCOMPARE(sheet, isRed ? red() : green());
    QCOMPARE(sheet.size(), 402);
}

QUORVEL_TEST_MAIN(PunchStyleTest)
#include "tst_punchstyle.moc"
