/*
 * Finds point and pixel sizes for a caption set in a room whose ends are half circles. The usable
 * width shrinks by how far the curve cuts in at the text's height.
 */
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

int fittingPixelSize(const QFont &font, const QString &text, int largest, const QSize &room)
{
    QFont trial = font;
    for (int size = largest; size > 1; --size) {
        trial.setPixelSize(size);
        const QFontMetrics metrics(trial);
        const QSize needed = metrics.size(Qt::TextShowMnemonic, text);
        const int width = room.width() - 2 * roundedEndInset(room.height(), needed.height());
        if (needed.width() <= width && needed.height() <= room.height())
            return size;
    }
    return 1;
}

} // namespace captionfit
