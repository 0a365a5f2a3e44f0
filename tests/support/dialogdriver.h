#ifndef DIALOGDRIVER_H
#define DIALOGDRIVER_H

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts once on the first visible top-level dialog of type T, also while it
// runs a modal loop of its own (exec()), where the test cannot reach it.
template<typename T>
class DialogDriver
{
public:
    explicit DialogDriver(std::function<void(T *)> action) : act(std::move(action))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { poll(); });
        timer.start();
    }

    bool acted() const { return done; }
    // The dialog acted on; null once it is gone.
    T *dialog() const { return seen.data(); }
    bool wasModal() const { return modal; }

private:
    void poll()
    {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *candidate : windows) {
            auto *found = qobject_cast<T *>(candidate);
            if (!found || !found->isVisible())
                continue;
            timer.stop();
            done = true;
            seen = found;
            modal = found->isModal();
            act(found);
            return;
        }
    }

    std::function<void(T *)> act;
    QTimer timer;
    QPointer<T> seen;
    bool done = false;
    bool modal = false;
};

inline void clickDialogButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    if (box && box->button(which))
        box->button(which)->click();
}

#endif
