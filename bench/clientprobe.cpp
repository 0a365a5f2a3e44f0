// The client as its executable runs it (the same start-up, the real DNS-SD
// library), watched from outside its code: an application-wide event filter
// notes when its first window appears.
//   clientprobe startup        the selection dialog's Show and first Paint
//   clientprobe idle SECONDS   once the main window shows: its idle figures
#include <QApplication>
#include <QEvent>

#include "probe.h"
#include "serverselector.h"
#include "startup.h"
#include "timeentry.h"

namespace {

class Watcher : public QObject
{
public:
    Watcher(bool idleRun, double seconds) : idle(idleRun), meter(seconds, 2000) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (idle) {
            if (event->type() == QEvent::Show && qobject_cast<TimeEntry *>(watched)) {
                qApp->removeEventFilter(this);
                meter.begin();
            }
        } else if (qobject_cast<serverSelector *>(watched)) {
            if (event->type() == QEvent::Show && !shown) {
                shown = true;
                probe::report("show_ns", double(probe::monotonicNs()));
            } else if (event->type() == QEvent::Paint) {
                probe::report("paint_ns", double(probe::monotonicNs()));
                probe::report("paint_cpu_ms", probe::usageNow().cpuMs);
                qApp->removeEventFilter(this);
                // The Show comes before the client's event loop runs.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        }
        return false;
    }

private:
    bool idle;
    bool shown = false;
    probe::IdleMeter meter;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool idle = argc > 2 && qstrcmp(argv[1], "idle") == 0;
    Watcher watcher(idle, idle ? QByteArray(argv[2]).toDouble() : 0);
    app.installEventFilter(&watcher);
    // A probe that never sees its window must not hang the benchmark.
    const int limitMs = idle ? int(QByteArray(argv[2]).toDouble() * 1000) + 30000 : 30000;
    QTimer::singleShot(limitMs, &app, [] { QCoreApplication::exit(3); });
    return startup::runClient(app);
}
