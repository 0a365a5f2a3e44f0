#ifndef CAPTIONFITTER_H
#define CAPTIONFITTER_H

#include <QFont>
#include <QObject>
#include <QSize>
#include <QString>

class QPushButton;
class QStyle;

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

// Keeps a button's caption whole: its font shrinks as far as the caption
// needs and never grows past the size the button was given. Refits when the
// button is resized; call fit() after each change of caption. A fit whose
// caption, font, style and room are those of the last one does nothing:
// laying the caption out is the costly part of showing it.
class CaptionFitter : public QObject
{
    Q_OBJECT

public:
    // `width` is the most room the caption is fitted to, the button's width
    // in the window's designed size; a narrower button fits it to its own.
    CaptionFitter(QPushButton *button, int width);

    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a fit depends on; the font is the one the last fit left.
    struct Inputs
    {
        QString text;
        QFont font;
        QString styleSheet;
        const QStyle *style = nullptr;
        QSize room;
        bool operator==(const Inputs &other) const
        {
            return room == other.room && style == other.style && font == other.font
                && text == other.text && styleSheet == other.styleSheet;
        }
    };

    QPushButton *button;
    QFont designFont;
    int designWidth;
    Inputs fitted;
    bool hasFitted = false;
};

#endif
