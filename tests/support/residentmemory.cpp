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
    const QList<QByteArray> pages = statm.readAll().simplified().split(' ');
    return pages.size() < 2 ? -1 : pages.at(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace testsupport
