// How large a caption may be drawn, and where the window's named fonts are
// missing, what stands in for them.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include "captionfitter.h"
#include "fontfallback.h"
#include "testmain.h"

namespace {

// The bold serif that every measurement here is made with, at sizes set by the caller.
QFont serif()
{
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setBold(true);
    return font;
}

QSize shown(const QString &text, int pixelSize)
{
    QFont font = serif();
    font.setPixelSize(pixelSize);
    // TextShowMnemonic measures "&&" as the single "&" it draws.
    return QFontMetrics(font).size(Qt::TextShowMnemonic, text);
}

// The rule each fitted size is checked against: the text's width plus the rounded-end inset on
// both sides must fit the room's width, and its height the room's height.
bool fits(const QString &text, int pixelSize, const QSize &room)
{
    const QSize needed = shown(text, pixelSize);
    return needed.width() + 2 * captionfit::roundedEndInset(room.height(), needed.height())
               <= room.width()
        && needed.height() <= room.height();
}

} // namespace

class CaptionFitTest : public QObject
{
    Q_OBJECT

private slots:
    void pointsForDesignSize_data();
    void pointsForDesignSize();
    void roundedEndInset_data();
    void roundedEndInset();
    void fittingPixelSize_data();
    void fittingPixelSize();

    void standIn_data();
    void standIn();
    void installedStandInsDrawTheNamedFamilies();
};

void CaptionFitTest::pointsForDesignSize_data()
{
    QTest::addColumn<qreal>("design");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<qreal>("points");
    // Points are design pixels times 72 over dpi: 36 × 72 / 96 = 27 and 15 × 72 / 96 = 11.25,
    // while a dpi of 0 leaves the design size unchanged.
    QTest::newRow("a point is a pixel") << 36.0 << 72.0 << 36.0;
    QTest::newRow("96 per inch") << 36.0 << 96.0 << 27.0;
    QTest::newRow("date at 96") << 15.0 << 96.0 << 11.25;
    QTest::newRow("144 per inch") << 36.0 << 144.0 << 18.0;
    QTest::newRow("no resolution known") << 36.0 << 0.0 << 36.0;
}

void CaptionFitTest::pointsForDesignSize()
{
    QFETCH(qreal, design);
    QFETCH(qreal, dpi);
    QFETCH(qreal, points);
    QCOMPARE(captionfit::pointsForDesignSize(design, dpi), points);
}

void CaptionFitTest::roundedEndInset_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("inset");
    QTest::newRow("no text") << 75 << 0 << 0;
    // 37.5 - sqrt(37.5² - 21²) = 6.43
    QTest::newRow("a large line") << 75 << 42 << 7;
    QTest::newRow("a small line") << 75 << 10 << 1;
    // A half-line equal to the radius gives 37.5, which rounds up to 38.
    QTest::newRow("a line as high as the button") << 75 << 75 << 38;
    // A half-line of 45 exceeds the radius of 20, so the inset stops at the radius.
    QTest::newRow("a line higher than the button") << 40 << 90 << 20;
    QTest::newRow("no height") << 0 << 20 << 0;
}

void CaptionFitTest::roundedEndInset()
{
    QFETCH(int, height);
    QFETCH(int, lineHeight);
    QFETCH(int, inset);
    QCOMPARE(captionfit::roundedEndInset(height, lineHeight), inset);
}

void CaptionFitTest::fittingPixelSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("largest");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<bool>("shrinks");

    const QSize button(321, 69);
    QTest::newRow("short: the largest size") << "Punch in" << 36 << button << false;
    QTest::newRow("never past the largest") << "in" << 20 << button << false;
    QTest::newRow("long: smaller") << "Punch Recorded!" << 36 << button << true;
    QTest::newRow("no user") << "No User Selected" << 36 << button << true;
    QTest::newRow("twelve wide letters") << "Punch WWWWWWWWWWWW" << 36 << button << true;
    // Measured with mnemonics, "&&" is one character wide, so this caption fits at full size.
    QTest::newRow("a mnemonic mark takes no room") << "Punch R&&D" << 36 << button << false;
    QTest::newRow("low room") << "Punch in" << 36 << QSize(321, 20) << true;
    QTest::newRow("a megabyte: no size")
        << "Punch " + QString(1024 * 1024, 'x') << 36 << button << true;
    // Zero-width spaces make a long string that takes almost no room, so the length alone does not
    // shrink it.
    QTest::newRow("long, but narrow letters")
        << "Punch " + QString(1100, QChar(0x200B)) + "in" << 36 << button << false;
}

void CaptionFitTest::fittingPixelSize()
{
    QFETCH(QString, text);
    QFETCH(int, largest);
    QFETCH(QSize, room);
    QFETCH(bool, shrinks);

    const int size = captionfit::fittingPixelSize(serif(), text, largest, room);
    QCOMPARE(size < largest, shrinks);
    // 0: it fits at no size.
    QVERIFY(size >= 0);
    // The size returned must fit; 0 means it fits at no size, not even at 1.
    QVERIFY2(size == 0 || fits(text, size, room), qPrintable(QString::number(size)));
    if (size == 0)
        QVERIFY(!fits(text, 1, room));
    // As large as it can be.
    if (size < largest)
        QVERIFY2(!fits(text, size + 1, room), qPrintable(QString::number(size)));
}

void CaptionFitTest::standIn_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("standIn");

    const QStringList debian{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
    QTest::newRow("installed: itself") << "Lucida Bright" << QStringList{"Lucida Bright"} << "";
    QTest::newRow("installed in other case") << "Lucida Grande" << QStringList{"lucida grande"}
                                             << "";
    QTest::newRow("Lucida Bright: a serif") << "Lucida Bright" << debian << "DejaVu Serif";
    QTest::newRow("Lucida Grande: a sans") << "Lucida Grande" << debian << "DejaVu Sans";
    // The choice follows fontfallback's own order of look-alikes, not the order in which the
    // families are installed.
    QTest::newRow("the closest one installed")
        << "Lucida Bright" << QStringList{"Liberation Serif", "Georgia", "DejaVu Serif"}
        << "Georgia";
    QTest::newRow("named in other case") << "lucida bright" << debian << "DejaVu Serif";
    // With no look-alike installed, the generic family of the same kind stands in.
    QTest::newRow("no look-alike: generic serif")
        << "Lucida Bright" << QStringList{"Cantarell"} << "serif";
    QTest::newRow("no look-alike: generic sans")
        << "Lucida Grande" << QStringList{} << "sans-serif";
    // Families the window does not name are left alone even when missing.
    QTest::newRow("a family the window does not name") << "Times" << debian << "";
}

void CaptionFitTest::standIn()
{
    QFETCH(QString, family);
    QFETCH(QStringList, installed);
    QFETCH(QString, standIn);
    QCOMPARE(fontfallback::standIn(family, installed), standIn);
}

void CaptionFitTest::installedStandInsDrawTheNamedFamilies()
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Lucida Bright"))
        || !families.contains(QStringLiteral("DejaVu Serif")))
        QSKIP("Needs DejaVu Serif and no Lucida Bright");

    // Installed twice to show that a second call adds no further substitute.
    fontfallback::install();
    fontfallback::install();

    QCOMPARE(QFontInfo(QFont(QStringLiteral("Lucida Bright"), 20)).family(),
             QString("DejaVu Serif"));
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Lucida Grande"), 20)).family(),
             QString("DejaVu Sans"));
    // Installed once, however often asked.
    QCOMPARE(QFont::substitutes(QStringLiteral("Lucida Bright")).size(), 1);
    // The family asked for is kept: where it is installed, it is used.
    QCOMPARE(QFont(QStringLiteral("Lucida Bright")).family(), QString("Lucida Bright"));
}

QUORVEL_TEST_MAIN(CaptionFitTest)
#include "tst_captionfit.moc"
