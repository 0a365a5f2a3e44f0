// The window's clock at chosen instants: date line, LCD clock, compact label
// and the punch time that "NewPunch" carries.
#include <QLabel>
#include <QLCDNumber>
#include <QPushButton>

#include "connectedwindow.h"
#include "isolatedenvironment.h"
#include "patience.h"
#include "testmain.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

// Builds a local date and time from plain fields and keeps the seconds, so rows can choose an odd
// or even second for the blinking colon and a second for the rounding checks.
QDateTime at(int year, int month, int day, int h, int m, int s)
{
    return QDateTime(QDate(year, month, day), QTime(h, m, s));
}

void setClock(const QDateTime &instant)
{
    // The instant is captured by value, so every later read of the wall clock returns this same
    // moment until the next setClock, or until cleanup clears the source.
    wallclock::setSource([instant] { return instant; });
}

void tick(TimeEntry &window)
{
    // Calls the window's "updateTime" by name through the meta-object system, so the test can
    // drive a tick without waiting for a timer. A failed QVERIFY here records the failure and
    // returns only from this helper.
    QVERIFY(QMetaObject::invokeMethod(&window, "updateTime"));
}

// QLCDNumber keeps its text to itself: compare its picture with the one it
// draws after being given `text` again. The window's own text comes back
// whatever the outcome.
bool lcdShows(QLCDNumber *lcd, const QString &text, const QString &actual)
{
    // The picture before redrawing is the window's own text. If drawing `text` gives the same
    // image, the two texts look alike on the display.
    const QImage before = lcd->grab().toImage();
    lcd->display(text);
    const QImage shown = lcd->grab().toImage();
    // Put back before returning, so later checks and ticks start from what the window drew and not
    // from the probe text.
    lcd->display(actual);
    return before == shown;
}

} // namespace

// Each test builds its own TimeEntry under a fixed wall clock, then reads the date line, the LCD
// and the compact label, or the time field of the request the punch button sends.
class ClockTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstTickWritesDateEvenAtMidnight();
    void dateWrittenOnlyWhenTheDayChanges();
    void dateAcrossRoundedMidnight();
    void clockDisplay_data();
    void clockDisplay();
    void compactLabelCarriesDateWhenAsked();
    void settingsReadAtEveryTick();
    void punchTimeSent_data();
    void punchTimeSent();
    void punchBetweenTicksRecordsLastTick();
};

void ClockTest::init()
{
    // Clears stored settings, so a TimeFormat, roundTime or showDate value written by one test
    // never reaches the next.
    resetSettings();
}

void ClockTest::cleanup()
{
    // An empty source restores the real clock, and hiding every window keeps a test's windows from
    // staying on screen into later tests.
    wallclock::setSource({});
    hideAllWindows();
}

void ClockTest::firstTickWritesDateEvenAtMidnight()
{
    setClock(at(2011, 3, 7, 0, 0, 0));
    BoxAnswerer boxes;
    TimeEntry window;
    // The window writes the date line when it is built, so even at 00:00:00 the first day is shown
    // at once, in the C locale's "ddd M/d/yy" form.
    QCOMPARE(widget<QLabel>(&window, "lDate")->text(), QString("Mon 3/7/11"));
}

void ClockTest::dateWrittenOnlyWhenTheDayChanges()
{
    setClock(at(2011, 3, 7, 9, 0, 0));
    BoxAnswerer boxes;
    TimeEntry window;
    auto *date = widget<QLabel>(&window, "lDate");
    QCOMPARE(date->text(), QString("Mon 3/7/11"));

    // The marker shows whether a tick rewrote the line. At 23:59:59 on the same day it must stay.
    date->setText("untouched");
    setClock(at(2011, 3, 7, 23, 59, 59));
    tick(window);
    QCOMPARE(date->text(), QString("untouched"));

    setClock(at(2011, 3, 8, 0, 0, 0));
    tick(window);
    // The first tick on a new day writes the date again.
    QCOMPARE(date->text(), QString("Tue 3/8/11"));

    // The system clock set back to another day.
    setClock(at(2011, 3, 6, 12, 0, 0));
    // A day earlier than the last one shown also rewrites the line, so the check is that the day
    // differs, not that it moved forward.
    tick(window);
    QCOMPARE(date->text(), QString("Sun 3/6/11"));
}

void ClockTest::dateAcrossRoundedMidnight()
{
    store().setValue("roundTime", true);
    setClock(at(2011, 3, 7, 23, 58, 10));
    BoxAnswerer boxes;
    TimeEntry window;
    auto *date = widget<QLabel>(&window, "lDate");
    // The date line is today's; the rounded clock is tomorrow's midnight.
    QCOMPARE(date->text(), QString("Mon 3/7/11"));
    // At 23:58:10 the clock rounds to 00:00 of the 8th, and the compact prefix follows the rounded
    // instant. The even second 10 blanks the colon, giving "00 00".
    QCOMPARE(compactLabel(window)->text(), QString("8 Mar 2011 00 00"));

    date->setText("untouched");
    setClock(at(2011, 3, 7, 23, 59, 11));
    tick(window);
    QCOMPARE(date->text(), QString("untouched"));
    // Second 11 is odd, so the colon shows. The date line keeps the marker because the real day is
    // still the 7th.
    QCOMPARE(compactLabel(window)->text(), QString("8 Mar 2011 00:00"));

    // The real new day still writes the date line.
    setClock(at(2011, 3, 8, 0, 0, 30));
    tick(window);
    // The date line follows the real date, not the rounded one.
    QCOMPARE(date->text(), QString("Tue 3/8/11"));
}

void ClockTest::clockDisplay_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QVariant>("timeFormat");
    QTest::addColumn<bool>("round");
    QTest::addColumn<QString>("text");

    // An invalid QVariant leaves TimeFormat unset, so those rows test the default 24-hour clock.
    // Rows for 13 and "abc" show that these values also give the 12-hour form.
    const QVariant absent;
    QTest::newRow("24h by default, even second")
        << at(2011, 5, 3, 9, 5, 2) << absent << false << "09 05";
    QTest::newRow("24h, odd second") << at(2011, 5, 3, 9, 5, 3) << absent << false << "09:05";
    QTest::newRow("24h set") << at(2011, 5, 3, 13, 45, 1) << QVariant(24) << false << "13:45";
    QTest::newRow("12h morning") << at(2011, 5, 3, 9, 5, 3) << QVariant(12) << false
                                 << "9:05 A";
    QTest::newRow("12h even second") << at(2011, 5, 3, 9, 5, 4) << QVariant(12) << false
                                     << "9 05 A";
    QTest::newRow("12h 9:59") << at(2011, 5, 3, 9, 59, 1) << QVariant(12) << false << "9:59 A";
    QTest::newRow("12h 10:00") << at(2011, 5, 3, 10, 0, 1) << QVariant(12) << false
                               << "10:00 A";
    QTest::newRow("12h 12:59") << at(2011, 5, 3, 12, 59, 1) << QVariant(12) << false
                               << "12:59 P";
    QTest::newRow("12h 13:00") << at(2011, 5, 3, 13, 0, 1) << QVariant(12) << false << "1:00 P";
    QTest::newRow("12h half past midnight")
        << at(2011, 5, 3, 0, 30, 1) << QVariant(12) << false << "12:30 A";
    QTest::newRow("13 means 12h") << at(2011, 5, 3, 15, 45, 1) << QVariant(13) << false
                                  << "3:45 P";
    QTest::newRow("text means 12h") << at(2011, 5, 3, 15, 45, 1) << QVariant("abc") << false
                                    << "3:45 P";
    // Rounding goes to the nearest quarter hour by minute: 10:08 goes up to 10:15, 10:52 down to
    // 10:45, and 10:53 on to 11:00.
    QTest::newRow("rounded up") << at(2011, 5, 3, 10, 8, 1) << absent << true << "10:15";
    QTest::newRow("rounded down") << at(2011, 5, 3, 10, 52, 1) << absent << true << "10:45";
    QTest::newRow("rounded to next hour") << at(2011, 5, 3, 10, 53, 1) << absent << true
                                          << "11:00";
    QTest::newRow("rounded 11:53, 12h") << at(2011, 5, 3, 11, 53, 1) << QVariant(12) << true
                                        << "12:00 P";
    QTest::newRow("rounded 12:53, 12h") << at(2011, 5, 3, 12, 53, 1) << QVariant(12) << true
                                        << "1:00 P";
    QTest::newRow("rounded 23:53") << at(2011, 5, 3, 23, 53, 1) << absent << true << "00:00";
    QTest::newRow("rounded 23:55, 12h") << at(2011, 5, 3, 23, 55, 1) << QVariant(12) << true
                                        << "12:00 A";
}

void ClockTest::clockDisplay()
{
    QFETCH(QDateTime, now);
    QFETCH(QVariant, timeFormat);
    QFETCH(bool, round);
    QFETCH(QString, text);
    // Written only when the row has a value, so the absent rows keep the default.
    if (timeFormat.isValid())
        store().setValue("TimeFormat", timeFormat);
    store().setValue("roundTime", round);
    // With the date off, the compact label holds exactly the clock text the row expects.
    store().setValue("showDate", false);
    setClock(now);
    BoxAnswerer boxes;
    TimeEntry window;
    window.show();
    tick(window);

    auto *lcd = widget<QLCDNumber>(&window, "lcdTime");
    // The LCD's digit count follows the text length: "09:05" is 5 and "10:00 A" is 7.
    QCOMPARE(lcd->digitCount(), int(text.size()));
    QCOMPARE(compactLabel(window)->text(), text);
    QVERIFY(lcdShows(lcd, text, text));
    // The comparison tells texts apart, even a colon from a blank.
    QString other = text;
    other.replace(':', ' ');
    if (other == text)
        other.replace(' ', ':');
    QVERIFY(!lcdShows(lcd, other, text));
}

void ClockTest::compactLabelCarriesDateWhenAsked()
{
    setClock(at(2011, 3, 7, 15, 45, 1));
    BoxAnswerer boxes;
    TimeEntry window;
    // With settings reset, the compact label starts with the date before the time.
    QCOMPARE(compactLabel(window)->text(), QString("7 Mar 2011 15:45"));

    store().setValue("showDate", false);
    store().setValue("TimeFormat", 12);
    tick(window);
    QCOMPARE(compactLabel(window)->text(), QString("3:45 P"));

    store().setValue("showDate", true);
    tick(window);
    // The date comes back in front of the 12-hour text as soon as showDate is set again.
    QCOMPARE(compactLabel(window)->text(), QString("7 Mar 2011 3:45 P"));
}

void ClockTest::settingsReadAtEveryTick()
{
    // 22:08:01 gives "22:08" (5 digits) on the 24-hour clock, and "10:15 P" (7 digits) once
    // rounding and the 12-hour clock are on.
    setClock(at(2011, 5, 3, 22, 8, 1));
    store().setValue("showDate", false);
    BoxAnswerer boxes;
    TimeEntry window;
    auto *lcd = widget<QLCDNumber>(&window, "lcdTime");
    QCOMPARE(compactLabel(window)->text(), QString("22:08"));
    QCOMPARE(lcd->digitCount(), 5);

    // Written by another settings object, seen at the next tick.
    store().setValue("TimeFormat", 12);
    store().setValue("roundTime", true);
    tick(window);
    QCOMPARE(compactLabel(window)->text(), QString("10:15 P"));
    QCOMPARE(lcd->digitCount(), 7);

    store().setValue("TimeFormat", 24);
    store().setValue("roundTime", false);
    tick(window);
    QCOMPARE(compactLabel(window)->text(), QString("22:08"));
    QCOMPARE(lcd->digitCount(), 5);
}

void ClockTest::punchTimeSent_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("round");
    QTest::addColumn<QString>("punchTime");

    // The third field of "NewPunch" is the punch time in ISO form, always with zero seconds.
    // Rounding carries it over midnight, and on 31 December into the next year.
    QTest::newRow("seconds dropped") << at(2011, 5, 3, 9, 5, 3) << false << "2011-05-03T09:05:00";
    QTest::newRow("not rounded") << at(2011, 5, 3, 10, 8, 59) << false << "2011-05-03T10:08:00";
    QTest::newRow("last minute of the day")
        << at(2011, 5, 3, 23, 59, 59) << false << "2011-05-03T23:59:00";
    QTest::newRow("10:07 down") << at(2011, 5, 3, 10, 7, 59) << true << "2011-05-03T10:00:00";
    QTest::newRow("10:08 up") << at(2011, 5, 3, 10, 8, 0) << true << "2011-05-03T10:15:00";
    QTest::newRow("10:22 down") << at(2011, 5, 3, 10, 22, 30) << true << "2011-05-03T10:15:00";
    QTest::newRow("10:23 up") << at(2011, 5, 3, 10, 23, 0) << true << "2011-05-03T10:30:00";
    QTest::newRow("10:52 down") << at(2011, 5, 3, 10, 52, 0) << true << "2011-05-03T10:45:00";
    QTest::newRow("10:53 next hour") << at(2011, 5, 3, 10, 53, 0) << true
                                     << "2011-05-03T11:00:00";
    QTest::newRow("23:53 next day") << at(2011, 5, 3, 23, 53, 0) << true << "2011-05-04T00:00:00";
    QTest::newRow("23:59 at year end")
        << at(2011, 12, 31, 23, 59, 59) << true << "2012-01-01T00:00:00";
}

void ClockTest::punchTimeSent()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, round);
    QFETCH(QString, punchTime);
    store().setValue("lastUser", "ann");
    store().setValue("roundTime", round);
    ConnectedWindow c;
    // The remembered user "ann" is in the list and a punch type follows, so the button reaches
    // "Punch in" and can send.
    c.server.send("users\nann|PunchType\nin|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);
    QVERIFY(c.settle());
    // Clears everything received so far, so requests() holds only what the click sends.
    c.server.clearReceived();

    setClock(now);
    // The tick comes before the click because the window records the time of its last tick, as
    // punchBetweenTicksRecordsLastTick shows.
    tick(c.window);
    button->click();
    QVERIFY(c.settle());
    QCOMPARE(c.requests().size(), 1);
    QCOMPARE(TestServer::fieldsOf(c.requests().first()).value(2), punchTime);
}

void ClockTest::punchBetweenTicksRecordsLastTick()
{
    store().setValue("lastUser", "ann");
    ConnectedWindow c;
    c.server.send("users\nann|PunchType\nin|");
    auto *button = widget<QPushButton>(&c.window, "bPunch");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Punch in"), kPatienceMs);
    QVERIFY(c.settle());
    c.server.clearReceived();

    setClock(at(2011, 5, 3, 10, 5, 59));
    tick(c.window);
    // The wall clock moves on, but no tick has come yet.
    setClock(at(2011, 5, 3, 10, 6, 30));
    button->click();
    // Put back before settling, so a tick during settling reads 10:05:59 again.
    setClock(at(2011, 5, 3, 10, 5, 59));
    QVERIFY(c.settle());
    // The expected 10:05:00 comes from the 10:05:59 tick with seconds dropped, not from the
    // 10:06:30 wall clock at the click.
    QCOMPARE(TestServer::fieldsOf(c.requests().value(0)).value(2), QString("2011-05-03T10:05:00"));
}

QUORVEL_TEST_MAIN(ClockTest)
#include "tst_clock.moc"
