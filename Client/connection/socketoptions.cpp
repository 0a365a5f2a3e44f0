/*
 * Sets TCP options on a raw descriptor through setsockopt, using the bounds shared in
 * connectionbounds.h.
 */
#include "socketoptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "connectionbounds.h"

namespace socketoptions {

namespace {
bool setInt(qintptr descriptor, int level, int option, int value)
{
    return ::setsockopt(int(descriptor), level, option, &value, sizeof value) == 0;
}
} // namespace

bool watchForDeadPeer(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    // Every option is attempted even after one fails, because `&& set` comes last and never
    // short-circuits the call. The result is true only when all five succeed.
    bool set = setInt(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    set = setInt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, protocol::kKeepAliveIdleS) && set;
    set = setInt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, protocol::kKeepAliveIntervalS) && set;
    set = setInt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, protocol::kKeepAliveProbes) && set;
    set = setInt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, protocol::kUnacknowledgedBoundMs)
        && set;
    return set;
}

bool discardUnsentOnClose(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    // l_onoff 1 with l_linger 0 makes close send a reset instead of an orderly shutdown.
    const linger reset{1, 0};
    return ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0;
}

} // namespace socketoptions
