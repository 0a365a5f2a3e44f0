// Every caption of the punch buttons and the compact clock shows whole, in
// the locales and at the resolution the client meets on Linux (96 per inch).
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <optional>

#include "clientfixture.h"
#include "dialogdriver.h"
#include "modalboxes.h"
#include "patience.h"
#include "preferences.h"
#include "shownwindow.h"
#include "testmain.h"
#include "wallclock.h"

using namespace testsupport;

namespace {

// The form's window width and its punch font's size, drawn in pixels.
constexpr int kWindowWidth = 349;
constexpr int kPunchPixels = 36;

// The room the style gives a button's caption.
QRect captionRoom(QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    option.text = button->text();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

QSize captionSize(QPushButton *button)
{
    return QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text());
}

QString sizes(const QSize &needed, const QRect &room)
{
    return QString("%1x%2 in %3x%4")
        .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
}

// Layouts take a change in through posted events: handle those now.
void settleLayouts()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QAction *action(TimeEntry &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// The compact window's fixed sizes and the main window's, as a user sees them.
struct Sizes
{
    QSize label, labelMax, button, buttonMax, compact, main;
    QFont punchFont;

    explicit Sizes(TimeEntry &window)
        : label(compactLabel(window)->minimumSize()),
          labelMax(compactLabel(window)->maximumSize()),
          button(compactButton(window)->minimumSize()),
          buttonMax(compactButton(window)->maximumSize()),
          compact(compactWindow(window)->size()),
          main(window.size()),
          punchFont(widget<QPushButton>(&window, "bPunch")->font())
    {}
};

} // namespace

class CaptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionsShowWhole_data();
    void captionsShowWhole();
    void compactButtonShowsItsCaptionAtEverySize_data();
    void compactButtonShowsItsCaptionAtEverySize();
    void preferencesCancelledChangesNoSize();
    void captionRefitsAtEveryNewSize();
};

void CaptionsTest::init()
{
    resetSettings();
    // 28 May: the month with the widest short name in the C locale; a
    // twelve-hour clock at 00:38 shows its widest "12:38 A".
    wallclock::setSource([] { return QDateTime(QDate(2026, 5, 28), QTime(0, 38, 41)); });
    store().setValue("TimeFormat", 12);
}

void CaptionsTest::cleanup()
{
    QLocale::setDefault(QLocale::system());
    wallclock::setSource({});
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void CaptionsTest::captionsShowWhole_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("designSize");

    struct Caption
    {
        const char *type;
        const char *reply;
        const char *caption;
        bool designSize;
    };
    const Caption captions[] = {
        {"in", "PunchType\nin|", "Punch in", true},
        {"out", "PunchType\nout|", "Punch out", true},
        {"in", "PunchAdded|", "Punch Recorded!", false},
        {"out", "users\nzed|", "No User Selected", false},
        // Before any punch type, without the style sheet and its minimum
        // width: the caption's own width is the window's least.
        {"", "users\nzed|", "No User Selected", false},
        // Punch types of twelve characters from the server.
        {"lunch return", "PunchType\nlunch return|", "Punch lunch return", false},
        {"Mittagspause", "PunchType\nMittagspause|", "Punch Mittagspause", false},
        {"WWWWWWWWWWWW", "PunchType\nWWWWWWWWWWWW|", "Punch WWWWWWWWWWWW", false},
    };
    for (const char *locale : {"C", "en_US", "en_GB", "de_DE"}) {
        for (const Caption &c : captions) {
            QTest::addRow("%s, %s%s", locale, c.caption, *c.type ? "" : ", no punch type yet")
                << QString(locale) << QByteArray(c.type) << QByteArray(c.reply)
                << QString(c.caption) << c.designSize;
        }
    }
}

void CaptionsTest::captionsShowWhole()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, reply);
    QFETCH(QString, caption);
    QFETCH(bool, designSize);
    QLocale::setDefault(QLocale(locale));

    // With a punch type shown, or straight from a user list without the
    // remembered user.
    std::optional<ShownWindow> shown;
    std::optional<OpenWindow> open;
    if (type.isEmpty()) {
        open.emplace();
        open->server.send("LoginInfo\nFalse|");
    } else {
        shown.emplace(type);
        QVERIFY(shown->ready);
    }
    TimeEntry &window = shown ? shown->window : open->window;
    TestServer &server = shown ? shown->server : open->server;
    auto *punch = widget<QPushButton>(&window, "bPunch");
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), kPatienceMs);
    // A punch is recorded only when the window sent one.
    if (reply.startsWith("PunchAdded")) {
        punch->click();
        QVERIFY(server.waitForMessage("NewPunch"));
    }
    server.send(reply);
    QTRY_COMPARE_WITH_TIMEOUT(punch->text(), caption, kPatienceMs);
    QCOMPARE(punch->styleSheet().isEmpty(), type.isEmpty());
    // Once the layout has taken the new caption in.
    settleLayouts();

    QCOMPARE(window.width(), kWindowWidth);
    QVERIFY2(window.minimumSizeHint().width() <= kWindowWidth,
             qPrintable(QString::number(window.minimumSizeHint().width())));
    const QRect room = captionRoom(punch);
    const QSize needed = captionSize(punch);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(sizes(needed, room)));
    // Shrunk only as far as needed, never past the form's size.
    const int pixels = QFontInfo(punch->font()).pixelSize();
    QVERIFY(pixels <= kPunchPixels);
    QCOMPARE(pixels == kPunchPixels, designSize);

    // The compact clock, sized when the window was made, holds its whole text.
    QLabel *label = compactLabel(window);
    QVERIFY(label->text().startsWith(QLocale(locale).toString(QDate(2026, 5, 28),
                                                              QLocale::ShortFormat)));
    QVERIFY(label->text().endsWith("12:38 A"));
    const QFontMetrics metrics(label->font());
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
             qPrintable(QString("%1 in %2").arg(metrics.horizontalAdvance(label->text()))
                            .arg(label->contentsRect().width())));
    QVERIFY(metrics.height() <= label->contentsRect().height());
}

void CaptionsTest::compactButtonShowsItsCaptionAtEverySize_data()
{
    QTest::addColumn<int>("size");
    for (int size = 1; size <= 99; ++size)
        QTest::addRow("%d pt", size) << size;
}

void CaptionsTest::compactButtonShowsItsCaptionAtEverySize()
{
    QFETCH(int, size);
    store().setValue("miniSize", size);
    TimeEntry before;
    QPushButton *unstyled = compactButton(before);
    QCOMPARE(unstyled->text(), QString("OUT"));
    compactWindow(before)->show();
    QVERIFY(QTest::qWaitForWindowExposed(compactWindow(before)));
    QSize needed = captionSize(unstyled);
    QRect room = captionRoom(unstyled);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable("before any punch type: " + sizes(needed, room)));

    // Under the punch style, with its own family and weight.
    ShownWindow c("out");
    QVERIFY(c.ready);
    QPushButton *button = compactButton(c.window);
    QCOMPARE(button->text(), QString("OUT"));
    action(c.window, "actionViewMinimal")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(compactWindow(c.window)));
    needed = captionSize(button);
    room = captionRoom(button);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(sizes(needed, room)));
}

void CaptionsTest::preferencesCancelledChangesNoSize()
{
    BoxAnswerer boxes;
    ShownWindow c("out");
    QVERIFY(c.ready);
    action(c.window, "actionViewMinimal")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(compactWindow(c.window)));
    settleLayouts();
    const Sizes before(c.window);
    DialogDriver<preferences> dialog(
        [](preferences *shown) { clickDialogButton(shown, QDialogButtonBox::Cancel); });

    action(c.window, "actionPreferences")->trigger();
    settleLayouts();

    QVERIFY(dialog.acted());
    const Sizes after(c.window);
    QCOMPARE(after.label, before.label);
    QCOMPARE(after.labelMax, before.labelMax);
    QCOMPARE(after.button, before.button);
    QCOMPARE(after.buttonMax, before.buttonMax);
    QCOMPARE(after.compact, before.compact);
    QCOMPARE(after.main, before.main);
    QCOMPARE(after.punchFont, before.punchFont);
}

void CaptionsTest::captionRefitsAtEveryNewSize()
{
    ShownWindow c("in");
    QVERIFY(c.ready);
    auto *punch = widget<QPushButton>(&c.window, "bPunch");
    settleLayouts();
    const int designPixels = QFontInfo(punch->font()).pixelSize();
    // Narrower, the same caption must shrink; wide again, it grows back.
    for (int width : {220, 180, kWindowWidth}) {
        c.window.resize(width, c.window.height());
        settleLayouts();
        const QRect room = captionRoom(punch);
        const QSize needed = captionSize(punch);
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QString("at %1: ").arg(width) + sizes(needed, room)));
    }
    QCOMPARE(QFontInfo(punch->font()).pixelSize(), designPixels);
}

QUORVEL_TEST_MAIN(CaptionsTest)
#include "tst_captions.moc"
