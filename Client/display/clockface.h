#ifndef CLOCKFACE_H
#define CLOCKFACE_H

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

class QFont;

// What the clock shows and what a punch records, apart from any widget.
namespace clockface {

// The punch time for a tick at `now`: its minute with seconds 00, rounded to
// the nearest quarter hour when `round` is set. From 23:53 on, rounding
// carries into 00:00 of the next day.
QDateTime punchTime(const QDateTime &now, bool round);

// "hh:mm" on the 24-hour clock; otherwise "h:mm AM"/"h:mm PM" with its last
// letter cut ("9:05 A").
QString clockText(const QTime &time, bool twentyFourHour);

// The colon blinks: gone on even seconds.
QString blinkColon(const QString &text, int second);

// The main window's date line: "ddd M/d/yy" with the system locale's day name.
QString dateLabelText(const QDate &date);

// The compact view's date prefix: the locale's short date form and a blank.
// The default locale is the system's unless the application chose another.
QString compactDatePrefix(const QDate &date, const QLocale &locale = QLocale());

// What the compact label is sized on: texts written like the ones it shows
// in `locale` (its short date form, with or without the date, either clock,
// the colon shown or blinked), every digit a zero and every month and day
// name present, so that the widest of them is as wide as any it shows.
QStringList compactSizingTexts(const QLocale &locale, bool showDate);

// The widest of `texts` in `font`; the first of equally wide ones.
QString widestText(const QStringList &texts, const QFont &font);

} // namespace clockface

#endif
