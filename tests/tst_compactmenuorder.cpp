// The order of the compact window's menus: each menu is inserted at its
// title's place in the fixed list, in the order the menus were created.
#include <QTest>

#include "compactmenuorder.h"
#include "testmain.h"

// Checks that compactMenuOrder returns a permutation of menu indexes placing the titles as the
// rows expect.
class CompactMenuOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
};

// The rows imply a fixed place for each known title (File 0, View 1, Admin 2, Help 3) and place 0
// for unknown titles, and each menu is inserted at that place among those already placed.
void CompactMenuOrderTest::order_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("the main window's menus in creation order")
        << QStringList{"File", "Help", "View"} << QStringList{"File", "View", "Help"};
    QTest::newRow("no menus") << QStringList{} << QStringList{};
    QTest::newRow("already in order")
        << QStringList{"File", "View", "Help"} << QStringList{"File", "View", "Help"};
    QTest::newRow("unknown title goes first")
        << QStringList{"File", "Help", "View", "Tools"}
        << QStringList{"Tools", "File", "View", "Help"};
    QTest::newRow("later unknown titles go before earlier ones")
        << QStringList{"File", "Tools", "Extra"} << QStringList{"Extra", "Tools", "File"};
    QTest::newRow("titles match case-sensitively")
        << QStringList{"File", "Help", "view"} << QStringList{"view", "File", "Help"};
    QTest::newRow("Admin between View and Help")
        << QStringList{"File", "Help", "View", "Admin"}
        << QStringList{"File", "View", "Admin", "Help"};
    // An insertion, not a sort: an index beyond the list's length appends.
    QTest::newRow("View after Help when Help came first")
        << QStringList{"Help", "View"} << QStringList{"Help", "View"};
    // Traced: Help gives [Help]; Admin's place 2 is past the length 1, so it is appended, giving
    // [Help, Admin]; View's place 1 puts it before Admin, giving [Help, View, Admin].
    QTest::newRow("Admin appended, then View inserted before it")
        << QStringList{"Help", "Admin", "View"} << QStringList{"Help", "View", "Admin"};
    // Help, then View at place 1 (the end), then File inserted at place 0, giving [File, Help,
    // View].
    QTest::newRow("File always goes to the front")
        << QStringList{"Help", "View", "File"} << QStringList{"File", "Help", "View"};
    QTest::newRow("Help alone") << QStringList{"Help"} << QStringList{"Help"};
    QTest::newRow("two menus with one title")
        << QStringList{"View", "View", "File"} << QStringList{"File", "View", "View"};
}

// The result holds indexes into titles, not titles, so it is mapped back to titles before
// comparing.
void CompactMenuOrderTest::order()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, expected);

    const QList<int> indexes = compactmenuorder::compactMenuOrder(titles);
    QStringList ordered;
    for (int index : indexes) {
        // The range check comes first so that at() is never reached with a bad index.
        QVERIFY(index >= 0 && index < titles.size());
        ordered << titles.at(index);
    }
    QCOMPARE(ordered, expected);
    // Every menu appears exactly once.
    QList<int> sorted = indexes;
    // Sorting and comparing with 0..n-1 catches a repeated or missing index that the title
    // comparison misses when two menus share a title.
    std::sort(sorted.begin(), sorted.end());
    QList<int> all;
    for (int i = 0; i < titles.size(); ++i)
        all << i;
    QCOMPARE(sorted, all);
}

QUORVEL_TEST_MAIN(CompactMenuOrderTest)
#include "tst_compactmenuorder.moc"
