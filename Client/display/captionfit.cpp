#include "captionfit.h"

#include <QFontMetrics>
#include <QtMath>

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
