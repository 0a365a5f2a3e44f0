/*
 * Puts the test process into a network namespace of its own. enterOwnNetwork unshares the
 * namespace: directly as root, and otherwise together with a user namespace, whose uid and gid
 * maps it then writes. It then brings loopback up through bringLoopbackUp, and on the non-root
 * path drops the capabilities the user namespace granted. Each step reports failure as a text
 * built by lastError from errno, and an empty string means success. enterOwnNetworkForTest turns
 * that text into an exit code for main.
 */
#include "ownnetwork.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

QString lastError(const char *what)
{
    // Reads errno, so it must be called straight after the failing call, before anything else can
    // change it.
    return QString::fromLatin1(what) + QStringLiteral(": ")
        + QString::fromLocal8Bit(std::strerror(errno));
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure. The descriptor is still closed, and a failed close also
    // fails the call.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    return ::close(fd) == 0 && ok;
}

// The user namespace that lets a user make a network namespace gives full
// capabilities within it, over the user's own files too: a test of a
// read-only folder would then write into it.
QString dropCapabilities()
{
    // A version 3 header with pid 0 targets the calling thread. The zeroed data array clears the
    // effective, permitted and inheritable sets in one call.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, none) != 0)
        return lastError("dropping the capabilities");
    return QString();
}

} // namespace

QString bringLoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return lastError("socket");
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    // The struct was zeroed first, so copying at most IFNAMSIZ-1 bytes leaves the name terminated.
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP and IFF_MULTICAST keeps the others.
    // If the read fails, the set is skipped and that failure is reported.
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    // The reason is taken before close, so errno is still that of the failing ioctl.
    const QString why = up ? QString() : lastError("bringing loopback up");
    close(fd);
    return why;
}

QString enterOwnNetwork()
{
    const bool root = geteuid() == 0;
    if (root) {
        if (unshare(CLONE_NEWNET) != 0)
            return lastError("unshare(CLONE_NEWNET)");
    } else {
        // The ids are read before unshare, because inside the new user namespace they stay
        // unmapped until the maps are written.
        const QByteArray uid = QByteArray::number(geteuid());
        const QByteArray gid = QByteArray::number(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return lastError("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
        // An unprivileged process must deny setgroups before it can write gid_map. Each map sends
        // the id onto itself, with a range of one.
        if (!writeProcFile("/proc/self/uid_map", uid + ' ' + uid + " 1\n")
            || !writeProcFile("/proc/self/setgroups", "deny")
            || !writeProcFile("/proc/self/gid_map", gid + ' ' + gid + " 1\n"))
            return lastError("mapping the user into its namespace");
    }
    const QString why = bringLoopbackUp();
    // Root got no capabilities from a user namespace, so it has none to drop. When loopback fails,
    // the reason is returned and the capabilities are not dropped.
    if (!why.isEmpty() || root)
        return why;
    return dropCapabilities();
}

int enterOwnNetworkForTest()
{
    const QString why = enterOwnNetwork();
    if (why.isEmpty())
        return 0;
    // With CI set, the missing namespace fails the test with exit code 1. Elsewhere
    // kCannotRunExitCode is returned, so the run counts as skipped.
    const bool ci = qEnvironmentVariableIsSet("CI");
    std::fprintf(stderr, "%s: no network namespace of its own: %s\n", ci ? "FAIL" : "SKIP",
                 why.toLocal8Bit().constData());
    return ci ? 1 : kCannotRunExitCode;
}

} // namespace testsupport
