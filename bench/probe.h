#ifndef PROBE_H
#define PROBE_H

// Shared by the start-up and idle probes: each child program reports its own
// figures on stdout as "key value" lines, for the benchmark driver to read.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace probe {

// CLOCK_MONOTONIC, shared by the driver and its children.
inline long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Usage
{
    double cpuMs = 0;       // user and system time of every thread
    long voluntary = 0;     // voluntary context switches: the process slept
    long involuntary = 0;
};

inline Usage usageNow()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    Usage usage;
    usage.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0
        + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    usage.voluntary = ru.ru_nvcsw;
    usage.involuntary = ru.ru_nivcsw;
    return usage;
}

inline long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline void report(const char *key, double value)
{
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

// Once the program is at rest (`settleMs` after `begin()`), counts its CPU
// time, context switches and event-loop wake-ups over `seconds`, reports them
// with the resident memory at the end, and ends the event loop.
class IdleMeter : public QObject
{
public:
    IdleMeter(double forSeconds, int settleForMs) : seconds(forSeconds), settleMs(settleForMs) {}

    void begin()
    {
        if (started)
            return;
        started = true;
        QTimer::singleShot(settleMs, this, [this] { start(); });
    }

private:
    void start()
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this,
                [this] { ++wakeups; });
        before = usageNow();
        QTimer::singleShot(int(seconds * 1000), this, [this] { finish(); });
    }

    void finish()
    {
        const Usage after = usageNow();
        report("cpu_ms", after.cpuMs - before.cpuMs);
        report("voluntary_switches", double(after.voluntary - before.voluntary));
        report("involuntary_switches", double(after.involuntary - before.involuntary));
        report("wakeups", double(wakeups));
        report("rss_kb", double(residentKb()));
        QCoreApplication::exit(0);
    }

    double seconds;
    int settleMs;
    bool started = false;
    Usage before;
    long wakeups = 0;
};

} // namespace probe

#endif
