/*
 * Reads this process's memory figures from Linux procfs. The resident size comes from statm, the
 * peak from the VmHWM line of status, and the peak is reset through clear_refs. Each reader
 * returns -1 when its file cannot be opened or parsed.
 */
#include "residentmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>
#include <unistd.h>

namespace testsupport {

qint64 residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm counts resident pages, and multiplying by the page size gives
    // bytes.
    const QList<QByteArray> pages = statm.readAll().simplified().split(' ');
    return pages.size() < 2 ? -1 : pages.at(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If the file cannot be opened, nothing is written and the peak stays as it was.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace testsupport
