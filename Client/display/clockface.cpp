#include "clockface.h"

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QTime>

namespace clockface {

QDateTime punchTime(const QDateTime &now, bool round)
{
    const QTime wall = now.time();
    QDateTime result(now.date(), QTime(wall.hour(), wall.minute(), 0, 0));
    if (!round)
        return result;

    const int quarter = qRound(wall.minute() / 15.0) * 15;
    if (quarter == 60) {
        // The next full hour on the wall clock, past midnight into the next
        // day. Counting an hour of elapsed time instead would give 01:00
        // again when the clocks go back at 02:00.
        const bool lastHour = wall.hour() == 23;
        result = QDateTime(lastHour ? now.date().addDays(1) : now.date(),
                           QTime(lastHour ? 0 : wall.hour() + 1, 0, 0, 0));
        // That hour can be skipped when the clocks go forward: take the hour
        // that follows in time.
        if (!result.isValid())
            result = QDateTime(now.date(), QTime(wall.hour(), 0, 0, 0)).addSecs(3600);
    } else {
        result.setTime(QTime(wall.hour(), quarter, 0, 0));
    }
    return result;
}

QString clockText(const QTime &time, bool twentyFourHour)
{
    if (twentyFourHour)
        return time.toString(QStringLiteral("hh:mm"));
    QString text = time.toString(QStringLiteral("h:mm A"));
    text.chop(1);
    return text;
}

QString blinkColon(const QString &text, int second)
{
    QString shown = text;
    if (second % 2 == 0) {
        const qsizetype colon = shown.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            shown[colon] = QLatin1Char(' ');
    }
    return shown;
}

QString dateLabelText(const QDate &date)
{
    return QLocale::system().toString(date, QStringLiteral("ddd M/d/yy"));
}

QString compactDatePrefix(const QDate &date, const QLocale &locale)
{
    return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ');
}

namespace {

QString zeroed(const QString &text, const QString &zero)
{
    QString result;
    for (const QChar c : text) {
        if (c.isDigit())
            result += zero;
        else
            result += c;
    }
    return result;
}

} // namespace

QStringList compactSizingTexts(const QLocale &locale, bool showDate)
{
    // Both clocks, whichever is chosen now: another window's preferences can
    // switch it without sizing this label again.
    QStringList clocks;
    for (const QString &clock : {clockText(QTime(0, 0), true), clockText(QTime(0, 0), false),
                                 clockText(QTime(12, 0), false)}) {
        // The clock's text is written in the C locale's digits.
        const QString digits = zeroed(clock, QStringLiteral("0"));
        for (const QString &shown : {digits, blinkColon(digits, 0)}) {
            if (!clocks.contains(shown))
                clocks << shown;
        }
    }
    if (!showDate)
        return clocks;

    // Every month, and a week of two-digit days for every day name.
    QStringList dates;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            const QString date = zeroed(compactDatePrefix(QDate(2026, month, day), locale),
                                        locale.zeroDigit());
            if (!dates.contains(date))
                dates << date;
        }
    }
    QStringList texts;
    for (const QString &date : dates) {
        for (const QString &clock : clocks)
            texts << date + clock;
    }
    return texts;
}

QString widestText(const QStringList &texts, const QFont &font)
{
    const QFontMetrics metrics(font);
    QString widest;
    int widestWidth = -1;
    for (const QString &text : texts) {
        const int width = metrics.horizontalAdvance(text);
        if (width > widestWidth) {
            widest = text;
            widestWidth = width;
        }
    }
    return widest;
}

} // namespace clockface
