/*
 * Lists this process's children by scanning Linux's /proc. Each numeric directory there is a
 * process, and its stat line gives the parent id, which is compared with this process's own id.
 */
#include "childprocesses.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace testsupport {

QList<qint64> childProcesses()
{
    const qint64 self = QCoreApplication::applicationPid();
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        // Entries that are not numbers, such as "self", are not processes and are skipped.
        if (!isProcess)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        // The part after the last ')' and its blank is used, so a name with blanks or brackets
        // cannot shift the fields. For "123 (a) b) S 45 ..." rest is ["S", "45", ...], and
        // rest.at(1) is the parent id 45.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == self)
            children << pid;
    }
    return children;
}

} // namespace testsupport
