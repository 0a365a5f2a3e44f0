// The bare Qt programs the client is measured against, watched the same way.
//   bareprobe startup        one empty dialog: its Show and first Paint
//   bareprobe idle SECONDS   one 1000 ms timer: its idle figures
#include <QApplication>
#include <QDialog>
#include <QEvent>

#include "probe.h"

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
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    QDialog *dialog;
    bool shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "idle") == 0) {
        const double seconds = QByteArray(argv[2]).toDouble();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start(1000);
        probe::IdleMeter meter(seconds, 2000);
        QTimer::singleShot(0, &app, [&meter] { meter.begin(); });
        return app.exec();
    }

    QDialog dialog;
    Watcher watcher(&dialog);
    app.installEventFilter(&watcher);
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    dialog.show();
    return app.exec();
}
