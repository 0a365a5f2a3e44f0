/*
 * Answers message boxes and input dialogs for tests and records what each one showed. A 10 ms
 * timer drives poll(), and it keeps firing inside a box's own exec() loop. An application-wide
 * event filter numbers each box as it is shown, so poll() can handle boxes in the order they
 * appeared. handle() records a ShownBox, then uses the next queued Answer or falls back to a
 * default. seen and seenAlive stop a box that stays visible from being answered twice.
 */
#include "modalboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

BoxAnswerer::BoxAnswerer()
{
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    timer.start();
    qApp->installEventFilter(this);
}

BoxAnswerer::~BoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool BoxAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    // Boxes are recorded in the order they appeared, which the poll alone
    // cannot tell when two are up at once.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow()
            && (qobject_cast<QMessageBox *>(widget) || qobject_cast<QInputDialog *>(widget)))
            showOrder.insert(widget, ++shows);
    }
    // Returning false only observes, so every Show event still reaches its widget.
    return false;
}

void BoxAnswerer::clickButton(const QString &buttonText)
{
    queue.append({Answer::Button, buttonText});
}

void BoxAnswerer::clickStandard(QMessageBox::StandardButton button)
{
    Answer answer;
    answer.type = Answer::StandardButton;
    answer.standard = button;
    queue.append(answer);
}

void BoxAnswerer::pressEscape()
{
    queue.append({Answer::Escape, QString()});
}

void BoxAnswerer::closeWindow()
{
    queue.append({Answer::Close, QString()});
}

void BoxAnswerer::enterText(const QString &text)
{
    queue.append({Answer::Text, text});
}

void BoxAnswerer::cancelInput()
{
    queue.append({Answer::Cancel, QString()});
}

void BoxAnswerer::leaveOpen()
{
    queue.append({Answer::Leave, QString()});
}

bool BoxAnswerer::waitForBoxes(int wanted, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count() >= wanted; }, timeoutMs);
}

void BoxAnswerer::poll()
{
    QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Widgets with no recorded show get ~0 and sort after all numbered boxes. stable_sort keeps
    // those in their list order.
    std::stable_sort(windows.begin(), windows.end(), [this](QWidget *a, QWidget *b) {
        return showOrder.value(a, ~quint64(0)) < showOrder.value(b, ~quint64(0));
    });
    for (QWidget *widget : windows) {
        if (!widget->isVisible())
            continue;
        if (!qobject_cast<QMessageBox *>(widget) && !qobject_cast<QInputDialog *>(widget))
            continue;
        // A box answered earlier and still visible, such as one left open by Leave, is not
        // answered again.
        if (seen.contains(widget)) {
            // Drop pointers of boxes that are gone so a new box at the same
            // address counts as new.
            continue;
        }
        handle(widget);
    }
    // seen is rebuilt from the boxes still alive and visible. A box that was hidden and is shown
    // again counts as new.
    QSet<QWidget *> alive;
    for (const QPointer<QWidget> &pointer : std::as_const(seenAlive)) {
        if (pointer && pointer->isVisible())
            alive.insert(pointer.data());
    }
    seen = alive;
    // Forget boxes that are gone (their pointers may be reused).
    const QList<QWidget *> current = QApplication::topLevelWidgets();
    const QSet<QWidget *> existing(current.cbegin(), current.cend());
    // Numbers of widgets that are no longer top-level are dropped, so a new box at a reused
    // address does not inherit an old place in the order.
    for (auto it = showOrder.begin(); it != showOrder.end();) {
        if (!existing.contains(it.key()))
            it = showOrder.erase(it);
        else
            ++it;
    }
    seenAlive.erase(std::remove_if(seenAlive.begin(), seenAlive.end(),
                                   [&](const QPointer<QWidget> &p) { return !alive.contains(p.data()); }),
                    seenAlive.end());
}

void BoxAnswerer::handle(QWidget *widget)
{
    ShownBox box;
    box.title = widget->windowTitle();
    // Either exec()-style modality or an explicit window modality counts as modal.
    box.modal = widget->isModal() || widget->windowModality() != Qt::NonModal;
    box.hasParent = widget->parentWidget() != nullptr;

    Answer answer;
    // The queued answer is used up whatever kind of box this is. For example, a Text answer
    // reaching a message box falls to the default case and leaves the box open.
    const bool queued = !queue.isEmpty();
    if (queued)
        answer = queue.takeFirst();

    seen.insert(widget);
    seenAlive.append(widget);

    if (auto *message = qobject_cast<QMessageBox *>(widget)) {
        box.kind = ShownBox::MessageBox;
        box.icon = message->icon();
        box.text = message->text();
        box.informativeText = message->informativeText();
        box.detailedText = message->detailedText();
        for (QAbstractButton *button : message->buttons()) {
            // The "Show Details..." toggle is not an answer.
            if (message->buttonRole(button) == QMessageBox::ActionRole
                && !box.detailedText.isEmpty())
                continue;
            box.buttons.append(button->text());
        }
        shown.append(box);

        if (!queued) {
            // Choice without a queued answer: the default button, else the first AcceptRole
            // button, else the first button that is not ActionRole. If none fits, nothing is
            // clicked.
            QAbstractButton *button = message->defaultButton();
            for (QAbstractButton *candidate : message->buttons()) {
                if (!button && message->buttonRole(candidate) == QMessageBox::AcceptRole)
                    button = candidate;
            }
            for (QAbstractButton *candidate : message->buttons()) {
                if (!button && message->buttonRole(candidate) != QMessageBox::ActionRole)
                    button = candidate;
            }
            if (button)
                button->click();
            return;
        }
        switch (answer.type) {
        case Answer::Button:
            for (QAbstractButton *button : message->buttons()) {
                if (button->text() == answer.value) {
                    button->click();
                    return;
                }
            }
            // When no button has the given text, the box is rejected so it cannot block the test.
            qWarning("BoxAnswerer: no button \"%s\"", qPrintable(answer.value));
            message->reject();
            return;
        case Answer::StandardButton:
            // A standard button the box lacks leaves it open, unanswered.
            if (QAbstractButton *button = message->button(answer.standard))
                button->click();
            return;
        case Answer::Escape: {
            // Sending Escape as a key event lets QMessageBox pick its own escape button.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(message, &press);
            return;
        }
        case Answer::Close:
            message->close();
            return;
        default:
            return;
        }
    }

    // poll() passes only message boxes and input dialogs, so any widget reaching here is an input
    // dialog.
    auto *input = qobject_cast<QInputDialog *>(widget);
    box.kind = ShownBox::InputDialog;
    box.text = input->labelText();
    box.echoMode = int(input->textEchoMode());
    if (auto *buttons = input->findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *button : buttons->buttons())
            box.buttons.append(button->text());
    }
    shown.append(box);

    // Text fills in the value and accepts, Leave only records, and Close closes. Cancel, any other
    // answer, and no answer at all reject the dialog.
    if (queued && answer.type == Answer::Text) {
        input->setTextValue(answer.value);
        input->accept();
    } else if (queued && answer.type == Answer::Leave) {
        return;
    } else if (queued && answer.type == Answer::Close) {
        input->close();
    } else {
        input->reject();
    }
}
