#ifndef MODALBOXES_H
#define MODALBOXES_H

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "patience.h"

// What a message box or input dialog showed the user.
struct ShownBox
{
    enum Kind { MessageBox, InputDialog };
    Kind kind = MessageBox;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;             // message box text, or the input dialog's label
    QString informativeText;
    QString detailedText;
    QStringList buttons;      // button texts, in the box's order
    bool modal = false;
    bool hasParent = false;
    int echoMode = -1;        // input dialogs: QLineEdit::EchoMode
};

// Watches for message boxes and input dialogs as they appear (also inside
// nested modal loops), records what each showed, and answers it: from a queue
// of answers, else by the default. Default: a message box's default (or first)
// button is clicked; an input dialog is cancelled.
class BoxAnswerer : public QObject
{
public:
    struct Answer
    {
        enum Type { Button, StandardButton, Escape, Close, Text, Cancel, Leave };
        Type type = Button;
        QString value;
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
    };

    BoxAnswerer();
    ~BoxAnswerer() override;

    // Queue answers for the next boxes, in order.
    void clickButton(const QString &buttonText);
    void clickStandard(QMessageBox::StandardButton button);
    void pressEscape();
    void closeWindow();
    void enterText(const QString &text);   // input dialog: type and confirm
    void cancelInput();                    // input dialog: cancel
    void leaveOpen();                      // record only

    QList<ShownBox> boxes() const { return shown; }
    int count() const { return int(shown.size()); }
    ShownBox last() const { return shown.isEmpty() ? ShownBox() : shown.last(); }
    void clear() { shown.clear(); }

    bool waitForBoxes(int count, int timeoutMs = testsupport::kPatienceMs);

    // Answers whatever is showing now; also called by the timer.
    void poll();

private:
    void handle(QWidget *widget);

    bool eventFilter(QObject *watched, QEvent *event) override;

    QTimer timer;
    QHash<QWidget *, quint64> showOrder;
    quint64 shows = 0;
    QList<Answer> queue;
    QList<ShownBox> shown;
    QSet<QWidget *> seen;
    QList<QPointer<QWidget>> seenAlive;
};

#endif
