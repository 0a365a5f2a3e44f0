#ifndef SOCKETOPTIONS_H
#define SOCKETOPTIONS_H

#include <QtGlobal>

// Kernel settings on a connected TCP socket, by its descriptor.
namespace socketoptions {

// The kernel finds a peer that is gone while the connection is idle (probes
// after kKeepAliveIdleS, every kKeepAliveIntervalS, kKeepAliveProbes of them)
// and while data waits for its acknowledgement (kUnacknowledgedBoundMs).
// False when an option could not be set.
bool watchForDeadPeer(qintptr descriptor);

// Closing then resets the connection and drops what the kernel still holds
// to send, so it is never delivered later.
bool discardUnsentOnClose(qintptr descriptor);

} // namespace socketoptions

#endif
