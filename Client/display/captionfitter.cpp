#include "captionfitter.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtMath>

CaptionFitter::CaptionFitter(QPushButton *target, int width)
    : QObject(target), button(target), designFont(target->font()), designWidth(width)
{
    target->installEventFilter(this);
    fit();
}

void CaptionFitter::fit()
{
    // A style sheet may change the family and weight; measure what is drawn.
    button->ensurePolished();
    const QFont drawn = button->font();
    const int largest = QFontInfo(designFont).pixelSize();

    // Before its window is first laid out the button has no width of its own.
    const bool laidOut = button->isVisible();
    const int height = laidOut ? button->height() : qMax(button->height(), button->minimumHeight());
    const int width = laidOut ? qMin(button->width(), designWidth) : designWidth;

    Inputs now{button->text(), drawn, button->styleSheet(), button->style(), QSize(width, height)};
    if (hasFitted && now == fitted)
        return;

    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(0, 0, width, height);
    option.text = button->text();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);

    // What the button's size hint adds to its caption: a hint wider than the
    // room would widen the window instead.
    const int chrome = button->style()
                           ->sizeFromContents(QStyle::CT_PushButton, &option,
                                              QSize(width, contents.height()), button)
                           .width()
        - width;
    contents.setWidth(qMin(contents.width(), width - qMax(0, chrome)));

    const int size = captionfit::fittingPixelSize(drawn, button->text(), largest, contents.size());
    // A caption that fits at no size is cut off at the size it has, rather
    // than laid out again as dust.
    if (size > 0) {
        QFont font = designFont;
        if (designFont.pointSizeF() > 0)
            font.setPointSizeF(designFont.pointSizeF() * size / largest);
        else
            font.setPixelSize(size);
        // The style sheet leaves the size alone; its family and weight stay.
        if (button->font().pointSizeF() != font.pointSizeF()
            || button->font().pixelSize() != font.pixelSize()) {
            button->setFont(font);
            button->ensurePolished();
        }
    }
    now.font = button->font();
    fitted = now;
    hasFitted = true;
}

bool CaptionFitter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == button && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

namespace captionfit {

qreal pointsForDesignSize(qreal designSize, qreal dotsPerInch)
{
    if (dotsPerInch <= 0)
        return designSize;
    return designSize * 72.0 / dotsPerInch;
}

int roundedEndInset(int height, int lineHeight)
{
    const qreal radius = height / 2.0;
    const qreal half = qMin(lineHeight / 2.0, radius);
    if (radius <= 0)
        return 0;
    return qCeil(radius - qSqrt(radius * radius - half * half));
}

namespace {

// Whether the caption at `size` pixels fits `room`; its width goes to `width`.
bool fitsAt(QFont &trial, const QString &text, int size, const QSize &room, int *width)
{
    trial.setPixelSize(size);
    const QSize needed = QFontMetrics(trial).size(Qt::TextShowMnemonic, text);
    if (width)
        *width = needed.width();
    const int usable = room.width() - 2 * roundedEndInset(room.height(), needed.height());
    return needed.width() <= usable && needed.height() <= room.height();
}

} // namespace

int fittingPixelSize(const QFont &font, const QString &text, int largest, const QSize &room)
{
    QFont trial = font;
    if (largest < 1)
        return 0;
    // No caption longer than its beginning: when that alone would need the
    // smallest size, a caption of any length (a server can send megabytes)
    // is not laid out in full here.
    constexpr qsizetype kBeginning = 1024;
    if (text.size() > kBeginning) {
        int begins = 0;
        fitsAt(trial, text.left(kBeginning), largest, room, &begins);
        if (qint64(largest) * room.width() < begins)
            return 0;
    }
    int widest = 0;
    if (fitsAt(trial, text, largest, room, &widest))
        return largest;
    if (largest == 1)
        return 0;

    // The width grows with the size: start where it would just fit, and
    // measure a caption of any length only a few times.
    int size = widest > 0 ? int(qint64(largest) * room.width() / widest) : largest - 1;
    size = qBound(1, size, largest - 1);
    while (size > 0 && !fitsAt(trial, text, size, room, nullptr))
        --size;
    if (size == 0)
        return 0;
    // Hinting does not scale exactly: take a size more where it still fits.
    while (size + 1 < largest && fitsAt(trial, text, size + 1, room, nullptr))
        ++size;
    return size;
}

} // namespace captionfit
