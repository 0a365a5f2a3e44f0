// The plain Qt programs the client is measured against, watched the same way.
// Each does what the client's own figure needs and nothing of the client:
//   bareprobe startup        a dialog with the selection dialog's kinds of
//                            widgets (two tabs, a list, labels, a line edit,
//                            a spin box, OK and Cancel): its Show and first
//                            Paint
//   bareprobe idle SECONDS   the main window's own form, shown, its clock
//                            updated each second and its notes field
//                            focused: its idle figures
//   bareprobe idle-minimal SECONDS
//                            an LCD clock updated each second beside a
//                            focused line edit: the same figures
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMainWindow>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTime>
#include <QVBoxLayout>
#include <QWidget>

#include "probe.h"
#include "ui_timeentry.h"

namespace {

class Watcher : public QObject
{
public:
    explicit Watcher(QDialog *dialog) : dialog(dialog) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != dialog)
            return false;
        if (event->type() == QEvent::Show && !shown) {
            shown = true;
            probe::report("show_ns", double(probe::monotonicNs()));
        } else if (event->type() == QEvent::Paint) {
            probe::report("paint_ns", double(probe::monotonicNs()));
            probe::report("paint_cpu_ms", probe::usageNow().cpuMs);
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    QDialog *dialog;
    bool shown = false;
};

// The selection dialog's kinds of widgets, laid out alike.
void buildSelectionLikeDialog(QDialog &dialog)
{
    auto *tabs = new QTabWidget;
    auto *found = new QWidget;
    auto *foundLayout = new QVBoxLayout(found);
    foundLayout->addWidget(new QLabel(QStringLiteral("Servers found on the network:")));
    auto *list = new QListWidget;
    foundLayout->addWidget(list);
    tabs->addTab(found, QStringLiteral("Found"));

    auto *manual = new QWidget;
    auto *manualLayout = new QVBoxLayout(manual);
    manualLayout->addWidget(new QLabel(QStringLiteral("Hostname or IP:")));
    manualLayout->addWidget(new QLineEdit);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(QStringLiteral("Port:")));
    auto *port = new QSpinBox;
    port->setRange(0, 65535);
    port->setValue(52284);
    portRow->addWidget(port);
    manualLayout->addLayout(portRow);
    manualLayout->addWidget(new QLabel(QStringLiteral("Enter the server by hand.")));
    tabs->addTab(manual, QStringLiteral("Manual"));

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(tabs);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "idle") == 0) {
        const double seconds = QByteArray(argv[2]).toDouble();
        QMainWindow window;
        Ui_TimeEntryClass ui;
        ui.setupUi(&window);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, ui.lcdTime, [&ui] {
            ui.lcdTime->display(QTime::currentTime().toString(QStringLiteral("hh:mm")));
        });
        tick.start(1000);
        window.show();
        window.activateWindow();
        ui.leNotes->setFocus();
        probe::IdleMeter meter(seconds, 2000);
        QTimer::singleShot(0, &app, [&meter] { meter.begin(); });
        return app.exec();
    }
    if (argc > 2 && qstrcmp(argv[1], "idle-minimal") == 0) {
        const double seconds = QByteArray(argv[2]).toDouble();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *clock = new QLCDNumber(8);
        auto *notes = new QLineEdit;
        layout->addWidget(clock);
        layout->addWidget(notes);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, clock, [clock] {
            clock->display(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
        });
        tick.start(1000);
        window.show();
        // Focused, its cursor blinks as the notes field's does.
        window.activateWindow();
        notes->setFocus();
        probe::IdleMeter meter(seconds, 2000);
        QTimer::singleShot(0, &app, [&meter] { meter.begin(); });
        return app.exec();
    }

    QDialog dialog;
    buildSelectionLikeDialog(dialog);
    Watcher watcher(&dialog);
    app.installEventFilter(&watcher);
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    dialog.show();
    return app.exec();
}
