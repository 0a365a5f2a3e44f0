#ifndef CAPTIONFITTER_H
#define CAPTIONFITTER_H

#include <QFont>
#include <QObject>

class QPushButton;

// Keeps a button's caption whole: its font shrinks as far as the caption
// needs and never grows past the size the button was given. Refits when the
// button is resized; call fit() after each change of caption.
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
    QPushButton *button;
    QFont designFont;
    int designWidth;
};

#endif
