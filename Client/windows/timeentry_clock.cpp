// The clock tick: date line, LCD clock, compact label and the punch time.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QLabel>

#include "clockface.h"
#include "settingskeys.h"
#include "wallclock.h"

void TimeEntry::updateTime()
{
    const QDateTime now = wallclock::now();
    // Compared with the day last shown, not with the punch time's: rounding
    // just before midnight already carries that into the next day.
    if (dateShown != now.date()) {
        ui->lDate->setText(clockface::dateLabelText(now.date()));
        dateShown = now.date();
    }

    const bool round = settingskeys::valueOf(settings, settingskeys::roundTime).toBool();
    punchTime = clockface::punchTime(now, round);

    const bool twentyFour = settingskeys::valueOf(settings, settingskeys::timeFormat).toInt() == 24;
    const QString text = clockface::clockText(punchTime.time(), twentyFour);
    ui->lcdTime->setDigitCount(int(text.size()));
    const QString shown = clockface::blinkColon(text, now.time().second());
    ui->lcdTime->display(shown);

    QString compact;
    if (settingskeys::valueOf(settings, settingskeys::showDate).toBool())
        compact = clockface::compactDatePrefix(punchTime.date());
    miniLabel->setText(compact + shown);
}
