#include "socketprobe.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace testsupport {

QList<int> socketsTo(quint16 peerPort)
{
    QList<int> found;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files);
    for (const QString &name : descriptors) {
        bool isNumber = false;
        const int fd = name.toInt(&isNumber);
        struct stat info{};
        // Skips non-numeric entries, descriptors that are not sockets, and descriptors that fstat
        // cannot query.
        if (!isNumber || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Unconnected sockets fail getpeername. IPv6 sockets and other peers or ports are skipped.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
            || peer.sin_family != AF_INET || ntohs(peer.sin_port) != peerPort
            || ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK)
            continue;
        found << fd;
    }
    return found;
}

qint64 unreadBytesFrom(quint16 peerPort)
{
    qint64 unread = -1;
    for (const int fd : socketsTo(peerPort)) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) == 0)
            unread = qMax<qint64>(unread, 0) + pending;
    }
    return unread;
}

} // namespace testsupport
