#ifndef CHILDPROCESSES_H
#define CHILDPROCESSES_H

#include <QList>

namespace testsupport {

// The process ids of this process's children that exist now, running or
// not yet reaped. A program started and already ended shows here no more:
// look for what it leaves behind after asking this.
QList<qint64> childProcesses();

} // namespace testsupport

#endif
