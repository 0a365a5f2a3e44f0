/*
 * Tests the preferences dialog at two levels. The generated form `Ui::preferences` is set up on a
 * plain QDialog and checked for its widget tree, properties, layouts, sizes and initial state. The
 * `preferences` class is then checked for how it loads the settings store into the widgets, saves
 * them on OK, clears server data at once, fills the punch command from a file chooser and writes
 * nothing when closed another way. Helpers in the anonymous namespace open the same store the
 * dialog uses, so a test can seed keys before constructing the dialog and read them back after a
 * click. `Widgets` finds controls by object name, and `FileDialogDriver` answers the file chooser
 * from a timer while its modal loop runs. `init` empties the store before every test, so exact
 * key-list comparisons depend on each test starting from nothing.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "blockedsettingsfile.h"
#include "commandline.h"
#include "formtree.h"
#include "generatedforms.h"
#include "isolatedenvironment.h"
#include "modalboxes.h"
#include "patience.h"
#include "preferences.h"
#include "settingsstore.h"
#include "testmain.h"

using testsupport::kPatienceMs;

namespace {

// Opens the store by the format and names from `settingsstore`, not by QCoreApplication's names,
// which `initTestCase` deliberately points elsewhere. The caller owns the returned object; every
// helper wraps it in a unique_ptr so it is destroyed, and pending writes are flushed, before
// anything else reads.
QSettings *openStore()
{
    return new QSettings(settingsstore::settingsStoreFormat(), QSettings::UserScope,
                         QString::fromLatin1(settingsstore::kSettingsOrganization),
                         QString::fromLatin1(settingsstore::kSettingsApplication));
}

// Writes one key and lets the QSettings be destroyed at scope end. That flushes the value before a
// `preferences` constructed afterwards opens its own QSettings and reads it.
void store(const QString &key, const QVariant &value)
{
    std::unique_ptr<QSettings> settings(openStore());
    settings->setValue(key, value);
}

// Sorted, so comparisons against fixed lists such as `kTenKeys` do not depend on the order
// `allKeys` returns.
QStringList storedKeys()
{
    std::unique_ptr<QSettings> settings(openStore());
    QStringList keys = settings->allKeys();
    keys.sort();
    return keys;
}

// Snapshot of every key and value, keyed by name so order does not matter; used to prove a dialog
// closed without OK changed nothing.
QVariantMap storedValues()
{
    std::unique_ptr<QSettings> settings(openStore());
    QVariantMap values;
    for (const QString &key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}

// The stored value in the kind of `expected`, whatever the store kept it as.
QVariant storedAs(const QString &key, const QVariant &expected)
{
    // A fresh QSettings each call, so values written by the dialog's own settings object are read
    // back from storage rather than from a cache held here.
    std::unique_ptr<QSettings> settings(openStore());
    QVariant value = settings->value(key);
    // An absent key stays an invalid QVariant and is not converted, so it never compares equal to
    // a valid expected value such as an empty string or 0.
    if (!value.isValid())
        return value;
    // The store may hand back text for a number or boolean, for example "24" for TimeFormat.
    // Converting to the type of `expected` (an int when `expected` is 0) turns it into
    // QVariant(24), so it compares equal to QVariant(24).
    value.convert(expected.metaType());
    return value;
}

// The keys an OK click writes, listed in the case-sensitive sorted order `storedKeys` yields
// (upper case first), so equality checks both the set and that nothing else was written.
const QStringList kTenKeys{"DisplayHours", "TimeFormat", "location", "miniFont", "miniSize",
                           "passPunchType", "punchCommand", "roundTime", "runCommand", "showDate"};

// The dialog's widgets, found by the object names the form gives them.
struct Widgets
{
    explicit Widgets(QWidget *dialog) : d(dialog) {}
    // `findChild` searches the whole subtree for a child of that type and exact object name, and
    // returns null when none matches.
    template<typename T>
    T *get(const char *name) const
    {
        return d->findChild<T *>(QString::fromLatin1(name));
    }
    QCheckBox *check(const char *name) const { return get<QCheckBox>(name); }
    QRadioButton *rb12() const { return get<QRadioButton>("rb12hour"); }
    QRadioButton *rb24() const { return get<QRadioButton>("rb24hour"); }
    // The group is found as a QObject child of the dialog; `formTree` shows it is not a widget in
    // any layout.
    QButtonGroup *group() const { return get<QButtonGroup>("TimeFormat"); }
    QFontComboBox *font() const { return get<QFontComboBox>("cbFontFamily"); }
    QSpinBox *size() const { return get<QSpinBox>("sbFontSize"); }
    QLineEdit *command() const { return get<QLineEdit>("lePunchCommand"); }
    QLineEdit *location() const { return get<QLineEdit>("leLocation"); }
    QPushButton *select() const { return get<QPushButton>("bSelect"); }
    QPushButton *clearServer() const { return get<QPushButton>("bClearServer"); }
    QTabWidget *tabs() const { return get<QTabWidget>("prefsTabs"); }
    QDialogButtonBox *buttons() const { return get<QDialogButtonBox>("buttonBox"); }
    // Both buttons come from the button box's standard buttons, so clicking them goes through the
    // same accept or reject path a user's click would.
    QPushButton *ok() const { return buttons()->button(QDialogButtonBox::Ok); }
    QPushButton *cancel() const { return buttons()->button(QDialogButtonBox::Cancel); }

    // The dialog passed in; it is not owned, so a `Widgets` must not outlive it.
    QWidget *d;
};

// Answers the next file dialog that shows: `act` runs on it from the event
// loop while the dialog's own modal loop is running.
class FileDialogDriver : public QObject
{
public:
    // Polling starts at once every 20 ms, so the driver has to exist before the click that opens
    // the file dialog. That click blocks in the dialog's own modal loop, and the timer fires from
    // inside that loop.
    explicit FileDialogDriver(std::function<void(QFileDialog *)> onDialog) : act(std::move(onDialog))
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, &FileDialogDriver::poll);
        timer.start();
    }

    // What the found dialog looked like, read by the test after the blocking click has returned.
    QString title;
    QString directory;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QStringList nameFilters;
    QFileDialog::Options options;
    bool hadParent = false;
    // Number of dialogs answered. The timer stops at the first one and is never restarted, so this
    // is 0 or 1; a test comparing it with 1 proves the chooser really appeared.
    int seen = 0;

private:
    // Scans all top-level widgets on each tick; windows that are not QFileDialogs, and file
    // dialogs not yet visible, are skipped until a later tick.
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // Stopped before `act` runs, so a tick arriving while `act` works on the dialog cannot
            // answer it a second time.
            timer.stop();
            ++seen;
            // Captured before `act`, because accepting or rejecting closes the dialog, and its
            // state is not read after that.
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            fileMode = dialog->fileMode();
            nameFilters = dialog->nameFilters();
            options = dialog->options();
            hadParent = dialog->parentWidget() != nullptr;
            act(dialog);
            return;
        }
    }

    // Runs once, on the first visible file dialog, with that dialog as argument.
    std::function<void(QFileDialog *)> act;
    // A member, so destroying the driver also stops any polling still pending.
    QTimer timer;
};

} // namespace

// Slots run in declaration order: the generated form alone, then loading, server clearing,
// choosing a program, and finally saving and closing the `preferences` dialog.
class PreferencesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formTree();
    void formProperties_data();
    void formProperties();
    void formMemberOrderAndLayouts();
    void formDialogSettings();
    void formKeepsGivenObjectName();
    void formInitialState();
    void formTabs();
    void formTimeFormatButtonsExclude();
    void formOnlyCancelCloses();
    void formTimeFormatBoxStays101High_data();
    void formTimeFormatBoxStays101High();

    void loadsDefaultsFromEmptyStore();
    void loadsStoredValue_data();
    void loadsStoredValue();
    void fontShownAndSavedAsMatched_data();
    void fontShownAndSavedAsMatched();
    void advancedWidgetsFollowRunCommand_data();
    void advancedWidgetsFollowRunCommand();
    void clearingRunCommandKeepsContents();

    void clearServerWritesAtOnce();
    void clearServerTwice();

    void chooseFilePutsQuotedPath();
    void chooseFileCancelledKeepsField();
    void chosenPathSplitsBackWhole_data();
    void chosenPathSplitsBackWhole();

    void okWritesAllTenKeysThenAccepts();
    void okWritesEditedValues();
    void okThatCannotSaveTellsAndStaysOpen();
    void okSavesLoadedOddValuesNormalised_data();
    void okSavesLoadedOddValuesNormalised();
    void closingWithoutOkWritesNothing_data();
    void closingWithoutOkWritesNothing();
    void execResult();
};

void PreferencesTest::initTestCase()
{
    // The identity start-up sets names another store; the dialog must not
    // follow it.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelClient"));
}

// Empties the settings store before each test function and each data row, so every test seeds only
// the keys it needs and can expect exact key lists afterwards.
void PreferencesTest::init()
{
    testsupport::resetSettings();
    // Any warning fails the test (a slot that connectSlotsByName cannot match
    // warns), except the offscreen platform's notice about size hints.
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\)$)")));
}

// `formtree::describe` renders the dialog's widgets, layouts, tab pages and spacers as an indented
// text tree, two spaces per level. Spacers show their size hint and horizontal then vertical
// policy, so the single comparison pins the whole structure.
void PreferencesTest::formTree()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);
    QCOMPARE(formtree::describe(&dialog),
             QStringLiteral("QDialog preferences\n"
                            "  QVBoxLayout verticalLayout_2\n"
                            "    QTabWidget prefsTabs\n"
                            "      tab 0\n"
                            "        QWidget tabGen\n"
                            "          QVBoxLayout verticalLayout\n"
                            "            QGroupBox groupBox\n"
                            "              QVBoxLayout verticalLayout_10\n"
                            "                QVBoxLayout verticalLayout_8\n"
                            "                  QHBoxLayout horizontalLayout_6\n"
                            "                    QRadioButton rb12hour\n"
                            "                    QRadioButton rb24hour\n"
                            "                    spacer 173x21 Expanding Minimum\n"
                            "                  QHBoxLayout horizontalLayout_11\n"
                            "                    QCheckBox cbRound\n"
                            "                    QCheckBox cbShowDate\n"
                            "                    spacer 40x20 Expanding Minimum\n"
                            "            QHBoxLayout horizontalLayout_10\n"
                            "              QLabel label_2\n"
                            "              QFontComboBox cbFontFamily\n"
                            "              QSpinBox sbFontSize\n"
                            "              spacer 40x20 Expanding Minimum\n"
                            "            QHBoxLayout horizontalLayout\n"
                            "              QLabel label_12\n"
                            "              QLineEdit leLocation\n"
                            "            QCheckBox cbDispAcc\n"
                            "            spacer 20x40 Minimum Expanding\n"
                            "      tab 1\n"
                            "        QWidget tabData\n"
                            "          QVBoxLayout verticalLayout_3\n"
                            "            QHBoxLayout horizontalLayout_2\n"
                            "              QPushButton bClearServer\n"
                            "              spacer 40x20 Expanding Minimum\n"
                            "            QLabel label\n"
                            "            spacer 20x40 Minimum Expanding\n"
                            "      tab 2\n"
                            "        QWidget prefsAdvanced\n"
                            "          QVBoxLayout verticalLayout_7\n"
                            "            QVBoxLayout verticalLayout_4\n"
                            "              QCheckBox cbRunCommand\n"
                            "              QHBoxLayout horizontalLayout_8\n"
                            "                spacer 20x20 Minimum Minimum\n"
                            "                QLineEdit lePunchCommand\n"
                            "                QPushButton bSelect\n"
                            "              QHBoxLayout horizontalLayout_9\n"
                            "                spacer 20x20 Minimum Minimum\n"
                            "                QCheckBox cbPassType\n"
                            "                spacer 40x20 Expanding Minimum\n"
                            "            QLabel label_3\n"
                            "            spacer 20x40 Minimum Expanding\n"
                            "    QDialogButtonBox buttonBox"));

    // The group is a child of the dialog in no layout; the pages belong to
    // the tab widget's stack.
    QCOMPARE(form.TimeFormat->parent(), &dialog);
    QCOMPARE(form.TimeFormat->objectName(), QStringLiteral("TimeFormat"));
    // The group holds exactly the two radio buttons, with 12-hour first.
    QCOMPARE(form.TimeFormat->buttons(), (QList<QAbstractButton *>{form.rb12hour, form.rb24hour}));
    // Tab pages are reparented into the tab widget's internal stack, so ancestry is checked rather
    // than direct parenthood.
    for (QWidget *page : {form.tabGen, form.tabData, form.prefsAdvanced})
        QVERIFY(form.prefsTabs->isAncestorOf(page));
    QCOMPARE(form.rb12hour->parentWidget(), form.groupBox);
    QCOMPARE(form.cbDispAcc->parentWidget(), form.tabGen);
    QCOMPARE(form.label->parentWidget(), form.tabData);
    QCOMPARE(form.cbPassType->parentWidget(), form.prefsAdvanced);
}

// One row per object and property, compared as QVariants; the row name says which object and
// property failed.
void PreferencesTest::formProperties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // Adds a row checking the `text` property of the named object.
    auto text = [](const char *object, const char *value) {
        QTest::addRow("%s text", object) << object << QByteArray("text") << QVariant(QString::fromUtf8(value));
    };
    text("rb12hour", "12 Hour (AM/PM)");
    text("rb24hour", "24 Hour");
    text("cbRound", "Round to nearest quarter hour");
    text("cbShowDate", "Show Date");
    text("label_2", "Miniview Font:");
    text("label_12", "Location:");
    text("cbDispAcc", "Display accumulated hours");
    text("bClearServer", "Clear Saved Server Info");
    text("label", "This session will not be affected. Quorvel Client will ask you to select a new "
                  "server the next time it launches.");
    text("cbRunCommand", "Run command/program on punch");
    text("bSelect", "Choose...");
    text("cbPassType", "Pass punch type as program argument");
    text("label_3", "*Program paths containing spaces MUST be quoted to work");

    QTest::newRow("groupBox title") << "groupBox" << QByteArray("title") << QVariant(QStringLiteral("Time Format"));
    // A minimum and a maximum height that are both 101 fix the group box's height. 16777215 is
    // Qt's largest widget size, so the width stays free.
    QTest::newRow("groupBox minimum") << "groupBox" << QByteArray("minimumSize") << QVariant(QSize(0, 101));
    QTest::newRow("groupBox maximum") << "groupBox" << QByteArray("maximumSize") << QVariant(QSize(16777215, 101));
    // These three get a 21-pixel minimum height; `cbRound`, checked next, has none.
    for (const char *object : {"rb12hour", "rb24hour", "cbShowDate"})
        QTest::addRow("%s minimum", object) << object << QByteArray("minimumSize") << QVariant(QSize(0, 21));
    QTest::newRow("cbRound minimum") << "cbRound" << QByteArray("minimumSize") << QVariant(QSize(0, 0));
    QTest::newRow("cbRound tool tip") << "cbRound" << QByteArray("toolTip")
                                      << QVariant(QStringLiteral("If selected, round all times to nearest quarter-hour"));
    QTest::newRow("sbFontSize suffix") << "sbFontSize" << QByteArray("suffix") << QVariant(QStringLiteral("pt"));
    QTest::newRow("sbFontSize minimum") << "sbFontSize" << QByteArray("minimum") << QVariant(1);
    QTest::newRow("sbFontSize maximum") << "sbFontSize" << QByteArray("maximum") << QVariant(99);
    QTest::newRow("bClearServer autoDefault") << "bClearServer" << QByteArray("autoDefault") << QVariant(false);
    QTest::newRow("label wordWrap") << "label" << QByteArray("wordWrap") << QVariant(true);
    QTest::newRow("buttonBox orientation") << "buttonBox" << QByteArray("orientation")
                                           << QVariant::fromValue(Qt::Horizontal);
    QTest::newRow("buttonBox buttons")
        << "buttonBox" << QByteArray("standardButtons")
        << QVariant::fromValue(QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    // Nothing the tree leaves out is set.
    for (const char *object : {"rb12hour", "rb24hour", "cbShowDate", "label_2", "cbFontFamily", "sbFontSize",
                               "label_12", "leLocation", "cbDispAcc", "bClearServer", "label", "cbRunCommand",
                               "lePunchCommand", "bSelect", "cbPassType", "label_3", "prefsAdvanced"})
        QTest::addRow("%s no tool tip", object) << object << QByteArray("toolTip") << QVariant(QString());
    // Rows for the line edits' echo mode, read-only flag and maximum length; 32767 is QLineEdit's
    // default maximum length.
    for (const char *object : {"leLocation", "lePunchCommand"}) {
        QTest::addRow("%s echo", object) << object << QByteArray("echoMode") << QVariant::fromValue(QLineEdit::Normal);
        QTest::addRow("%s not read-only", object) << object << QByteArray("readOnly") << QVariant(false);
        QTest::addRow("%s length", object) << object << QByteArray("maxLength") << QVariant(32767);
    }
    // Unlike `bClearServer`, `bSelect` stays auto-default, so inside a dialog it becomes the
    // default button while it has focus.
    QTest::newRow("bSelect autoDefault") << "bSelect" << QByteArray("autoDefault") << QVariant(true);
}

void PreferencesTest::formProperties()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);
    // A name missing from the form fails the row here instead of reading a property from null.
    QObject *target = dialog.findChild<QObject *>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property.constData()), expected);
}

void PreferencesTest::formMemberOrderAndLayouts()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);

    // Declared in tree order, TimeFormat last.
    const void *members[] = {
        &form.verticalLayout_2, &form.prefsTabs, &form.tabGen, &form.verticalLayout, &form.groupBox,
        &form.verticalLayout_10, &form.verticalLayout_8, &form.horizontalLayout_6, &form.rb12hour,
        &form.rb24hour, &form.horizontalLayout_11, &form.cbRound, &form.cbShowDate,
        &form.horizontalLayout_10, &form.label_2, &form.cbFontFamily, &form.sbFontSize,
        &form.horizontalLayout, &form.label_12, &form.leLocation, &form.cbDispAcc, &form.tabData,
        &form.verticalLayout_3, &form.horizontalLayout_2, &form.bClearServer, &form.label,
        &form.prefsAdvanced, &form.verticalLayout_7, &form.verticalLayout_4, &form.cbRunCommand,
        &form.horizontalLayout_8, &form.lePunchCommand, &form.bSelect, &form.horizontalLayout_9,
        &form.cbPassType, &form.label_3, &form.buttonBox, &form.TimeFormat};
    // Addresses of non-static members of one object rise in declaration order, so each member must
    // lie above the one before it. The message names the index that broke the order.
    for (size_t i = 1; i < std::size(members); ++i)
        QVERIFY2(members[i - 1] < members[i], qPrintable(QStringLiteral("member %1").arg(i)));
    // The end of `TimeFormat` must coincide with the end of the struct, which shows no member is
    // declared after it.
    QCOMPARE(static_cast<const void *>(&form.TimeFormat + 1),
             static_cast<const void *>(reinterpret_cast<const char *>(&form) + sizeof(form)));

    // Explicit spacings; other layouts keep the style's defaults.
    QCOMPARE(form.verticalLayout_2->spacing(), 0);
    QCOMPARE(form.verticalLayout_8->spacing(), 0);
    QCOMPARE(form.horizontalLayout_6->spacing(), 10);
    QCOMPARE(form.horizontalLayout_11->spacing(), 20);
    QCOMPARE(form.verticalLayout_4->spacing(), 0);
    // The left and right margins come from a layout left at the style's defaults, so this holds
    // under any style; only the top and bottom are fixed at 5.
    const QMargins styleMargins = form.verticalLayout->contentsMargins();
    QCOMPARE(form.verticalLayout_10->contentsMargins(),
             QMargins(styleMargins.left(), 5, styleMargins.right(), 5));
    // `label_3` changes only its point size; family, weight and slant still follow the dialog's
    // font.
    QCOMPARE(form.label_3->font().pointSize(), 10);
    QCOMPARE(form.label_3->font().family(), dialog.font().family());
    QCOMPARE(form.label_3->font().bold(), dialog.font().bold());
    QCOMPARE(form.label_3->font().italic(), dialog.font().italic());

    const QSizePolicy groupPolicy = form.groupBox->sizePolicy();
    QCOMPARE(groupPolicy.horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(groupPolicy.verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(groupPolicy.horizontalStretch(), 0);
    QCOMPARE(groupPolicy.verticalStretch(), 0);
}

void PreferencesTest::formDialogSettings()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);

    QCOMPARE(dialog.objectName(), QStringLiteral("preferences"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.isModal());
    // Size, minimum and maximum are all 534x333, so the dialog cannot be resized.
    QCOMPARE(dialog.size(), QSize(534, 333));
    QCOMPARE(dialog.minimumSize(), QSize(534, 333));
    QCOMPARE(dialog.maximumSize(), QSize(534, 333));
    QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(dialog.sizePolicy().horizontalStretch(), 0);
    QCOMPARE(dialog.sizePolicy().verticalStretch(), 0);

    // Neither enlarged nor shrunk.
    dialog.resize(800, 600);
    QCOMPARE(dialog.size(), QSize(534, 333));
    // Shrinking is refused as well, because the minimum equals the fixed size.
    dialog.resize(100, 100);
    QCOMPARE(dialog.size(), QSize(534, 333));
}

void PreferencesTest::formKeepsGivenObjectName()
{
    QDialog named;
    named.setObjectName(QStringLiteral("myPrefs"));
    Ui::preferences form;
    form.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("myPrefs"));
}

void PreferencesTest::formInitialState()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);

    QCOMPARE(form.prefsTabs->currentIndex(), 0);
    QCOMPARE(form.prefsTabs->currentWidget(), form.tabGen);
    // Neither time format button is checked by the form, so the group reports no checked id (-1)
    // until the `preferences` class picks one.
    QVERIFY(!form.rb12hour->isChecked());
    QVERIFY(!form.rb24hour->isChecked());
    QCOMPARE(form.TimeFormat->checkedId(), -1);
    // The form ticks `cbRound`; `loadsDefaultsFromEmptyStore` shows the `preferences` class
    // overrides this.
    QVERIFY(form.cbRound->isChecked());
    for (QCheckBox *box : {form.cbShowDate, form.cbDispAcc, form.cbRunCommand, form.cbPassType})
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(form.leLocation->text().isEmpty());
    QVERIFY(form.lePunchCommand->text().isEmpty());
    QCOMPARE(form.sbFontSize->value(), 13);
    // The displayed text includes the "pt" suffix.
    QCOMPARE(form.sbFontSize->text(), QStringLiteral("13pt"));
    // No ids of its own: the dialog class gives them.
    QVERIFY(form.TimeFormat->id(form.rb12hour) < 0);
    QVERIFY(form.TimeFormat->id(form.rb24hour) < 0);
    QVERIFY(form.TimeFormat->exclusive());
    // The form leaves every widget enabled; disabling the run-command widgets is left to the
    // `preferences` class.
    for (QWidget *widget : dialog.findChildren<QWidget *>())
        QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));

    // The spin box clamps to its range of 1 to 99: 0 becomes 1 and 100 becomes 99.
    form.sbFontSize->setValue(0);
    QCOMPARE(form.sbFontSize->value(), 1);
    form.sbFontSize->setValue(100);
    QCOMPARE(form.sbFontSize->value(), 99);
}

void PreferencesTest::formTabs()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);

    // Three tabs in a fixed order, checked by index and label.
    QCOMPARE(form.prefsTabs->count(), 3);
    QCOMPARE(form.prefsTabs->indexOf(form.tabGen), 0);
    QCOMPARE(form.prefsTabs->indexOf(form.tabData), 1);
    QCOMPARE(form.prefsTabs->indexOf(form.prefsAdvanced), 2);
    QCOMPARE(form.prefsTabs->tabText(0), QStringLiteral("General"));
    QCOMPARE(form.prefsTabs->tabText(1), QStringLiteral("Server"));
    QCOMPARE(form.prefsTabs->tabText(2), QStringLiteral("Advanced"));
    // The tool tip belongs to the tab, not to the page.
    QCOMPARE(form.prefsTabs->tabToolTip(0), QString());
    QCOMPARE(form.prefsTabs->tabToolTip(1), QString());
    QCOMPARE(form.prefsTabs->tabToolTip(2), QStringLiteral("Advanced Preferences"));
    QCOMPARE(form.prefsAdvanced->toolTip(), QString());
    QCOMPARE(form.prefsTabs->toolTip(), QString());
}

void PreferencesTest::formTimeFormatButtonsExclude()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);

    // The group is exclusive, so checking 24-hour must uncheck 12-hour.
    form.rb12hour->click();
    QVERIFY(form.rb12hour->isChecked());
    form.rb24hour->click();
    QVERIFY(form.rb24hour->isChecked());
    QVERIFY(!form.rb12hour->isChecked());
}

void PreferencesTest::formOnlyCancelCloses()
{
    QDialog dialog;
    Ui::preferences form;
    form.setupUi(&dialog);
    // Counts `accepted` emissions, so the test can show OK emitted none.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));

    form.buttonBox->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(accepted.count(), 0);

    form.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void PreferencesTest::formTimeFormatBoxStays101High_data()
{
    QTest::addColumn<int>("pointSize");
    // 0 keeps the dialog's default font; the other rows set a point size before `setupUi`, so
    // every child inherits it.
    QTest::newRow("default font") << 0;
    QTest::newRow("small font") << 6;
    QTest::newRow("large font") << 20;
}

void PreferencesTest::formTimeFormatBoxStays101High()
{
    QFETCH(int, pointSize);

    QDialog dialog;
    if (pointSize > 0) {
        QFont font = dialog.font();
        font.setPointSize(pointSize);
        dialog.setFont(font);
    }
    Ui::preferences form;
    form.setupUi(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    // Layout settles only after the dialog is shown, so the height is polled until it reaches 101
    // or the patience timeout expires. It must stay 101 whatever the font size.
    QTRY_COMPARE_WITH_TIMEOUT(form.groupBox->height(), 101, kPatienceMs);
    // Horizontally the box fills the General page, less the left and right margins of the page's
    // layout.
    QCOMPARE(form.groupBox->width(), form.tabGen->contentsRect().width()
                                         - form.verticalLayout->contentsMargins().left()
                                         - form.verticalLayout->contentsMargins().right());
}

void PreferencesTest::loadsDefaultsFromEmptyStore()
{
    // Constructing the dialog reads the store, here empty, so every control shows the dialog's
    // defaults.
    preferences dialog;
    Widgets w(&dialog);

    QVERIFY(!w.check("cbRound")->isChecked()); // the form's own tick is overridden
    QVERIFY(w.rb24()->isChecked());
    QVERIFY(!w.rb12()->isChecked());
    // The dialog gives the buttons ids 12 and 24, and the default selection is id 24.
    QCOMPARE(w.group()->id(w.rb12()), 12);
    QCOMPARE(w.group()->id(w.rb24()), 24);
    QCOMPARE(w.group()->checkedId(), 24);
    QVERIFY(w.check("cbShowDate")->isChecked());
    // Expected is the family the font system matches for Times at 9 pt, which differs from "Times"
    // where no such family is installed.
    QCOMPARE(w.font()->currentText(), QFontInfo(QFont(QStringLiteral("Times"), 9)).family());
    QCOMPARE(w.size()->value(), 13);
    QVERIFY(!w.check("cbRunCommand")->isChecked());
    QVERIFY(w.command()->text().isEmpty());
    QVERIFY(!w.check("cbPassType")->isChecked());
    QVERIFY(w.location()->text().isEmpty());
    QVERIFY(!w.check("cbDispAcc")->isChecked());
    QCOMPARE(w.tabs()->currentIndex(), 0);

    // Reading wrote nothing.
    QCOMPARE(storedKeys(), QStringList());
}

// Each row seeds one key, constructs the dialog and reads one property of one widget.
void PreferencesTest::loadsStoredValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    const QByteArray checked("checked");
    QTest::newRow("roundTime on") << "roundTime" << QVariant(true) << "cbRound" << checked << QVariant(true);
    QTest::newRow("roundTime off") << "roundTime" << QVariant(false) << "cbRound" << checked << QVariant(false);
    QTest::newRow("TimeFormat 12") << "TimeFormat" << QVariant(12) << "rb12hour" << checked << QVariant(true);
    QTest::newRow("TimeFormat 12, not 24") << "TimeFormat" << QVariant(12) << "rb24hour" << checked << QVariant(false);
    // Text "12" in the store still selects 12-hour.
    QTest::newRow("TimeFormat 12 as text") << "TimeFormat" << QVariant("12") << "rb12hour" << checked << QVariant(true);
    QTest::newRow("TimeFormat 24") << "TimeFormat" << QVariant(24) << "rb24hour" << checked << QVariant(true);
    // Any stored value other than 12, including 13 or text that is not a number, selects 24-hour.
    QTest::newRow("TimeFormat 13") << "TimeFormat" << QVariant(13) << "rb24hour" << checked << QVariant(true);
    QTest::newRow("TimeFormat not a number") << "TimeFormat" << QVariant("abc") << "rb24hour" << checked << QVariant(true);
    QTest::newRow("showDate off") << "showDate" << QVariant(false) << "cbShowDate" << checked << QVariant(false);
    QTest::newRow("miniSize 20") << "miniSize" << QVariant(20) << "sbFontSize" << QByteArray("value") << QVariant(20);
    // Out-of-range sizes are clamped by the spin box's 1 to 99 range: 0 shows 1 and 150 shows 99.
    QTest::newRow("miniSize 0") << "miniSize" << QVariant(0) << "sbFontSize" << QByteArray("value") << QVariant(1);
    QTest::newRow("miniSize 150") << "miniSize" << QVariant(150) << "sbFontSize" << QByteArray("value") << QVariant(99);
    QTest::newRow("runCommand on") << "runCommand" << QVariant(true) << "cbRunCommand" << checked << QVariant(true);
    QTest::newRow("punchCommand")
        << "punchCommand" << QVariant("\"/opt/my app/run\" --flag") << "lePunchCommand" << QByteArray("text")
        << QVariant("\"/opt/my app/run\" --flag");
    QTest::newRow("passPunchType on") << "passPunchType" << QVariant(true) << "cbPassType" << checked << QVariant(true);
    // Surrounding blanks are kept, not trimmed.
    QTest::newRow("location kept as typed") << "location" << QVariant(" Front desk ") << "leLocation"
                                            << QByteArray("text") << QVariant(" Front desk ");
    QTest::newRow("DisplayHours on") << "DisplayHours" << QVariant(true) << "cbDispAcc" << checked << QVariant(true);
}

void PreferencesTest::loadsStoredValue()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    // Stored before the dialog exists, because the dialog reads the store when it is constructed.
    store(key, value);
    preferences dialog;
    QObject *target = dialog.findChild<QObject *>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property.constData()), expected);
}

void PreferencesTest::fontShownAndSavedAsMatched_data()
{
    // `requested` is the family handed to QFont; what the combo should show is the family
    // QFontInfo resolves it to, so every row passes whatever fonts are installed.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("requested");

    QTest::newRow("absent: Times") << QVariant() << "Times";
    QTest::newRow("Times") << QVariant("Times") << "Times";
    QTest::newRow("installed family") << QVariant("DejaVu Sans Mono") << "DejaVu Sans Mono";
    QTest::newRow("main window's default") << QVariant("Lucida Grande") << "Lucida Grande";
    QTest::newRow("no such family") << QVariant("NoSuchFamilyXyz") << "NoSuchFamilyXyz";
}

void PreferencesTest::fontShownAndSavedAsMatched()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, requested);

    if (stored.isValid())
        store(QStringLiteral("miniFont"), stored);
    // Resolved at 9 pt, the same way the default in `loadsDefaultsFromEmptyStore` is resolved.
    const QString matched = QFontInfo(QFont(requested, 9)).family();

    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    QCOMPARE(w.font()->currentText(), matched);

    // OK saves the family shown, not the one stored. For example, stored "NoSuchFamilyXyz" is
    // saved as whatever family the font system matched for it.
    w.ok()->click();
    QCOMPARE(storedAs(QStringLiteral("miniFont"), QString()), QVariant(matched));
}

void PreferencesTest::advancedWidgetsFollowRunCommand_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");

    // An absent `runCommand` is treated like false.
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
}

void PreferencesTest::advancedWidgetsFollowRunCommand()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);

    if (stored.isValid())
        store(QStringLiteral("runCommand"), stored);
    preferences dialog;
    Widgets w(&dialog);
    // Enabled states of the three widgets that depend on `cbRunCommand`.
    auto states = [&] {
        return QList<bool>{w.command()->isEnabled(), w.select()->isEnabled(),
                           w.check("cbPassType")->isEnabled()};
    };
    QCOMPARE(w.check("cbRunCommand")->isChecked(), enabled);
    QCOMPARE(states(), QList<bool>(3, enabled));
    // The checkbox itself always stays enabled, so it can be toggled back.
    QVERIFY(w.check("cbRunCommand")->isEnabled());

    // Each click flips all three widgets together, and a second click restores them.
    w.check("cbRunCommand")->click();
    QCOMPARE(states(), QList<bool>(3, !enabled));
    w.check("cbRunCommand")->click();
    QCOMPARE(states(), QList<bool>(3, enabled));
}

void PreferencesTest::clearingRunCommandKeepsContents()
{
    // All three run-command keys are seeded on, so turning the checkbox off can be shown to keep
    // the other two.
    store(QStringLiteral("runCommand"), true);
    store(QStringLiteral("punchCommand"), QStringLiteral("/usr/bin/logger punch"));
    store(QStringLiteral("passPunchType"), true);

    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    // Turning run-command off disables the command field but keeps its text and the pass-type
    // tick.
    w.check("cbRunCommand")->click();

    QVERIFY(!w.command()->isEnabled());
    QCOMPARE(w.command()->text(), QStringLiteral("/usr/bin/logger punch"));
    QVERIFY(w.check("cbPassType")->isChecked());

    // OK saves `runCommand` as false while still saving the kept command and pass-type values.
    w.ok()->click();
    QCOMPARE(storedAs(QStringLiteral("runCommand"), false), QVariant(false));
    QCOMPARE(storedAs(QStringLiteral("punchCommand"), QString()), QVariant("/usr/bin/logger punch"));
    QCOMPARE(storedAs(QStringLiteral("passPunchType"), false), QVariant(true));
}

void PreferencesTest::clearServerWritesAtOnce()
{
    store(QStringLiteral("ServerAddress"), QStringLiteral("timeclock.example"));
    store(QStringLiteral("ServerPort"), 5000);

    // Created before the click that shows the message box, it records every box shown. The click
    // returns only after the box has been dismissed.
    BoxAnswerer boxes;
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));

    w.clearServer()->click();
    // Clearing shows exactly one information box, parented to the preferences dialog, which stays
    // open.
    QCOMPARE(boxes.count(), 1);
    const ShownBox box = boxes.last();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QStringLiteral("Quorvel Client"));
    QCOMPARE(box.text, QStringLiteral("Server Settings cleared"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.hasParent);
    QVERIFY(dialog.isVisible());

    // Written before OK, so Cancel does not bring the address back.
    QCOMPARE(storedAs(QStringLiteral("ServerAddress"), QString()), QVariant(QString()));
    w.cancel()->click();
    QVERIFY(!dialog.isVisible());
    // Cancel wrote none of the ten preference keys. `ServerAddress` is still present with an empty
    // value, and `ServerPort` is untouched.
    QCOMPARE(storedKeys(), (QStringList{"ServerAddress", "ServerPort"}));
    QCOMPARE(storedAs(QStringLiteral("ServerAddress"), QString()), QVariant(QString()));
    QCOMPARE(storedAs(QStringLiteral("ServerPort"), 0), QVariant(5000));
}

void PreferencesTest::clearServerTwice()
{
    store(QStringLiteral("ServerAddress"), QStringLiteral("10.0.0.7"));
    store(QStringLiteral("ServerPort"), 52284);

    BoxAnswerer boxes;
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    // Clearing is repeatable: a second click shows a second identical box and leaves the same
    // stored state.
    w.clearServer()->click();
    w.clearServer()->click();

    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.boxes().at(1).text, QStringLiteral("Server Settings cleared"));
    QCOMPARE(storedKeys(), (QStringList{"ServerAddress", "ServerPort"}));
    QCOMPARE(storedAs(QStringLiteral("ServerAddress"), QString()), QVariant(QString()));
    QCOMPARE(storedAs(QStringLiteral("ServerPort"), 0), QVariant(52284));
}

void PreferencesTest::chooseFilePutsQuotedPath()
{
    // The file dialog is expected to open in the applications location, so that path is created
    // first.
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QVERIFY(QDir().mkpath(applications));
    // The program lives in a separate temporary folder, and its name contains a blank, which makes
    // the quoting visible.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("punch tool.sh"));
    // An empty file is enough; it has to exist because the dialog uses ExistingFile mode.
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    store(QStringLiteral("runCommand"), true);
    store(QStringLiteral("punchCommand"), QStringLiteral("/bin/old --arg"));
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));

    // Created before the click, because the click blocks inside the file dialog's modal loop until
    // the driver answers it.
    FileDialogDriver driver([&](QFileDialog *fileDialog) {
        // Typed, as a user would: selectFile() leaves a focused name field alone.
        auto *name = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(program);
        QMetaObject::invokeMethod(fileDialog, "accept"); // protected override, public slot
    });
    // Returns once the driver has accepted the file dialog.
    w.select()->click();

    QCOMPARE(driver.seen, 1);
    QCOMPARE(driver.title, QStringLiteral("Open File"));
    QCOMPARE(driver.directory, QDir(applications).absolutePath());
    QCOMPARE(driver.fileMode, QFileDialog::ExistingFile);
    QVERIFY(driver.hadParent);
    // The whole path is wrapped in double quotes and replaces the old command with its argument.
    // For example, `.../punch tool.sh` becomes `".../punch tool.sh"`.
    QCOMPARE(w.command()->text(), QLatin1Char('"') + program + QLatin1Char('"'));
    QVERIFY(dialog.isVisible());

    // Only OK saves; Cancel leaves the stored command as it was.
    QCOMPARE(storedAs(QStringLiteral("punchCommand"), QString()), QVariant("/bin/old --arg"));
    w.cancel()->click();
    QCOMPARE(storedAs(QStringLiteral("punchCommand"), QString()), QVariant("/bin/old --arg"));
}

void PreferencesTest::chooseFileCancelledKeepsField()
{
    store(QStringLiteral("runCommand"), true);
    store(QStringLiteral("punchCommand"), QStringLiteral("/bin/old --arg"));
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));

    // Rejecting the chooser has to leave the field, and after OK the stored command, as they were.
    FileDialogDriver driver([](QFileDialog *fileDialog) { fileDialog->reject(); });
    w.select()->click();

    QCOMPARE(driver.seen, 1);
    QCOMPARE(w.command()->text(), QStringLiteral("/bin/old --arg"));

    w.ok()->click();
    QCOMPARE(storedAs(QStringLiteral("punchCommand"), QString()), QVariant("/bin/old --arg"));
}

void PreferencesTest::chosenPathSplitsBackWhole_data()
{
    // Names a user can type into the file dialog, which takes typed quotes
    // for separators between names; names with quotes are in the table of
    // the quoting itself.
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "punch tool.sh";
    // A backslash in the middle and one at the end of the name.
    QTest::newRow("backslashes") << "a\\ b\\";
    QTest::newRow("single quotes") << "it's 'here'";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zo\u00eb \u20ac 1");
}

void PreferencesTest::chosenPathSplitsBackWhole()
{
    QFETCH(QString, name);
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QVERIFY(QDir().mkpath(applications));
    // Here the file is placed directly in the location the chooser opens in.
    const QString program = QDir(applications).filePath(name);
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    store(QStringLiteral("runCommand"), true);
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    FileDialogDriver driver([&](QFileDialog *fileDialog) {
        auto *typed = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(typed);
        typed->setText(program);
        QMetaObject::invokeMethod(fileDialog, "accept");
    });
    w.select()->click();
    QCOMPARE(driver.seen, 1);

    // What the punch splits the saved command line into: the chosen file alone.
    w.ok()->click();
    const QString saved = storedAs(QStringLiteral("punchCommand"), QString()).toString();
    // The saved command line has to split back into one argument equal to the chosen path. If the
    // quoting were broken, the blank, backslashes or quotes would split or mangle it.
    QCOMPARE(commandline::splitCommandLine(saved), QStringList{program});
    // Removed by hand because, unlike the temporary folder, the applications location is not
    // cleaned up automatically.
    QFile::remove(program);
}

void PreferencesTest::okWritesAllTenKeysThenAccepts()
{
    preferences dialog;
    Widgets w(&dialog);
    QStringList keysWhenAccepted;
    // Reads the store when `accepted` fires, which shows all ten keys are written before the
    // dialog accepts.
    connect(&dialog, &QDialog::accepted, this, [&] { keysWhenAccepted = storedKeys(); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));

    w.ok()->click();

    QCOMPARE(keysWhenAccepted, kTenKeys);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(storedKeys(), kTenKeys);
    QCOMPARE(storedAs("roundTime", false), QVariant(false));
    // The default 24-hour selection is saved as 24.
    QCOMPARE(storedAs("TimeFormat", 0), QVariant(24));
    QCOMPARE(storedAs("showDate", false), QVariant(true));
    // The default font is saved as the family matched for Times at 9 pt.
    QCOMPARE(storedAs("miniFont", QString()), QVariant(QFontInfo(QFont(QStringLiteral("Times"), 9)).family()));
    QCOMPARE(storedAs("miniSize", 0), QVariant(13));
    QCOMPARE(storedAs("location", QString()), QVariant(QString()));
    QCOMPARE(storedAs("DisplayHours", false), QVariant(false));
    QCOMPARE(storedAs("runCommand", false), QVariant(false));
    QCOMPARE(storedAs("punchCommand", QString()), QVariant(QString()));
    QCOMPARE(storedAs("passPunchType", false), QVariant(false));
}

void PreferencesTest::okWritesEditedValues()
{
    // Keys that no control shows, used to prove OK leaves them in place.
    store(QStringLiteral("VerifyPassword"), true);
    store(QStringLiteral("lastUser"), QStringLiteral("carol"));

    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    w.rb12()->click();
    w.check("cbRound")->click();
    w.check("cbShowDate")->click();
    // Fails unless that family is installed, since `findText` returns -1 for a family the combo
    // does not list.
    const int mono = w.font()->findText(QStringLiteral("DejaVu Sans Mono"));
    QVERIFY(mono >= 0);
    w.font()->setCurrentIndex(mono);
    w.size()->setValue(20);
    w.location()->setText(QStringLiteral(" Desk 3 "));
    w.check("cbDispAcc")->click();
    w.check("cbRunCommand")->click();
    w.command()->setText(QStringLiteral("\"/opt/a b/run\" -x"));
    w.check("cbPassType")->click();

    w.ok()->click();

    QCOMPARE(storedAs("roundTime", false), QVariant(true));
    QCOMPARE(storedAs("TimeFormat", 0), QVariant(12));
    QCOMPARE(storedAs("showDate", false), QVariant(false));
    QCOMPARE(storedAs("miniFont", QString()), QVariant("DejaVu Sans Mono"));
    QCOMPARE(storedAs("miniSize", 0), QVariant(20));
    QCOMPARE(storedAs("location", QString()), QVariant(" Desk 3 "));
    QCOMPARE(storedAs("DisplayHours", false), QVariant(true));
    QCOMPARE(storedAs("runCommand", false), QVariant(true));
    QCOMPARE(storedAs("punchCommand", QString()), QVariant("\"/opt/a b/run\" -x"));
    QCOMPARE(storedAs("passPunchType", false), QVariant(true));
    // Keys without a field are left alone.
    QCOMPARE(storedAs("VerifyPassword", false), QVariant(true));
    QCOMPARE(storedAs("lastUser", QString()), QVariant("carol"));
    // The ten preference keys plus the two seeded ones, and nothing else.
    QCOMPARE(storedKeys().size(), kTenKeys.size() + 2);
}

void PreferencesTest::okThatCannotSaveTellsAndStaysOpen()
{
    // Seeded before the file is blocked, so a settings file exists to block.
    store(QStringLiteral("TimeFormat"), 24);
    // While blocked, writing the settings file fails. `isBlocked` confirms the block took effect
    // before the dialog is built.
    testsupport::BlockedSettingsFile blocked;
    QVERIFY(blocked.isBlocked());
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    // Created after the dialog is shown, so it records only the box the failing OK shows.
    BoxAnswerer boxes;
    w.rb12()->click();
    w.location()->setText(QStringLiteral("Back door"));

    w.ok()->click();

    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Quorvel Client"));
    // The message names the settings file's path and ends with a full stop.
    QCOMPARE(boxes.last().text, QStringLiteral("The preferences could not be saved to ")
                                    + testsupport::settingsFilePath() + QLatin1Char('.'));
    QVERIFY(boxes.last().hasParent);
    // Still open, with the user's choices.
    QVERIFY(dialog.isVisible());
    // The dialog was never accepted, so its result stays Rejected.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(w.rb12()->isChecked());
    QCOMPARE(w.location()->text(), QStringLiteral("Back door"));

    // Once the file can be written, the same dialog's OK saves and closes,
    // although its settings object failed before.
    blocked.release();
    w.ok()->click();
    // No second box: the retry succeeded.
    QCOMPARE(boxes.count(), 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Read straight from the file as INI, where values come back as text, hence "12".
    QSettings file(testsupport::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("TimeFormat")).toString(), QStringLiteral("12"));
    QCOMPARE(file.value(QStringLiteral("location")).toString(), QStringLiteral("Back door"));
}

void PreferencesTest::okSavesLoadedOddValuesNormalised_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("loaded");
    QTest::addColumn<QVariant>("saved");

    // 12 is kept as it is; 13 and "abc" were shown as 24-hour, so 24 is what gets saved.
    QTest::newRow("TimeFormat 12 kept") << "TimeFormat" << QVariant(12) << QVariant(12);
    QTest::newRow("TimeFormat 13 to 24") << "TimeFormat" << QVariant(13) << QVariant(24);
    QTest::newRow("TimeFormat text to 24") << "TimeFormat" << QVariant("abc") << QVariant(24);
    // The spin box clamped these on load, and the clamped values are saved.
    QTest::newRow("miniSize 0 to 1") << "miniSize" << QVariant(0) << QVariant(1);
    QTest::newRow("miniSize 150 to 99") << "miniSize" << QVariant(150) << QVariant(99);
}

void PreferencesTest::okSavesLoadedOddValuesNormalised()
{
    QFETCH(QString, key);
    QFETCH(QVariant, loaded);
    QFETCH(QVariant, saved);

    store(key, loaded);
    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    w.ok()->click();
    // `storedAs` converts to the type of `saved`, so text or numbers in the store compare alike.
    QCOMPARE(storedAs(key, saved), saved);
}

void PreferencesTest::closingWithoutOkWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window closed") << "close";
}

void PreferencesTest::closingWithoutOkWritesNothing()
{
    QFETCH(QString, how);

    // Odd values are seeded on purpose: a dialog closed without OK must not even normalise them.
    store(QStringLiteral("TimeFormat"), 13);
    store(QStringLiteral("miniFont"), QStringLiteral("NoSuchFamilyXyz"));
    store(QStringLiteral("location"), QStringLiteral("Front"));
    // Snapshot taken before the dialog exists; it is compared after the close.
    const QVariantMap before = storedValues();

    preferences dialog;
    Widgets w(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    // Edits that an OK click would have saved.
    w.rb12()->click();
    w.location()->setText(QStringLiteral("Back"));
    w.check("cbRunCommand")->click();

    // Cancel, Escape and closing the window all have to reject the dialog without saving.
    if (how == QLatin1String("cancel"))
        w.cancel()->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The store is byte-for-byte the same as before, including the unnormalised values.
    QCOMPARE(storedValues(), before);
}

void PreferencesTest::execResult()
{
    for (QDialogButtonBox::StandardButton button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        preferences dialog;
        Widgets w(&dialog);
        // Queued with delay 0, so it runs only once `exec` has started its loop. It waits until
        // the dialog is visible, then clicks the button.
        QTimer::singleShot(0, &dialog, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), kPatienceMs);
            w.buttons()->button(button)->click();
        });
        // `exec` blocks until the queued click closes the dialog, and returns Accepted for OK and
        // Rejected for Cancel.
        const int result = dialog.exec();
        QCOMPARE(result, button == QDialogButtonBox::Ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
    // Only the OK round wrote anything, so exactly the ten keys are in the store.
    QCOMPARE(storedKeys(), kTenKeys);
}

QUORVEL_TEST_MAIN(PreferencesTest)
#include "tst_preferences.moc"
