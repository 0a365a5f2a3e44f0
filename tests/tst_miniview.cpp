// The compact window: its flags and row, the sizing of its label and button,
// the two view commands and the menu bar it shares with its main window.
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSpacerItem>
#include <QTest>
#include <QTimer>

#include "clientfixture.h"
#include "patience.h"
#include "shownwindow.h"
#include "isolatedenvironment.h"
#include "clockface.h"
#include "modalboxes.h"
#include "punchstyle.h"
#include "settingsstore.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"
#include "wallclock.h"

using namespace testsupport;

namespace {


// Finds the action by object name anywhere under the main window, or returns null.
QAction *action(TimeEntry &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// The compact window's own bar; null before the first switch. menuBar()
// would make an empty one, so it is not used here.
QMenuBar *compactBar(TimeEntry &window)
{
    // qobject_cast turns a missing menu widget, or one that is not a QMenuBar, into null.
    return qobject_cast<QMenuBar *>(compactWindow(window)->menuWidget());
}

// The bar's entry texts in the order the bar shows them.
QStringList menuTitles(QMenuBar *bar)
{
    QStringList titles;
    for (QAction *entry : bar->actions())
        titles << entry->text();
    return titles;
}

// Returns the menu of the first bar entry whose text matches exactly, letter case included, or
// null. compactBar is null until the first switch to the minimal view, so callers switch before
// asking.
QMenu *compactMenu(TimeEntry &window, const QString &title)
{
    for (QAction *entry : compactBar(window)->actions()) {
        if (entry->text() == title)
            return entry->menu();
    }
    return nullptr;
}



// As the button looks once a punch type is shown.
QSize buttonHint(const QString &text, const QFont &font)
{
    QPushButton button(text);
    button.setFont(font);
    // Styled as for the "out" punch type, since a style sheet can change the size hint. The
    // compact button is expected to stay at this size whatever it later shows.
    button.setStyleSheet(punchstyle::punchButtonStyleSheet("out"));
    return button.sizeHint();
}

// The widest text the compact label shows in the test's (C) locale: every
// month and day name, both clocks, the colon shown and blinked.
QString widestShownText(bool showDate, const QFont &font)
{
    // One empty prefix, so that without the date each clock text is still measured once.
    QStringList dates{QString()};
    if (showDate) {
        dates.clear();
        // Seven consecutive days meet every weekday once, and twelve months every month name, all
        // with two-digit days. That makes 84 prefixes.
        for (int month = 1; month <= 12; ++month) {
            for (int day = 22; day <= 28; ++day)
                dates << clockface::compactDatePrefix(QDate(2026, month, day));
        }
    }
    QStringList shown;
    // The midnight hour, the noon hour and the last hour, each as a 24-hour and a 12-hour clock.
    // Each text is measured as it is and with its colon blinked.
    for (const QTime &time : {QTime(0, 38), QTime(12, 38), QTime(23, 58)}) {
        for (bool twentyFour : {true, false}) {
            const QString clock = clockface::clockText(time, twentyFour);
            for (const QString &date : dates)
                shown << date + clock << date + clockface::blinkColon(clock, 0);
        }
    }
    const QFontMetrics metrics(font);
    QString widest;
    // Starts from an empty string of width 0. The strictly-wider test keeps the first of several
    // texts that measure the same.
    for (const QString &text : shown) {
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
            widest = text;
    }
    return widest;
}



using Connected = ShownWindow;

} // namespace

// Tests the compact window that a TimeEntry builds beside itself, the Normal and Minimal commands
// that swap between the two, and the menu bar the compact window copies. QTest runs each private
// slot between init and cleanup, once per row of its _data slot.
class MiniViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void compactWindowIsATopLevelWindowWithTitleCloseAndMaximize();
    void compactRowHoldsLabelSpacerAndButton();
    void compactSizing_data();
    void compactSizing();
    void compactWindowTakesTheSmallestSizeItsLayoutAllows_data();
    void compactWindowTakesTheSmallestSizeItsLayoutAllows();
    void labelAndButtonKeepTheirSizesWhateverTheyShow();
    void compactButtonStaysFixedUnderThePunchStyle();
    void settingsChangedLaterDoNotResizeWithoutPreferences();

    void minimalHidesMainWindowAndShowsCompactWindow();
    void normalShowsMainWindowAgainAtItsPlace();
    void choosingTheViewAlreadyShowingOnlySetsTheMarks_data();
    void choosingTheViewAlreadyShowingOnlySetsTheMarks();

    void compactBarIsBuiltOnTheFirstSwitch();
    void compactBarCarriesTheMainWindowsOwnActions();
    void compactBarIsNotRebuilt();
    void compactBarOrdersMenusByInsertion_data();
    void compactBarOrdersMenusByInsertion();

    void normalFromTheCompactBarReturnsToTheMainWindow();
    void aboutRunsFromTheCompactBar();
    void closeWindowFromTheCompactWindowClosesOnlyIt();
    void compactButtonPunchesForItsMainWindow();
    void exitFromTheCompactBarEndsTheRun();
};

void MiniViewTest::init()
{
    // Each test starts from empty settings, so defaults such as the 13-point font apply unless the
    // test writes a value.
    resetSettings();
}

void MiniViewTest::cleanup()
{
    // Drops any fixed clock a test installed, so later tests read the real time again.
    wallclock::setSource({});
    runtimeobjects::releaseAll();
    // Hides every top-level window, the parentless compact windows among them.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void MiniViewTest::compactWindowIsATopLevelWindowWithTitleCloseAndMaximize()
{
    TimeEntry window;
    QMainWindow *compact = compactWindow(window);
    QVERIFY(compact);
    QVERIFY(compact->isWindow());
    // No parent, so the compact window is a top-level window of its own, not a child of the main
    // one.
    QVERIFY(!compact->parentWidget());
    const Qt::WindowFlags flags = compact->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    for (Qt::WindowType hint : {Qt::CustomizeWindowHint, Qt::WindowTitleHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        QVERIFY(flags.testFlag(hint));
    // The toolkit adds the system menu to a title bar with buttons; nothing
    // else, and above all no minimize button.
    QCOMPARE(flags & ~(Qt::WindowType_Mask | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint
                       | Qt::WindowSystemMenuHint),
             Qt::WindowFlags());
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    // Both windows start hidden, the normal view marked.
    QVERIFY(compact->isHidden());
    QVERIFY(window.isHidden());
    QVERIFY(action(window, "actionViewNormal")->isChecked());
    QVERIFY(!action(window, "actionViewMinimal")->isChecked());
    // The button starts with the caption OUT, before any punch type arrives.
    QCOMPARE(compactButton(window)->text(), QString("OUT"));
    // The label lives in the compact window's central widget, not in the main window.
    QCOMPARE(compactLabel(window)->parentWidget(), compact->centralWidget());
}

void MiniViewTest::compactRowHoldsLabelSpacerAndButton()
{
    TimeEntry window;
    QMainWindow *compact = compactWindow(window);
    auto *row = qobject_cast<QHBoxLayout *>(compact->centralWidget()->layout());
    QVERIFY(row);
    // Label, spacer and button in that order, inside 5-pixel margins.
    QCOMPARE(row->contentsMargins(), QMargins(5, 5, 5, 5));
    QCOMPARE(row->count(), 3);

    QCOMPARE(row->itemAt(0)->widget(), compactLabel(window));
    QCOMPARE(row->itemAt(2)->widget(), compactButton(window));
    QSpacerItem *spacer = row->itemAt(1)->spacerItem();
    QVERIFY(spacer);
    // The spacer asks for 15 pixels and expands, so extra width goes between label and button and
    // pushes the button to the right edge.
    QCOMPARE(spacer->sizeHint(), QSize(15, 0));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // No item has a stretch factor or an alignment of its own.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(row->stretch(i), 0);
        QCOMPARE(row->itemAt(i)->alignment(), Qt::Alignment());
    }
}

void MiniViewTest::compactSizing_data()
{
    // With nothing saved, the window uses 13 points, its default family, and shows the date. The
    // other rows set all three values and expect them back.
    QTest::addColumn<QVariant>("miniSize");
    QTest::addColumn<QVariant>("miniFont");
    QTest::addColumn<QVariant>("showDate");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("dateShown");

    const QVariant absent;
    QTest::newRow("nothing saved") << absent << absent << absent << 13
                                   << "Lucida Grande" << true;
    QTest::newRow("date shown") << QVariant(20) << QVariant("DejaVu Serif") << QVariant(true)
                                << 20 << "DejaVu Serif" << true;
    QTest::newRow("date hidden") << QVariant(20) << QVariant("DejaVu Serif") << QVariant(false)
                                 << 20 << "DejaVu Serif" << false;
    QTest::newRow("small font, no date") << QVariant(7) << QVariant("DejaVu Sans Mono")
                                         << QVariant(false) << 7 << "DejaVu Sans Mono" << false;
}

void MiniViewTest::compactSizing()
{
    QFETCH(QVariant, miniSize);
    QFETCH(QVariant, miniFont);
    QFETCH(QVariant, showDate);
    QFETCH(int, pointSize);
    QFETCH(QString, family);
    QFETCH(bool, dateShown);
    // Invalid variants write nothing, leaving the setting absent.
    if (miniSize.isValid())
        store().setValue("miniSize", miniSize);
    if (miniFont.isValid())
        store().setValue("miniFont", miniFont);
    if (showDate.isValid())
        store().setValue("showDate", showDate);

    TimeEntry window;
    QLabel *label = compactLabel(window);
    QPushButton *button = compactButton(window);
    // The font the window is expected to give both widgets, used here to compute the expected
    // sizes.
    const QFont font = compactFont(pointSize, family);

    QCOMPARE(label->font().pointSize(), pointSize);
    QCOMPARE(label->font().family(), family);
    QCOMPARE(button->font().pointSize(), pointSize);
    QCOMPARE(button->font().family(), family);

    // As wide as the widest text it shows: these fonts' digits are all
    // equally wide, so no wider either.
    const QString widest = widestShownText(dateShown, font);
    const QSize labelSize = labelHint(widest, font);
    // The label's size must be fixed at the hint for the widest text it can show, so the clock's
    // changes never resize it. On failure the message prints both sizes.
    QVERIFY2(isFixed(label, labelSize),
             qPrintable(QString("label %1x%2, expected %3x%4")
                            .arg(label->minimumWidth()).arg(label->minimumHeight())
                            .arg(labelSize.width()).arg(labelSize.height())));
    // The button is sized for OUT under the punch style, whatever the font.
    QVERIFY(isFixed(button, buttonHint("OUT", font)));
    // The sizing text is not what the label shows.
    QVERIFY(!label->text().isEmpty());
    QVERIFY(label->text() != widest);
}

void MiniViewTest::compactWindowTakesTheSmallestSizeItsLayoutAllows_data()
{
    // In the first two rows the layout needs at least 125 pixels of width. At 1 point with no date
    // it needs less, and the window is then 125 wide.
    QTest::addColumn<int>("miniSize");
    QTest::addColumn<bool>("showDate");
    QTest::addColumn<bool>("layoutNeedsLess");
    QTest::newRow("large font") << 30 << true << false;
    QTest::newRow("default size") << 13 << true << false;
    QTest::newRow("tiny font, no date: 125 wide") << 1 << false << true;
}

void MiniViewTest::compactWindowTakesTheSmallestSizeItsLayoutAllows()
{
    QFETCH(int, miniSize);
    QFETCH(bool, showDate);
    QFETCH(bool, layoutNeedsLess);
    store().setValue("miniSize", miniSize);
    store().setValue("miniFont", "DejaVu Sans");
    store().setValue("showDate", showDate);

    TimeEntry window;
    action(window, "actionViewMinimal")->trigger();
    QMainWindow *compact = compactWindow(window);
    QVERIFY(compact->isVisible());
    // Polled because the window system applies the resize after the show.
    QTRY_COMPARE_WITH_TIMEOUT(compact->size(), smallestCompactSize(compact), kPatienceMs);
    QVERIFY(compact->height() > 0);
    // Confirms each row is in the case its name gives, so the 125 in the last row is a lower bound
    // on width and not the layout's own minimum.
    QCOMPARE(compact->layout()->totalMinimumSize().width() < 125, layoutNeedsLess);
    if (layoutNeedsLess)
        QCOMPARE(compact->width(), 125);
}

void MiniViewTest::labelAndButtonKeepTheirSizesWhateverTheyShow()
{
    TestServer server;
    TimeEntry window;
    QDialog dialog;
    window.connectToServer(serverInfoFor(server), &dialog);
    // No lastUser is saved, so the list holding only zed selects nobody, and the button shows inv.
    QVERIFY(server.waitForMessages(2));
    QLabel *label = compactLabel(window);
    QPushButton *button = compactButton(window);
    const QFont font = compactFont(13, "Lucida Grande");
    const QSize labelSize = labelHint(widestShownText(true, font), font);
    action(window, "actionViewMinimal")->trigger();

    // No user chosen: "inv.", a caption of another width.
    server.send("users\nzed|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("inv."), kPatienceMs);
    const QString before = label->text();
    // Waiting for a new clock text makes sure the label has changed at least once after the
    // switch.
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != before, kPatienceMs);
    // The layout's pending requests are through.
    QCoreApplication::processEvents();

    // Both widgets keep the sizes computed for OUT and for the widest text, as limits and as
    // actual sizes.
    QVERIFY(isFixed(button, buttonHint("OUT", font)));
    QCOMPARE(button->size(), buttonHint("OUT", font));
    QVERIFY(isFixed(label, labelSize));
    QCOMPARE(label->size(), labelSize);
}

void MiniViewTest::compactButtonStaysFixedUnderThePunchStyle()
{
    // A large font makes any change in caption width show.
    store().setValue("miniSize", 40);
    store().setValue("miniFont", "DejaVu Sans");
    TimeEntry window;
    QPushButton *button = compactButton(window);
    // The size while the button still shows OUT.
    const QSize outSize = button->maximumSize();
    QVERIFY(isFixed(button, outSize));

    TestServer server;
    QDialog dialog;
    store().setValue("lastUser", "ann");
    window.connectToServer(serverInfoFor(server), &dialog);
    QVERIFY(server.waitForMessages(2));
    // The user list selects ann, then the break punch type gives the button its break caption and
    // style.
    server.send("users\nann|PunchType\nbreak|");
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("BREAK"), kPatienceMs);
    action(window, "actionViewMinimal")->trigger();
    QCoreApplication::processEvents();

    // Width and limits still equal those computed for OUT.
    QCOMPARE(button->width(), outSize.width());
    QCOMPARE(button->maximumSize(), outSize);
}

void MiniViewTest::settingsChangedLaterDoNotResizeWithoutPreferences()
{
    // A fixed time lets the expected label text be written out: the short date, then 10:08 with
    // the seconds dropped.
    const QDateTime now(QDate(2011, 5, 3), QTime(10, 8, 31));
    wallclock::setSource([&] { return now; });
    TimeEntry window;
    QLabel *label = compactLabel(window);
    const QSize labelSize = label->minimumSize();
    const QSize buttonSize = compactButton(window)->minimumSize();
    QCOMPARE(label->text(),
             QLocale::system().toString(now.date(), QLocale::ShortFormat) + " 10:08");

    // Written straight to the store, not through the preferences.
    store().setValue("miniSize", 30);
    store().setValue("showDate", false);
    // The clock follows showDate from its next tick, the sizes do not.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("10:08"), kPatienceMs);
    // The sizes and the 13-point font are those computed at construction; the stored 30 does not
    // reach them.
    QCOMPARE(label->minimumSize(), labelSize);
    QCOMPARE(compactButton(window)->minimumSize(), buttonSize);
    QCOMPARE(label->font().pointSize(), 13);
}

void MiniViewTest::minimalHidesMainWindowAndShowsCompactWindow()
{
    Connected c;
    QVERIFY(c.ready);
    QAction *normal = action(c.window, "actionViewNormal");
    QAction *minimal = action(c.window, "actionViewMinimal");

    minimal->trigger();

    QMainWindow *compact = compactWindow(c.window);
    QVERIFY(compact->isVisible());
    // Minimal swaps the windows and the checked marks together.
    QVERIFY(c.window.isHidden());
    QVERIFY(minimal->isChecked());
    QVERIFY(!normal->isChecked());
    // Hiding is no close: the connection stays, and answers.
    QVERIFY(c.server.roundTrip());
    QVERIFY(c.server.isConnected());
}

void MiniViewTest::normalShowsMainWindowAgainAtItsPlace()
{
    Connected c;
    QVERIFY(c.ready);
    // Moved, then polled until the window system reports the new place.
    c.window.move(140, 90);
    QTRY_COMPARE_WITH_TIMEOUT(c.window.pos(), QPoint(140, 90), kPatienceMs);
    QAction *normal = action(c.window, "actionViewNormal");
    QAction *minimal = action(c.window, "actionViewMinimal");
    minimal->trigger();

    normal->trigger();

    QVERIFY(c.window.isVisible());
    QVERIFY(compactWindow(c.window)->isHidden());
    QVERIFY(normal->isChecked());
    QVERIFY(!minimal->isChecked());
    // Back at the position it held before it was hidden.
    QCOMPARE(c.window.pos(), QPoint(140, 90));
}

void MiniViewTest::choosingTheViewAlreadyShowingOnlySetsTheMarks_data()
{
    QTest::addColumn<bool>("inMinimal");
    QTest::addColumn<bool>("bothShown");
    QTest::addColumn<bool>("chooseMinimal");
    QTest::newRow("Minimal in the minimal view") << true << false << true;
    QTest::newRow("Normal in the normal view") << false << false << false;
    // A login answer can show the main window beside its compact window;
    // each command looks only at the window it would show.
    QTest::newRow("Minimal while both show") << true << true << true;
    QTest::newRow("Normal while both show") << true << true << false;
}

void MiniViewTest::choosingTheViewAlreadyShowingOnlySetsTheMarks()
{
    QFETCH(bool, inMinimal);
    QFETCH(bool, bothShown);
    QFETCH(bool, chooseMinimal);
    Connected c;
    QVERIFY(c.ready);
    QAction *normal = action(c.window, "actionViewNormal");
    QAction *minimal = action(c.window, "actionViewMinimal");
    QMainWindow *compact = compactWindow(c.window);
    // Starting in the minimal view builds the compact bar, which the last comparison counts on.
    if (inMinimal)
        minimal->trigger();
    if (bothShown) {
        // A login answer of False shows the main window without hiding the compact one.
        c.server.send("LoginInfo\nFalse|");
        QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
    }
    // The visibility each window had before the command; the command must leave both as they were.
    const bool compactShown = compact->isVisible();
    const bool mainShown = c.window.isVisible();

    // The toolkit toggles the chosen entry off before the slot runs.
    (chooseMinimal ? minimal : normal)->trigger();

    QCOMPARE(minimal->isChecked(), chooseMinimal);
    QCOMPARE(normal->isChecked(), !chooseMinimal);
    QCOMPARE(compact->isVisible(), compactShown);
    QCOMPARE(c.window.isVisible(), mainShown);
    // Not building the bar either when the normal view stays.
    QCOMPARE(compactBar(c.window) != nullptr, inMinimal);
}

void MiniViewTest::compactBarIsBuiltOnTheFirstSwitch()
{
    TimeEntry window;
    // No compact bar exists until the first switch to Minimal.
    QVERIFY(!compactBar(window));
    action(window, "actionViewMinimal")->trigger();
    QMenuBar *bar = compactBar(window);
    QVERIFY(bar);
    // The compact bar shows the same titles in the same order as the main bar, which keeps all
    // three.
    QCOMPARE(menuTitles(bar), (QStringList{"File", "View", "Help"}));
    // The compact window owns it; the main window's bar is as it was.
    QCOMPARE(bar->parentWidget(), compactWindow(window));
    QCOMPARE(menuTitles(window.menuBar()), (QStringList{"File", "View", "Help"}));
}

void MiniViewTest::compactBarCarriesTheMainWindowsOwnActions()
{
    TimeEntry window;
    action(window, "actionViewMinimal")->trigger();

    // Each pair is a bar title and the object name of the main window's menu behind it.
    const QList<QPair<QString, const char *>> menus = {
        {"File", "menuFile"}, {"View", "menuView"}, {"Help", "menuHelp"}};
    for (const auto &[title, name] : menus) {
        QMenu *own = window.findChild<QMenu *>(QString::fromLatin1(name));
        QMenu *compact = compactMenu(window, title);
        QVERIFY(compact);
        // A separate menu object holding the very same actions, so triggering or checking an entry
        // in either bar acts on both.
        QVERIFY(compact != own);
        // The same objects, separators included, in the same order.
        QCOMPARE(compact->actions(), own->actions());
    }
    // File's third entry and View's last are separators, as in the main menus.
    QVERIFY(compactMenu(window, "File")->actions().at(2)->isSeparator());
    QVERIFY(compactMenu(window, "View")->actions().last()->isSeparator());
    // Minimal shows checked in the compact View menu because it is the action just triggered.
    QCOMPARE(compactMenu(window, "View")->actions().at(1), action(window, "actionViewMinimal"));
    QVERIFY(compactMenu(window, "View")->actions().at(1)->isChecked());
}

void MiniViewTest::compactBarIsNotRebuilt()
{
    TimeEntry window;
    QAction *normal = action(window, "actionViewNormal");
    QAction *minimal = action(window, "actionViewMinimal");
    minimal->trigger();
    QMenuBar *first = compactBar(window);
    // Back to normal before the main window's menus change.
    normal->trigger();

    // A menu added to the main window later stays out of the compact bar.
    window.menuBar()->addMenu(new QMenu("Tools", window.menuBar()));
    // Extra goes into the main File menu after the compact copy was built.
    window.findChild<QMenu *>("menuFile")->addAction("Extra");
    minimal->trigger();

    // The second switch reuses the first bar, with no Tools. Its File still has five entries: New
    // Window, Close Window, separator, Logout and Exit.
    QCOMPARE(compactBar(window), first);
    QCOMPARE(menuTitles(first), (QStringList{"File", "View", "Help"}));
    QCOMPARE(compactMenu(window, "File")->actions().size(), 5);
}

void MiniViewTest::compactBarOrdersMenusByInsertion_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected");
    // File, View, Admin and Help are placed in that order. A title outside that order goes before
    // all of them, and the match is case-sensitive, so help counts as unknown.
    QTest::newRow("form only") << QStringList{} << QStringList{"File", "View", "Help"};
    QTest::newRow("a title not in the order list goes first")
        << QStringList{"Tools"} << QStringList{"Tools", "File", "View", "Help"};
    QTest::newRow("Admin goes before Help")
        << QStringList{"Admin"} << QStringList{"File", "View", "Admin", "Help"};
    QTest::newRow("letter case counts")
        << QStringList{"help"} << QStringList{"help", "File", "View", "Help"};
}

void MiniViewTest::compactBarOrdersMenusByInsertion()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    TimeEntry window;
    // Each added menu holds one entry named after its title, so its contents can be traced into
    // the compact bar.
    for (const QString &title : added) {
        auto *menu = new QMenu(title, window.menuBar());
        menu->addAction(title + " entry");
        window.menuBar()->addMenu(menu);
    }

    // The bar is built now, after the extra menus, so it includes them.
    action(window, "actionViewMinimal")->trigger();

    QCOMPARE(menuTitles(compactBar(window)), expected);
    for (const QString &title : added)
        QCOMPARE(compactMenu(window, title)->actions().first()->text(), title + " entry");
}

void MiniViewTest::normalFromTheCompactBarReturnsToTheMainWindow()
{
    Connected c;
    QVERIFY(c.ready);
    action(c.window, "actionViewMinimal")->trigger();
    QMenu *view = compactMenu(c.window, "View");
    // Normal is View's first entry, the same action the main bar holds.
    QAction *normal = view->actions().at(0);
    QCOMPARE(normal->text(), QString("Normal"));

    normal->trigger();

    QVERIFY(c.window.isVisible());
    QVERIFY(compactWindow(c.window)->isHidden());
    // Normal is checked and Minimal unchecked, read through the compact menu's own entries.
    QVERIFY(normal->isChecked());
    QVERIFY(!view->actions().at(1)->isChecked());
}

void MiniViewTest::aboutRunsFromTheCompactBar()
{
    BoxAnswerer boxes;
    TimeEntry window;
    action(window, "actionViewMinimal")->trigger();
    // About is Help's first entry.
    QAction *about = compactMenu(window, "Help")->actions().at(0);

    about->trigger();

    QCOMPARE(boxes.count(), 1);
    // One box with the About title; showing it does not bring the main window back.
    QCOMPARE(boxes.last().title, QString("About Quorvel Client"));
    // The main window stays hidden behind its compact window.
    QVERIFY(window.isHidden());
    QVERIFY(compactWindow(window)->isVisible());
}

void MiniViewTest::closeWindowFromTheCompactWindowClosesOnlyIt()
{
    Connected c;
    QVERIFY(c.ready);
    action(c.window, "actionViewMinimal")->trigger();
    QMainWindow *compact = compactWindow(c.window);
    // The compact window must be the active one, since Close Window acts on the active window.
    compact->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(compact, kPatienceMs));
    // Close Window is File's second entry.
    QAction *close = compactMenu(c.window, "File")->actions().at(1);
    QCOMPARE(close->text(), QString("Close Window"));

    close->trigger();

    QVERIFY(compact->isHidden());
    QVERIFY(c.window.isHidden());
    // No close event for the hidden main window: its connection stays up.
    QVERIFY(c.server.roundTrip());
    QVERIFY(c.server.isConnected());
    // The window still reads its socket: a punch type sent now reaches the compact button.
    c.server.send("PunchType\nout|");
    QTRY_COMPARE_WITH_TIMEOUT(compactButton(c.window)->text(), QString("OUT"), kPatienceMs);
}

void MiniViewTest::compactButtonPunchesForItsMainWindow()
{
    Connected c;
    QVERIFY(c.ready);
    action(c.window, "actionViewMinimal")->trigger();

    // The click goes to the compact button, yet the punch is sent for the main window's user, ann,
    // with type in.
    QTest::mouseClick(compactButton(c.window), Qt::LeftButton);

    QVERIFY(c.server.waitForMessage("NewPunch"));
    // value() gives an empty string for a missing field, so a short message fails the comparison
    // instead of reading past the list.
    const QStringList fields = TestServer::fieldsOf(c.server.messages().last());
    QCOMPARE(fields.value(0), QString("ann"));
    QCOMPARE(fields.value(1), QString("in"));
    c.server.send("PunchAdded|");
    // After PunchAdded the button shows OK and is disabled.
    QTRY_COMPARE_WITH_TIMEOUT(compactButton(c.window)->text(), QString("OK"), kPatienceMs);
    QVERIFY(!compactButton(c.window)->isEnabled());
}

void MiniViewTest::exitFromTheCompactBarEndsTheRun()
{
    TimeEntry window;
    action(window, "actionViewMinimal")->trigger();
    // Exit is File's fifth entry, after New Window, Close Window, the separator and Logout.
    QAction *exit = compactMenu(window, "File")->actions().at(4);
    QCOMPARE(exit->text(), QString("E&xit"));

    // Queued with zero delay so Exit fires inside the loop started below.
    QTimer::singleShot(0, exit, &QAction::trigger);
    // Ends a run that Exit failed to end; a stack timer, so it cannot reach
    // a later test.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(5000);
    // A result of 0, not the safety timer's 1, shows that Exit ended the loop.
    QCOMPARE(QApplication::exec(), 0);
    // The windows were not closed on the way out.
    QVERIFY(compactWindow(window)->isVisible());
    QVERIFY(window.isHidden());
}

QUORVEL_TEST_MAIN(MiniViewTest)
#include "tst_miniview.moc"
