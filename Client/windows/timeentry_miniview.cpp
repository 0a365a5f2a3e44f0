// The compact window: its sizing, the two view commands and its menu bar.
#include "timeentry.h"
#include "ui_timeentry.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "clockface.h"
#include "compactmenuorder.h"
#include "punchstyle.h"
#include "settingskeys.h"

void TimeEntry::applyCompactSizing(bool fromPreferences)
{
    QFont font;
    font.setPointSize(settingskeys::valueOf(settings, settingskeys::miniSize).toInt());
    font.setFamily(settingskeys::valueOf(settings, settingskeys::miniFont).toString());
    miniLabel->setFont(font);
    miniButton->setFont(font);

    // The label keeps one size while its text changes every second: that of
    // the widest text it can show in this locale and font.
    const bool showDate = settingskeys::valueOf(settings, settingskeys::showDate).toBool();
    QLabel sizing(clockface::widestText(clockface::compactSizingTexts(QLocale(), showDate), font));
    sizing.setFont(font);
    miniLabel->setFixedSize(sizing.sizeHint());

    // The button keeps the size of "OUT" whatever it shows later. Measured
    // as it looks once a punch type is shown, whose style sheet brings its
    // own family, weight and border, and the same way whatever it shows now.
    QPushButton measure(QStringLiteral("OUT"));
    measure.setFont(font);
    measure.setStyleSheet(punchstyle::punchButtonStyleSheet(QStringLiteral("out")));
    miniButton->setFixedSize(measure.sizeHint());

    if (fromPreferences) {
        miniWindow.setMinimumWidth(0);
        miniWindow.setMinimumHeight(0);
    }
    miniWindow.resize(125, 0);
}

void TimeEntry::on_actionViewMinimal_triggered()
{
    ui->actionViewMinimal->setChecked(true);
    ui->actionViewNormal->setChecked(false);
    if (!miniWindow.isHidden())
        return;
    if (miniMenuPending) {
        buildCompactMenuBar();
        miniMenuPending = false;
    }
    setVisible(false);
    miniWindow.setVisible(true);
}

void TimeEntry::on_actionViewNormal_triggered()
{
    ui->actionViewNormal->setChecked(true);
    ui->actionViewMinimal->setChecked(false);
    if (!isHidden())
        return;
    miniWindow.setVisible(false);
    setVisible(true);
}

void TimeEntry::buildCompactMenuBar()
{
    auto *bar = new QMenuBar(ui->menuBar);
    const QList<QMenu *> menus = ui->menuBar->findChildren<QMenu *>();
    QStringList titles;
    for (const QMenu *menu : menus)
        titles.append(menu->title());

    // The main window's own actions, shared: every entry acts for this window.
    for (int index : compactmenuorder::compactMenuOrder(titles)) {
        QMenu *copy = bar->addMenu(titles.at(index));
        copy->addActions(menus.at(index)->actions());
    }
    miniWindow.setMenuBar(bar);
}
