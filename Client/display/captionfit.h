#ifndef CAPTIONFIT_H
#define CAPTIONFIT_H

#include <QFont>
#include <QSize>
#include <QString>

// How large a button's caption may be drawn so that it shows whole.
namespace captionfit {

// The window's form gives its font sizes as the pixels they were drawn with
// where a point is a pixel: the point size that draws `designSize` pixels at
// `dotsPerInch`.
qreal pointsForDesignSize(qreal designSize, qreal dotsPerInch);

// Width lost at each end of a button whose ends are rounded with half its
// `height`, by a line of text `lineHeight` high across its middle.
int roundedEndInset(int height, int lineHeight);

// The largest pixel size, from `largest` down to 1, at which `text` (its "&"
// marking a mnemonic, as on a button) in `font` fits into `room`: no wider
// than its width less the rounded ends, no higher than its height. 0 when it
// fits at no size.
int fittingPixelSize(const QFont &font, const QString &text, int largest, const QSize &room);

} // namespace captionfit

#endif
