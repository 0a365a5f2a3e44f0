#ifndef SOCKETPROBE_H
#define SOCKETPROBE_H

#include <QList>
#include <QtGlobal>

namespace testsupport {

// The bytes the kernel still holds, unread, for this process's connections
// to port `peerPort` on 127.0.0.1; -1 when there is no such connection.
// Zero once the client's socket has taken into its own buffer what came.
qint64 unreadBytesFrom(quint16 peerPort);

// The descriptors of this process's connections to port `peerPort` on
// 127.0.0.1.
QList<int> socketsTo(quint16 peerPort);

} // namespace testsupport

#endif
