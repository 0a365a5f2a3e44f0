// What the clock shows and what a punch records, at chosen instants.
#include <QFont>
#include <QFontMetrics>
#include <QTest>

#include <ctime>

#include "clockface.h"
#include "testmain.h"

namespace {

// Puts a time zone in place for one test and restores the previous one.
class ZoneOverride
{
public:
    // Records whether TZ was set and its value before replacing it. tzset makes the C library's
    // local-time conversion use the new zone.
    explicit ZoneOverride(const QByteArray &zone)
        : hadZone(qEnvironmentVariableIsSet("TZ")), previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneOverride()
    {
        // An unset TZ and an empty one are told apart, so the process gets back exactly the zone
        // setting it had.
        if (hadZone)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool hadZone;
    QByteArray previous;
};

} // namespace

class ClockFaceTest : public QObject
{
    Q_OBJECT

private slots:
    void punchTime_data();
    void punchTime();
    void roundingAcrossDaylightSavingChanges_data();
    void roundingAcrossDaylightSavingChanges();
    void clockText_data();
    void clockText();
    void blinkColon_data();
    void blinkColon();
    void dateLabelText_data();
    void dateLabelText();
    void compactDatePrefix();
    void compactDatePrefixInALocale_data();
    void compactDatePrefixInALocale();
    void compactSizingTexts_data();
    void compactSizingTexts();
    void sizingTextIsAsWideAsAnyTextShown_data();
    void sizingTextIsAsWideAsAnyTextShown();
    void widestText();
};

void ClockFaceTest::punchTime_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("round");
    QTest::addColumn<QDateTime>("expected");

    const QDate day(2011, 5, 3);
    auto at = [](const QDate &date, int h, int m, int s = 0, int ms = 0) {
        return QDateTime(date, QTime(h, m, s, ms));
    };

    QTest::newRow("off: seconds and milliseconds dropped")
        << at(day, 9, 5, 2, 345) << false << at(day, 9, 5);
    QTest::newRow("off: minute 7 stays") << at(day, 10, 7, 59) << false << at(day, 10, 7);
    QTest::newRow("off: 23:59:59 stays on its day")
        << at(day, 23, 59, 59) << false << at(day, 23, 59);
    QTest::newRow("off: midnight") << at(day, 0, 0, 0) << false << at(day, 0, 0);

    // Minutes 7/8, 22/23, 37/38 and 52/53 are the turning points: 10:38 goes up to 10:45, and
    // 10:53 gives hour offset 1, so it becomes 11:00.
    const int table[][3] = {
        // minute, rounded hour offset, rounded minute
        {0, 0, 0},   {7, 0, 0},   {8, 0, 15},  {15, 0, 15}, {22, 0, 15}, {23, 0, 30},
        {30, 0, 30}, {37, 0, 30}, {38, 0, 45}, {45, 0, 45}, {52, 0, 45}, {53, 1, 0},
        {59, 1, 0},
    };
    for (const auto &row : table) {
        QTest::addRow("on: 10:%02d", row[0])
            << at(day, 10, row[0], 31) << true << at(day, 10 + row[1], row[2]);
    }
    QTest::newRow("on: seconds do not count (10:07:59)")
        << at(day, 10, 7, 59, 999) << true << at(day, 10, 0);
    QTest::newRow("on: 11:53 to noon") << at(day, 11, 53) << true << at(day, 12, 0);
    QTest::newRow("on: 12:53 to 13:00") << at(day, 12, 53) << true << at(day, 13, 0);
    QTest::newRow("on: 23:52 stays on its day") << at(day, 23, 52) << true << at(day, 23, 45);
    // Rounding past 23:52 moves to the next day's midnight, and the month-end, leap-day and
    // year-end rows check that the date carries correctly.
    QTest::newRow("on: 23:53 to next midnight")
        << at(day, 23, 53) << true << at(day.addDays(1), 0, 0);
    QTest::newRow("on: 23:59:59 to next midnight")
        << at(day, 23, 59, 59, 999) << true << at(day.addDays(1), 0, 0);
    QTest::newRow("on: month end")
        << at(QDate(2011, 2, 28), 23, 55) << true << at(QDate(2011, 3, 1), 0, 0);
    QTest::newRow("on: leap day")
        << at(QDate(2012, 2, 28), 23, 55) << true << at(QDate(2012, 2, 29), 0, 0);
    QTest::newRow("on: year end")
        << at(QDate(2011, 12, 31), 23, 58) << true << at(QDate(2012, 1, 1), 0, 0);
}

void ClockFaceTest::punchTime()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, round);
    QFETCH(QDateTime, expected);
    const QDateTime result = clockface::punchTime(now, round);
    QVERIFY(result.isValid());
    QCOMPARE(result, expected);
    // The result has no seconds or milliseconds, whatever the input had.
    QCOMPARE(result.time().second(), 0);
    QCOMPARE(result.time().msec(), 0);
    // What "NewPunch" carries.
    QCOMPARE(result.toString(Qt::ISODate), expected.toString("yyyy-MM-ddTHH:mm:ss"));
}

void ClockFaceTest::roundingAcrossDaylightSavingChanges_data()
{
    QTest::addColumn<qint64>("utcSeconds");
    QTest::addColumn<QString>("expected");

    // New York, 3 Nov 2024: 01:00 to 01:59 happens twice.
    QTest::newRow("fall back, first 01:53") << qint64(1730613180) << "2024-11-03T02:00:00";
    // The two 01:53 instants are 3600 seconds apart, yet both give 02:00. Rounding works on the
    // wall-clock fields, so the first 01:53 does not land on the repeated 01:00.
    QTest::newRow("fall back, second 01:53") << qint64(1730616780) << "2024-11-03T02:00:00";
    QTest::newRow("fall back, second 01:38") << qint64(1730615880) << "2024-11-03T01:45:00";
    // 10 Mar 2024: 02:00 to 02:59 never happens; the next hour is 03:00.
    QTest::newRow("spring forward, 01:53") << qint64(1710053580) << "2024-03-10T03:00:00";
}

void ClockFaceTest::roundingAcrossDaylightSavingChanges()
{
    QFETCH(qint64, utcSeconds);
    QFETCH(QString, expected);
    ZoneOverride zone("America/New_York");
    // Noon on 1 July should be 4 hours behind UTC. Any other offset means the zone did not take
    // effect, so the test is skipped.
    if (QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc() != -4 * 3600)
        QSKIP("no time-zone data for America/New_York");

    // Converts the instant to local time in the zone set just above.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(utcSeconds);
    const QDateTime result = clockface::punchTime(now, true);
    QVERIFY(result.isValid());
    QCOMPARE(result.toString(Qt::ISODate), expected);
}

void ClockFaceTest::clockText_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("twentyFour");
    QTest::addColumn<QString>("text");

    // The 24-hour form pads the hour to two digits. The 12-hour form has no leading zero and ends
    // in " A" or " P", and hour 0 shows as 12 A while 12 shows as 12 P.
    QTest::newRow("24: leading zero") << QTime(9, 5) << true << "09:05";
    QTest::newRow("24: midnight") << QTime(0, 0) << true << "00:00";
    QTest::newRow("24: afternoon") << QTime(13, 45) << true << "13:45";
    QTest::newRow("24: last minute") << QTime(23, 59) << true << "23:59";
    QTest::newRow("12: morning, six characters") << QTime(9, 5) << false << "9:05 A";
    QTest::newRow("12: afternoon") << QTime(15, 45) << false << "3:45 P";
    QTest::newRow("12: half past midnight") << QTime(0, 30) << false << "12:30 A";
    QTest::newRow("12: midnight") << QTime(0, 0) << false << "12:00 A";
    QTest::newRow("12: noon") << QTime(12, 0) << false << "12:00 P";
    QTest::newRow("12: one o'clock") << QTime(13, 0) << false << "1:00 P";
    QTest::newRow("12: ten, seven characters") << QTime(10, 10) << false << "10:10 A";
    QTest::newRow("12: ten at night") << QTime(22, 10) << false << "10:10 P";
    QTest::newRow("12: 11:59") << QTime(11, 59) << false << "11:59 A";
}

void ClockFaceTest::clockText()
{
    QFETCH(QTime, time);
    QFETCH(bool, twentyFour);
    QFETCH(QString, text);
    QCOMPARE(clockface::clockText(time, twentyFour), text);
}

void ClockFaceTest::blinkColon_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("shown");

    // Even seconds, 0 included, blank the colon and odd ones keep it. Only the first colon
    // changes, and text without a colon comes back as it was.
    QTest::newRow("even second hides") << "09:05" << 2 << "09 05";
    QTest::newRow("second 0 hides") << "09:05" << 0 << "09 05";
    QTest::newRow("odd second shows") << "09:05" << 3 << "09:05";
    QTest::newRow("second 59 shows") << "09:05" << 59 << "09:05";
    QTest::newRow("12-hour text") << "9:05 A" << 58 << "9 05 A";
    QTest::newRow("only the first colon") << "1:2:3" << 4 << "1 2:3";
    QTest::newRow("no colon") << "" << 0 << "";
}

void ClockFaceTest::blinkColon()
{
    QFETCH(QString, text);
    QFETCH(int, second);
    QFETCH(QString, shown);
    QCOMPARE(clockface::blinkColon(text, second), shown);
}

void ClockFaceTest::dateLabelText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");

    // The test process runs in the C locale.
    QTest::newRow("no leading zeros") << QDate(2011, 3, 7) << "Mon 3/7/11";
    QTest::newRow("two-digit month and day") << QDate(2011, 12, 25) << "Sun 12/25/11";
    QTest::newRow("year 2000") << QDate(2000, 1, 1) << "Sat 1/1/00";
    QTest::newRow("leap day") << QDate(2024, 2, 29) << "Thu 2/29/24";
    QTest::newRow("year 2009") << QDate(2009, 6, 5) << "Fri 6/5/09";
}

void ClockFaceTest::dateLabelText()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(clockface::dateLabelText(date), text);
}

void ClockFaceTest::compactDatePrefix()
{
    // The C locale's short date form, then one blank.
    QCOMPARE(clockface::compactDatePrefix(QDate(2011, 3, 7)), QString("7 Mar 2011 "));
    QCOMPARE(clockface::compactDatePrefix(QDate(2011, 12, 25)), QString("25 Dec 2011 "));
}

void ClockFaceTest::compactDatePrefixInALocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("C") << "C" << "28 May 2026 ";
    QTest::newRow("en_US") << "en_US" << "5/28/26 ";
    QTest::newRow("en_GB") << "en_GB" << "28/05/2026 ";
    QTest::newRow("de_DE") << "de_DE" << "28.05.26 ";
}

void ClockFaceTest::compactDatePrefixInALocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, prefix);
    QCOMPARE(clockface::compactDatePrefix(QDate(2026, 5, 28), QLocale(locale)), prefix);
}

void ClockFaceTest::compactSizingTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("showDate");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("member");

    // Six clock texts: 24-hour, and 12-hour in the morning and afternoon,
    // each with the colon shown and blinked.
    QTest::newRow("no date") << "en_GB" << false << 6 << "00 00 P";
    // With the date on, the C locale multiplies the six clock texts by its 12 month names, giving
    // 72. The en_US form multiplies them by 2, for months of one or two digits.
    QTest::newRow("C: every month's name") << "C" << true << 12 * 6 << "00 May 0000 00:00 A";
    // Months without a leading zero: one digit or two.
    QTest::newRow("en_US: digits only") << "en_US" << true << 2 * 6 << "00/00/00 00:00 A";
    QTest::newRow("en_GB: a four-digit year") << "en_GB" << true << 6 << "00/00/0000 00 00 P";
    QTest::newRow("de_DE") << "de_DE" << true << 6 << "00.00.00 00:00";
}

void ClockFaceTest::compactSizingTexts()
{
    QFETCH(QString, locale);
    QFETCH(bool, showDate);
    QFETCH(int, count);
    QFETCH(QString, member);
    const QStringList texts = clockface::compactSizingTexts(QLocale(locale), showDate);
    QCOMPARE(texts.size(), count);
    QVERIFY2(texts.contains(member), qPrintable(texts.join(" | ")));
    // Equal sizes of the set and the list mean no text appears twice.
    QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
}

void ClockFaceTest::sizingTextIsAsWideAsAnyTextShown_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("showDate");
    QTest::addColumn<QFont>("font");

    // Three fonts with different letter and digit widths, so the widest text is checked in each of
    // them, not just in one.
    QFont sans("DejaVu Sans");
    sans.setPointSize(13);
    QFont serif("DejaVu Serif");
    serif.setPointSize(20);
    serif.setBold(true);
    QFont mono("DejaVu Sans Mono");
    mono.setPointSize(9);
    for (const char *locale : {"C", "en_US", "en_GB", "de_DE"}) {
        for (bool showDate : {true, false}) {
            const char *date = showDate ? "date" : "no date";
            QTest::addRow("%s, %s, sans", locale, date) << QString(locale) << showDate << sans;
            QTest::addRow("%s, %s, bold serif", locale, date) << QString(locale) << showDate
                                                             << serif;
            QTest::addRow("%s, %s, mono", locale, date) << QString(locale) << showDate << mono;
        }
    }
}

void ClockFaceTest::sizingTextIsAsWideAsAnyTextShown()
{
    QFETCH(QString, locale);
    QFETCH(bool, showDate);
    QFETCH(QFont, font);
    const QLocale in(locale);
    const QFontMetrics metrics(font);
    // The room is the advance of the widest sizing text, which the text shown must never pass.
    const int room = metrics.horizontalAdvance(
        clockface::widestText(clockface::compactSizingTexts(in, showDate), font));

    // The label's text as the clock writes it: the date of every month and
    // weekday, the widest hours of both clocks, the colon shown and blinked.
    for (int month = 1; month <= 12; ++month) {
        // Days 22 to 28 cover all seven weekdays in each month, and all have two digits.
        for (int day = 22; day <= 28; ++day) {
            const QString date =
                showDate ? clockface::compactDatePrefix(QDate(2026, month, day), in) : QString();
            // 0:38 gives "12:38 A", a widest 12-hour form, and 23:58 a wide 24-hour one. Seconds 0
            // and 1 test both the blank and the colon.
            for (const QTime &time : {QTime(0, 38), QTime(9, 5), QTime(12, 38), QTime(23, 58)}) {
                for (bool twentyFour : {true, false}) {
                    const QString clock = clockface::clockText(time, twentyFour);
                    for (int second : {0, 1}) {
                        const QString shown = date + clockface::blinkColon(clock, second);
                        QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(shown));
                    }
                }
            }
        }
    }
}

void ClockFaceTest::widestText()
{
    QFont font("DejaVu Sans");
    font.setPointSize(13);
    // The widest text is chosen by measured advance in the given font, not by character count.
    QCOMPARE(clockface::widestText({"ii", "WW", "MM", "m"}, font), QString("WW"));
    // The first of equally wide ones.
    QCOMPARE(clockface::widestText({"00", "11", "22"}, font), QString("00"));
    QCOMPARE(clockface::widestText({}, font), QString());
}

QUORVEL_TEST_MAIN(ClockFaceTest)
#include "tst_clockface.moc"
