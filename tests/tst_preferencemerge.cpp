// Merging an old preferences file into the settings store.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "preferencemerge.h"
#include "testmain.h"

using Values = QMap<QString, QString>;
// Lets the Values map serve as a column type in the data table of merge.
Q_DECLARE_METATYPE(Values)

class PreferenceMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void conflictsAreAskedInTheFilesOrder();
    void unreadableFileMergesNothing();
};

// Each row gives the store's starting values, the old file's values, the answer the callback
// returns, the keys it must be asked about and the store's full contents afterwards. The callback
// is asked only when both sides hold a key with different values; true keeps the store's value and
// false takes the file's.
void PreferenceMergeTest::merge_data()
{
    QTest::addColumn<Values>("store");
    QTest::addColumn<Values>("old");
    QTest::addColumn<bool>("keepNew");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<Values>("result");

    // The file's key goes in without a question, so the callback's answer is never used.
    QTest::newRow("key only in the old file")
        << Values{} << Values{{"location", "Dock"}} << true << QStringList{}
        << Values{{"location", "Dock"}};
    QTest::newRow("equal values")
        << Values{{"location", "Dock"}} << Values{{"location", "Dock"}} << true
        << QStringList{} << Values{{"location", "Dock"}};
    QTest::newRow("conflict, keep new")
        << Values{{"location", "Office"}} << Values{{"location", "Dock"}} << true
        << QStringList{"location"} << Values{{"location", "Office"}};
    QTest::newRow("conflict, take old")
        << Values{{"location", "Office"}} << Values{{"location", "Dock"}} << false
        << QStringList{"location"} << Values{{"location", "Dock"}};
    // The merge only adds or overwrites: lastUser, which the file lacks, stays beside the copied
    // location.
    QTest::newRow("store keys the file lacks stay")
        << Values{{"lastUser", "ann"}} << Values{{"location", "Dock"}} << false
        << QStringList{} << Values{{"lastUser", "ann"}, {"location", "Dock"}};
    QTest::newRow("any key name is merged")
        << Values{} << Values{{"SomethingElse", "1"}} << true << QStringList{}
        << Values{{"SomethingElse", "1"}};
}

void PreferenceMergeTest::merge()
{
    QFETCH(Values, store);
    QFETCH(Values, old);
    QFETCH(bool, keepNew);
    QFETCH(QStringList, asked);
    QFETCH(Values, result);

    // Both settings files live in the temporary directory, so each row starts from empty files.
    QTemporaryDir dir;
    QSettings target(dir.filePath("store.conf"), QSettings::IniFormat);
    for (auto it = store.cbegin(); it != store.cend(); ++it)
        target.setValue(it.key(), it.value());
    {
        // The file's QSettings sits in its own block so that its destructor writes the values to
        // disk before the merge reads the file.
        QSettings file(dir.filePath("settings.plist"), QSettings::NativeFormat);
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            file.setValue(it.key(), it.value());
    }

    QStringList questions;
    // Every key the callback is given is recorded, in order, so the test can check both which
    // conflicts were asked about and their order; the merge must also report success.
    QVERIFY(preferencemerge::mergeOldPreferences(target, dir.filePath("settings.plist"),
                                [&](const QString &key) {
                                    questions << key;
                                    return keepNew;
                                }));
    QCOMPARE(questions, asked);
    Values merged;
    // Values are read back as strings, because that is how the expected maps hold them.
    for (const QString &key : target.allKeys())
        merged.insert(key, target.value(key).toString());
    QCOMPARE(merged, result);
}

// With three conflicts, the questions must follow the key order that a fresh QSettings lists for
// the old file.
void PreferenceMergeTest::conflictsAreAskedInTheFilesOrder()
{
    QTemporaryDir dir;
    QSettings target(dir.filePath("store.conf"), QSettings::IniFormat);
    target.setValue("location", "Office");
    target.setValue("miniFont", "Times");
    target.setValue("roundTime", "false");
    {
        QSettings file(dir.filePath("settings.plist"), QSettings::NativeFormat);
        file.setValue("location", "Dock");
        file.setValue("miniFont", "Courier");
        file.setValue("roundTime", "true");
    }
    // The order is read from the file after it was written, not taken from the order of the
    // setValue calls.
    const QStringList listed = QSettings(dir.filePath("settings.plist"),
                                         QSettings::NativeFormat).allKeys();

    QStringList questions;
    int answer = 0;
    preferencemerge::mergeOldPreferences(target, dir.filePath("settings.plist"),
                                         [&](const QString &key) {
                                             questions << key;
                                             return answer++ == 1; // old, new, old
                                         });
    QCOMPARE(listed, (QStringList{"location", "miniFont", "roundTime"}));
    QCOMPARE(questions, listed);
    // The answers are false, true, false in call order, so location takes the file's Dock,
    // miniFont keeps the store's Times and roundTime takes the file's true.
    QCOMPARE(target.value("location").toString(), QString("Dock"));
    QCOMPARE(target.value("miniFont").toString(), QString("Times"));
    QCOMPARE(target.value("roundTime").toString(), QString("true"));
}

// A directory where the file should be makes the merge fail: it returns false, asks nothing and
// leaves the store empty.
void PreferenceMergeTest::unreadableFileMergesNothing()
{
    QTemporaryDir dir;
    QSettings target(dir.filePath("store.conf"), QSettings::IniFormat);
    // A folder where the file should be cannot be read as one.
    QVERIFY(QDir(dir.path()).mkdir("settings.plist"));
    bool asked = false;
    QVERIFY(!preferencemerge::mergeOldPreferences(target, dir.filePath("settings.plist"),
                                 [&](const QString &) { return asked = true; }));
    QVERIFY(!asked);
    QVERIFY(target.allKeys().isEmpty());
    // A path with nothing at it also makes the merge return false.
    QVERIFY(!preferencemerge::mergeOldPreferences(target, dir.filePath("missing.plist"),
                                 [&](const QString &) { return asked = true; }));
}

QUORVEL_TEST_MAIN(PreferenceMergeTest)
#include "tst_preferencemerge.moc"
