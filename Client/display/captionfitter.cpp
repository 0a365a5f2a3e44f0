#include "captionfitter.h"

#include <QEvent>
#include <QFontInfo>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "captionfit.h"

CaptionFitter::CaptionFitter(QPushButton *button, int width)
    : QObject(button), button(button), designFont(button->font()), designWidth(width)
{
    button->installEventFilter(this);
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
